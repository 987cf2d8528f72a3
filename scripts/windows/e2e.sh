#!/usr/bin/env bash
# The Windows build end to end, against the Linux build: the same scenarios
# run with the Linux idxcheck and with idxcheck.exe under Wine, against the
# same throwaway MariaDB, each run in a fresh work directory of its own. Both
# must give the same standard output and standard error byte for byte (after
# dates and times, elapsed milliseconds and source locations are masked), the
# same exit status, and leave the same files with the same contents. Each
# scenario also checks what it is about (status, a line of output, a file), so
# that two builds failing alike do not pass. The gate's scenarios run the
# idxcheck-gate beside each idxcheck (idxcheck-gate.exe beside idxcheck.exe)
# in the same way.
#
# Usage: scripts/windows/e2e.sh LINUX_IDXCHECK IDXCHECK_EXE
# Needs the variables of the env file that `scripts/test-server.sh start`
# prints (sourced first) and Wine; reloads the schema qan_fat from
# scripts/sample-schema.sql. IDX_E2E_KEEP=1 keeps the work directories.
set -euo pipefail
# UTF-8 whatever the caller's environment holds (Wine maps non-ASCII file
# names through the locale).
export LC_ALL=C.UTF-8 LANG=C.UTF-8
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

say() { echo "e2e: $*" >&2; }
die() { say "$*"; exit 1; }

[ "$#" -eq 2 ] || die "usage: $0 LINUX_IDXCHECK IDXCHECK_EXE"
linux_bin="$(realpath "$1")"
win_bin="$(realpath "$2")"
[ -x "$linux_bin" ] || die "no Linux idxcheck at $1"
[ -f "$win_bin" ] || die "no idxcheck.exe at $2"
linux_gate="$(dirname "$linux_bin")/idxcheck-gate"
win_gate="$(dirname "$win_bin")/idxcheck-gate.exe"
[ -x "$linux_gate" ] || die "no Linux idxcheck-gate beside $1"
[ -f "$win_gate" ] || die "no idxcheck-gate.exe beside $2"
for v in IDX_TEST_HOST IDX_TEST_PORT IDX_TEST_SOCKET IDX_TEST_CLIENT IDX_TEST_SOCKET_USER \
  IDX_TEST_ADMIN_USER IDX_TEST_ADMIN_PASSWORD IDX_TEST_SSL_USER IDX_TEST_SSL_PASSWORD; do
  [ -n "${!v:-}" ] || die "$v is not set: source the env file of scripts/test-server.sh start"
done

