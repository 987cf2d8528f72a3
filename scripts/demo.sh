#!/usr/bin/env bash
# The main job, end to end: builds a release idxcheck, starts a throwaway
# MariaDB, loads the sample schema qan_fat, exports its indexes to index.yml,
# changes some indexes on the server and runs the check, which reports them.
# Stops the server at the end. Exits non-zero when a step fails or the check
# does not report exactly the changes made.
#
# Between the two, and at the end, it runs the CI gate (idxcheck-gate), which
# must find the indexes in line, then drifted.
#
# Environment: IDX_DEMO_BUILD_DIR (default build-release), IDX_DEMO_IDXCHECK
# (an idxcheck binary to use instead of building one), IDX_DEMO_GATE (an
# idxcheck-gate to use: default the one beside IDX_DEMO_IDXCHECK, else the
# one built with idxcheck), IDX_DEMO_KEEP=1 keeps the work directory.
set -euo pipefail
# UTF-8 whatever the caller's environment holds (Wine maps non-ASCII file
# names through the locale).
export LC_ALL=C.UTF-8 LANG=C.UTF-8
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

step() { printf '\n==> %s\n' "$*"; }
fail() {
  echo "demo: $*" >&2
  exit 1
}

step "Installing what the build and the server need"
scripts/install-deps.sh

if [ -n "${IDX_DEMO_IDXCHECK:-}" ]; then
  idxcheck="$(cd "$(dirname "$IDX_DEMO_IDXCHECK")" && pwd)/$(basename "$IDX_DEMO_IDXCHECK")"
  step "Using $idxcheck"
else
  step "Building idxcheck and idxcheck-gate (release)"
  idxcheck="$(scripts/build-release.sh "${IDX_DEMO_BUILD_DIR:-$root/build-release}" | tail -n 1)"
fi
[ -x "$idxcheck" ] || fail "no idxcheck binary at $idxcheck"
gate="${IDX_DEMO_GATE:-$(dirname "$idxcheck")/idxcheck-gate}"
gate="$(cd "$(dirname "$gate")" && pwd)/$(basename "$gate")"
[ -x "$gate" ] || fail "no idxcheck-gate at $gate"
step "Using $gate"

step "Starting a throwaway MariaDB"
env_file="$(scripts/test-server.sh start)"
# shellcheck disable=SC1090
source "$env_file"
work=""
# shellcheck disable=SC2317 # called by the trap
cleanup() {
  scripts/test-server.sh stop "$IDX_TEST_SERVER_DIR" || true
  if [ -n "$work" ] && [ "${IDX_DEMO_KEEP:-0}" != "1" ]; then rm -rf -- "$work"; fi
}
trap cleanup EXIT

admin_sql() {
  "$IDX_TEST_CLIENT" --no-defaults --default-character-set=utf8mb4 \
    --socket="$IDX_TEST_SOCKET" --user="$IDX_TEST_SOCKET_USER" "$@"
}

step "Loading scripts/sample-schema.sql into qan_fat"
admin_sql <scripts/sample-schema.sql
admin_sql -t qan_fat -e "SELECT TABLE_NAME, INDEX_NAME, SEQ_IN_INDEX, COLUMN_NAME
  FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = 'qan_fat' AND INDEX_NAME <> 'PRIMARY'
  ORDER BY TABLE_NAME, INDEX_NAME, SEQ_IN_INDEX"

work="$(mktemp -d)"
step "Work directory $work: app.yml"
cat >"$work/app.yml" <<EOF
log:
  handlers: console
  level: info
  file: idxcheck.log
dsn: '$IDX_TEST_ADMIN_USER:$IDX_TEST_ADMIN_PASSWORD@tcp($IDX_TEST_HOST:$IDX_TEST_PORT)/qan_fat?timeout=5s&readTimeout=30s&writeTimeout=30s'
EOF
sed "s/:$IDX_TEST_ADMIN_PASSWORD@/:******@/" "$work/app.yml"

# Runs idxcheck in the work directory; its exit status goes to $status.
run_idxcheck() {
  status=0
  (cd "$work" && "$idxcheck" "$@") >"$work/stdout" 2>"$work/stderr" || status=$?
  echo "--- standard output"
  cat "$work/stdout"
  echo "--- standard error"
  cat "$work/stderr"
  echo "--- exit status $status"
}

step "idxcheck export"
run_idxcheck export
[ "$status" -eq 0 ] || fail "idxcheck export failed with exit status $status"
[ -f "$work/index.yml" ] || fail "idxcheck export wrote no index.yml"
echo "--- index.yml"
cat "$work/index.yml"

# Runs the gate in the work directory, expecting exit status $1 and a verdict
# line that begins with $2.
run_gate() {
  local want="$1" verdict="$2" status=0
  (cd "$work" && "$gate") >"$work/gate.out" 2>"$work/gate.err" || status=$?
  echo "--- standard output"
  cat "$work/gate.out"
  echo "--- exit status $status"
  [ "$status" -eq "$want" ] || { cat "$work/gate.err"; fail "the gate ended with $status, not $want"; }
  if [ "$(wc -l <"$work/gate.out")" -ne 1 ] || ! grep -q "^idxcheck-gate: $verdict" "$work/gate.out"; then
    fail "the gate did not print the one line idxcheck-gate: $verdict..."
  fi
}

step "idxcheck-gate (the CI gate: in line)"
run_gate 0 "in line: "

step "Changing indexes on the server"
# shellcheck disable=SC2016 # backquotes are SQL quoting
changes=(
  'ALTER TABLE t_order DROP INDEX idx_status'
  'ALTER TABLE t_order DROP INDEX idx_user_time, ADD INDEX idx_user_time (user_id, status)'
  'ALTER TABLE `订单明细` DROP INDEX `索引_订单号`'
)
for sql in "${changes[@]}"; do
  echo "$sql"
  admin_sql qan_fat -e "$sql"
done

step "idxcheck (check against index.yml)"
run_idxcheck
[ "$status" -eq 0 ] || fail "idxcheck failed with exit status $status"

# The server lists an index's columns sorted by name.
expected="$(
  cat <<'EOF'
[ t_order ] 索引不存在： idx_status
[ t_order ] 索引不相同:  status,user_id => created_at,user_id
[ 订单明细 ] 索引不存在： 索引_订单号
EOF
)"
got="$(grep '^\[ ' "$work/stdout" | LC_ALL=C sort || true)"
if [ "$got" != "$(LC_ALL=C sort <<<"$expected")" ]; then
  echo "--- expected report lines (in any order)"
  echo "$expected"
  fail "the check did not report exactly the changes made"
fi

step "idxcheck-gate (the CI gate: drift)"
run_gate 1 "drift: check gate: 3 report lines, the first: \\[ "

step "Done: the check reported each change, and nothing else, and the gate saw the drift"
[ "${IDX_DEMO_KEEP:-0}" = "1" ] && echo "work directory kept: $work"
exit 0
