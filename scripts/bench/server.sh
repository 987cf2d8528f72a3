# shellcheck shell=bash
# Sourced by scripts/bench/flavour.sh: the server that the bench measures.
#
#   bench_server FLAVOUR LARGEST   the server of IDX_BENCH_SERVER when it is
#                                  of FLAVOUR (left running), else a throwaway
#                                  one started here for LARGEST tables and
#                                  stopped at exit; its IDX_TEST_* variables
#                                  are set
#   admin_sql ARGS...              the stock client as the server's root over
#                                  its local socket ($client)
#   no_sync_args FLAVOUR           the server options that turn its syncs off

bench_server() {
  local flavour="$1" largest="$2" kept_flavour="" started env_file
  if [ -n "${IDX_BENCH_SERVER:-}" ]; then
    [ -r "$IDX_BENCH_SERVER" ] || fail "cannot read $IDX_BENCH_SERVER"
    # shellcheck disable=SC1090
    kept_flavour="$(. "$IDX_BENCH_SERVER" && echo "${IDX_TEST_FLAVOUR:-mariadb}")"
  fi
  if [ "$kept_flavour" = "$flavour" ]; then
    step "Using the server of $IDX_BENCH_SERVER (left running)"
    # shellcheck disable=SC1090
    source "$IDX_BENCH_SERVER"
  else
    choose_server_base "$largest"
    # With syncs, 100,000 tables take hours.
    export IDX_TEST_SERVER_ARGS="${IDX_TEST_SERVER_ARGS:-$(no_sync_args "$flavour")}"
    step "Starting a throwaway $flavour server"
    started="$(now_ns)"
    env_file="$(scripts/test-server.sh start --flavour "$flavour")"
    # shellcheck disable=SC1090
    source "$env_file"
    echo "ready after $(ms_since "$started") ms"
    trap 'scripts/test-server.sh stop "$IDX_TEST_SERVER_DIR" || true' EXIT
  fi
  [ -d "${IDX_TEST_SERVER_DIR:-}" ] || fail "the server's env file names no directory"
  client="${IDX_BENCH_CLIENT:-$IDX_TEST_CLIENT}"
}

admin_sql() {
  "$client" --no-defaults --default-character-set=utf8mb4 \
    --socket="$IDX_TEST_SOCKET" --user="$IDX_TEST_SOCKET_USER" "$@"
}

# Nothing on a throwaway server needs to survive a crash: without syncs a disk
# fills as fast as a RAM disk, and tables are made several times faster.
no_sync_args() {
  if [ "$1" = mysql ]; then
    echo "--skip-log-bin --innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=OFF --innodb-flush-method=nosync"
  else
    echo "--innodb-flush-log-at-trx-commit=0 --skip-sync-frm --innodb-doublewrite=0 --innodb-flush-method=nosync"
  fi
}