# shellcheck source=scripts/windows/wine.sh
source "$root/scripts/windows/wine.sh"
work="$(mktemp -d "${TMPDIR:-/tmp}/idxcheck-e2e.XXXXXX")"
cleanup() {
  wine_stop
  if [ "${IDX_E2E_KEEP:-0}" = 1 ]; then say "work directories kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
wine_start
# Wine names the Unix root Z:.
win_path() { printf 'Z:%s' "${1//\//\\}"; }

admin_sql() {
  "$IDX_TEST_CLIENT" --no-defaults --default-character-set=utf8mb4 \
    --socket="$IDX_TEST_SOCKET" --user="$IDX_TEST_SOCKET_USER" "$@"
}
admin_sql <"$root/scripts/sample-schema.sql" >/dev/null

tcp="tcp($IDX_TEST_HOST:$IDX_TEST_PORT)"
admin_dsn="$IDX_TEST_ADMIN_USER:$IDX_TEST_ADMIN_PASSWORD@$tcp/qan_fat"

# Masks what differs from one run to the next: local dates and times, the
# milliseconds of statement-log entries, the local port of a connection and
# source locations (file:line).
normalise() {
  sed -E \
    -e 's#[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}#YYYY/MM/DD hh:mm:ss#g' \
    -e 's#(tcp[46]? [0-9.]+|tcp[46]? \[[0-9a-f:]+\]):[0-9]+->#\1:PORT->#g' \
    -e 's#\[[0-9]+\.[0-9]{3}ms\]#[N.NNNms]#g' \
    -e 's#src/[A-Za-z0-9_/.-]+\.(cpp|h):[0-9]+#SOURCE:LINE#g' \
    "$1"
}

# Escapes and carriage returns shown as ^[ and ^M.
visible() { sed -e 's/\x1b/^[/g' -e 's/\r/^M/g'; }

scenarios=0
declare -A failed=()
fail() {
  say "FAILED $scenario: $*"
  failed[$scenario]=1
}

# run_one FLAVOUR ARGS...: runs one build of $program (idxcheck or the
# gate) in $work/FLAVOUR/$scenario (made by the scenario's set-up); output
# goes beside the directory.
program=idxcheck
run_one() {
  local flavour="$1"; shift
  local dir="$work/$flavour/$scenario" status=0
  local out="$dir.out" err="$dir.err" linux_program="$linux_bin" win_program="$win_bin"
  if [ "$program" = gate ]; then linux_program="$linux_gate" win_program="$win_gate"; fi
  case "$flavour" in
    linux) (cd "$dir" && "$linux_program" "$@") >"$out" 2>"$err" </dev/null || status=$? ;;
    windows)
      if [ -n "$win_command_line" ]; then
        # The command line exactly as written, through cmd and a batch file
        # (wine64 would quote each argument itself).
        printf '@%s\r\n@exit /b %%ERRORLEVEL%%\r\n' "$win_command_line" >"$dir.cmd"
        (cd "$dir" && "$WINE64" cmd /c "$(win_path "$dir.cmd")") >"$out" 2>"$err" </dev/null || status=$?
      else
        (cd "$dir" && "$WINE64" "$win_program" "$@") >"$out" 2>"$err" </dev/null || status=$?
      fi
      ;;
  esac
  echo "$status" >"$dir.status"
}

# The files a run left: names and contents.
list_files() { (cd "$1" && find . -type f | LC_ALL=C sort); }

# scenario NAME SETUP [ARGS...]: SETUP DIR writes the work directory's files;
# both builds run with ARGS (the Windows build with $win_command_line when set).
win_command_line=""
scenario() {
  scenario="$1"
  scenarios=$((scenarios + 1))
  local setup="$2" flavour f
  shift 2
  for flavour in linux windows; do
    mkdir -p "$work/$flavour/$scenario"
    "$setup" "$work/$flavour/$scenario"
    run_one "$flavour" "$@"
  done
  local l="$work/linux/$scenario" w="$work/windows/$scenario"
  for f in out err; do
    normalise "$l.$f" >"$l.$f.n"
    normalise "$w.$f" >"$w.$f.n"
    if ! cmp -s "$l.$f.n" "$w.$f.n"; then
      fail "std$f differs (- Linux, + Windows):"
      diff -u --text "$l.$f.n" "$w.$f.n" | tail -n +3 | visible >&2 || true
    fi
  done
  [ "$(cat "$l.status")" = "$(cat "$w.status")" ] ||
    fail "exit status $(cat "$l.status") on Linux, $(cat "$w.status") on Windows"
  if [ "$(list_files "$l")" != "$(list_files "$w")" ]; then
    fail "different files left:"
    diff -u <(list_files "$l") <(list_files "$w") | tail -n +3 >&2 || true
  else
    while read -r f; do
      cmp -s "$l/$f" "$w/$f" || { fail "$f differs:"; diff -u --text "$l/$f" "$w/$f" | tail -n +3 >&2 || true; }
    done < <(list_files "$l")
  fi
  win_command_line=""
  say "ran $scenario (exit status $(cat "$l.status"))"
}
# gate_scenario NAME SETUP [ARGS...]: the same with the gate.
gate_scenario() {
  program=gate
  scenario "$@"
  program=idxcheck
}

# What a scenario is about, checked on the Linux run (the Windows run equals it).
expect_status() { [ "$(cat "$work/linux/$scenario.status")" = "$1" ] || fail "exit status $(cat "$work/linux/$scenario.status"), expected $1"; }
expect_line() { grep -qxF -- "$2" <(normalise "$work/linux/$scenario.$1") || fail "no line '$2' on std$1"; }
expect_empty() { [ ! -s "$work/linux/$scenario.$1" ] || fail "std$1 is not empty"; }
expect_file() { cmp -s "$work/linux/$scenario/$1" "$2" || fail "$1 is not as expected"; }
expect_stdout() { cmp -s "$work/linux/$scenario.out" "$1" || fail "stdout is not as expected"; }
# The gate's verdict: exit status STATUS and one line on standard output that
# begins with PREFIX.
expect_verdict() {
  expect_status "$1"
  local out="$work/linux/$scenario.out"
  if [ "$(wc -l <"$out")" -ne 1 ] || [[ "$(cat "$out")" != "$2"* ]]; then
    fail "stdout is not one line that begins with '$2': $(head -c 300 "$out")"
  fi
}

# --- Set-ups ---------------------------------------------------------------------
app_yml() { printf 'dsn: "%s"\n' "$2" >"$1/app.yml"; }
with_admin() { app_yml "$1" "$admin_dsn"; }
with_old_index() {
  with_admin "$1"
  printf 'old\n' >"$1/index.yml"
  touch -m -d '2023-03-05 09:07:02' "$1/index.yml"
}
with_reference() { with_admin "$1"; cp "$work/linux/export-new/index.yml" "$1/index.yml"; }
# The layout exported after the first changes on the server.
with_changed_reference() { with_admin "$1"; cp "$work/linux/export-changed/index.yml" "$1/index.yml"; }
with_bare_reference() { with_admin "$1"; printf 'TABLE_INDEX:\n' >"$1/index.yml"; }
with_duplicate_table() {
  with_admin "$1"
  printf 'TABLE_INDEX:\n  t_order:\n    idx_user: wrong\n  t_order:\n    idx_status: wrong\n' >"$1/index.yml"
}
with_closed_port() {
  app_yml "$1" "u:secret@tcp(127.0.0.1:1)/qan_fat?timeout=2s"
  printf 'TABLE_INDEX:\n' >"$1/index.yml"
}
with_broken_dsn() { app_yml "$1" "u:secret@tcp(127.0.0.1:1/qan_fat"; }
with_wrong_password() { app_yml "$1" "$IDX_TEST_ADMIN_USER:wrong-password@$tcp/qan_fat"; }
with_tls() { app_yml "$1" "$IDX_TEST_SSL_USER:$IDX_TEST_SSL_PASSWORD@$tcp/qan_fat?tls=skip-verify"; }
with_tls_verify() { app_yml "$1" "$IDX_TEST_SSL_USER:$IDX_TEST_SSL_PASSWORD@$tcp/qan_fat?tls=true"; }

# --- Scenarios -------------------------------------------------------------------
scenario export-new with_admin export
expect_status 0; expect_empty out; expect_empty err
exported="$work/linux/export-new/index.yml"
[ -s "$exported" ] || fail "no index.yml written"
grep -qxF '    索引_订单号: 订单号' "$exported" || fail "index.yml lacks 订单明细's 索引_订单号"

scenario export-again with_old_index export
expect_status 0; expect_empty out; expect_empty err
expect_file index.yml "$exported"
expect_file index.yml_20230305_090702 <(printf 'old\n')

scenario check-equal with_reference
expect_status 0; expect_empty out; expect_empty err

scenario export-tls with_tls export
expect_status 0; expect_empty err
expect_file index.yml "$exported"

scenario tls-unknown-ca with_tls_verify
expect_status 1

scenario check-no-index-file with_admin check
expect_status 0; expect_empty out
expect_line err "YYYY/MM/DD hh:mm:ss 错误读取文件: open index.yml: No such file or directory"

scenario check-duplicate-table with_duplicate_table
expect_status 0; expect_empty out
expect_line err '  line 4: mapping key "t_order" already defined at line 2'

scenario unreachable-export with_closed_port export
expect_status 1
expect_line err "YYYY/MM/DD hh:mm:ss 查询索引信息失败:sql: database is closed"
expect_file index.yml <(printf 'TABLE_INDEX:\n')

scenario unreachable-check with_closed_port
expect_status 1

scenario rejected-dsn with_broken_dsn
expect_status 1
expect_line err "YYYY/MM/DD hh:mm:ss failed to connect database： invalid DSN: network address not terminated (missing closing brace)"

scenario login-refused with_wrong_password
expect_status 1
expect_line err "YYYY/MM/DD hh:mm:ss failed to connect database： Error 1045 (28000): Access denied for user '$IDX_TEST_ADMIN_USER'@'127.0.0.1' (using password: YES)"

# The quoted word on the Windows command line is the export command.
win_command_line="\"$(win_path "$win_bin")\" \"export\""
scenario export-quoted with_admin export
expect_status 0; expect_empty err
expect_file index.yml "$exported"

# The gate on the unchanged schema, in both modes.
gate_scenario gate-in-line with_reference
expect_verdict 0 "idxcheck-gate: in line: "
gate_scenario gate-in-line-check-only with_reference --check-only
expect_verdict 0 "idxcheck-gate: in line: "
gate_scenario gate-no-index-file with_admin
expect_verdict 2 "idxcheck-gate: could not tell: "
gate_scenario gate-no-index-file-check-only with_admin --check-only
expect_verdict 2 "idxcheck-gate: could not tell: "
gate_scenario gate-bare-table-index with_bare_reference
expect_verdict 2 "idxcheck-gate: could not tell: "
gate_scenario gate-bare-table-index-check-only with_bare_reference --check-only
expect_verdict 2 "idxcheck-gate: could not tell: "
gate_scenario gate-usage with_reference --no-such-option
expect_status 2; expect_empty out

# Changes on the server, then the check and the gate against the exported
# reference; an index added after a second export, which only the strict
# mode sees.
# shellcheck disable=SC2016 # backquotes are SQL quoting
admin_sql qan_fat -e 'ALTER TABLE t_order DROP INDEX idx_status;
  ALTER TABLE t_order DROP INDEX idx_user_time, ADD INDEX idx_user_time (user_id, status);
  ALTER TABLE `订单明细` DROP INDEX `索引_订单号`;'
gate_scenario gate-missing-index with_reference
expect_verdict 1 "idxcheck-gate: drift: "
gate_scenario gate-missing-index-check-only with_reference --check-only
expect_verdict 1 "idxcheck-gate: drift: "
scenario export-changed with_admin export
expect_status 0; expect_empty err
admin_sql qan_fat -e 'ALTER TABLE t_user ADD INDEX idx_new (email);'
gate_scenario gate-added-index with_changed_reference
expect_verdict 1 "idxcheck-gate: drift: "
gate_scenario gate-added-index-check-only with_changed_reference --check-only
expect_verdict 0 "idxcheck-gate: in line: "
scenario check-changed with_reference
expect_status 0; expect_empty err
expect_stdout <(printf '%s\n' '[ t_order ] 索引不存在： idx_status' \
  '[ t_order ] 索引不相同:  status,user_id => created_at,user_id' '[ 订单明细 ] 索引不存在： 索引_订单号')

# Local sockets: Wine has no AF_UNIX; the Windows build must say so plainly.
scenario=unix-socket
scenarios=$((scenarios + 1))
dir="$work/windows/$scenario"
mkdir -p "$dir"
app_yml "$dir" "$IDX_TEST_SOCKET_USER@unix($IDX_TEST_SOCKET)/qan_fat"
run_one windows
[ "$(cat "$dir.status")" = 1 ] || fail "exit status $(cat "$dir.status"), expected 1"
expect="failed to connect database： dial unix $IDX_TEST_SOCKET: local sockets are not supported on this system"
grep -qxF "YYYY/MM/DD hh:mm:ss $expect" <(normalise "$dir.err") || fail "no line '$expect' on stderr"
say "ran $scenario (exit status $(cat "$dir.status"))"

admin_sql <"$root/scripts/sample-schema.sql" >/dev/null
[ "${#failed[@]}" -gt 0 ] || say "the Windows build's output equals the Linux build's in every scenario"
echo "e2e: $((scenarios - ${#failed[@]})) passed, ${#failed[@]} failed"
[ "${#failed[@]}" -eq 0 ]
