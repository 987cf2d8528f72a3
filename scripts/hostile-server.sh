#!/usr/bin/env bash
# The hostile-server test: idxcheck against a server that replays a real
# exchange with one mutation per run.
#
#   scripts/hostile-server.sh [COUNT [SEED]]     default: 300 runs, seed 1
#
# First it records two real exchanges of "idxcheck export" with a throwaway
# MariaDB through a relay (tests/tools/hostile_server/): a plain one, and
# one with the packet-limit query and session statements. Then each run
# replays the server's side of one of them with a mutation drawn from SEED and
# the run's number: bit flips, a truncation, a packet length set huge, to zero
# or a few bytes off, a length inside a packet set huge, to zero or to NULL, a
# wrong sequence id, a packet's first byte replaced (OK, EOF, ERR, local file,
# more data), bytes inserted, a packet left out or repeated, or silence; a
# third of the runs also send every byte in a write of its own. The real
# idxcheck runs against it (the check command or the export, in turn) with
# timeout=1s, readTimeout=500ms and writeTimeout=500ms, and every run must:
#   - end by itself within 10 s, with exit status 0 or 1 (no signal, no
#     sanitizer report);
#   - write to standard error only log lines (a date and time first), the
#     client's [mysql] lines, and the further lines of a server's multi-line
#     error text; valid UTF-8, with no control byte but line feed and tab;
#   - leave index.yml as it was, with no backup beside it, unless an export
#     ended with 0.
# Before them, the positive controls: each recording replayed as it is (in
# whole writes, and a byte per write), and through the mutated runs' own
# path with a mutation that changes nothing ("one-byte writes only", the
# first such case of seed 1, whatever COUNT and SEED are), to the check and
# to the export, which must end with 0 and nothing on standard error, the
# check printing exactly the report line of the changed index, the export
# writing the recorded layout and one backup of the old file. Without them
# a replay that broke every exchange would pass every mutated run. After
# the runs, the number of mutated runs that ended with 0 is printed.
# The last line reads "N passed, M failed; controls: N passed, M failed";
# the exit status is 1 when a run or a control failed (each failure is
# shown with its mutation, to replay it alone: the run's number is its
# CASE).
#
# Environment: IDX_TEST_BUILD_DIR, the sanitized build of scripts/test.sh
# (default build-asan; idxcheck and the hostile server are built there). The IDX_TEST_* variables of a running throwaway
# server (scripts/test-server.sh) are used when set; otherwise a server is
# started here and stopped at the end. Its schema qan_fat is replaced by
# scripts/sample-schema.sql.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

count="${1:-300}"
seed="${2:-1}"
case "$count$seed" in *[!0-9]*) echo "usage: $0 [COUNT [SEED]]" >&2; exit 2 ;; esac

readonly run_limit_ms=10000  # no run may take longer (3 connection attempts of 1 s and 500 ms at most)
readonly kill_after=20       # seconds; a run still going then is killed

scripts/install-deps.sh

build="$(scripts/build-sanitized.sh idxcheck idx_hostile_server | tail -n 1)"
idxcheck="$build/src/idxcheck"
tool="$build/tests/idx_hostile_server"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

work="$(mktemp -d "${TMPDIR:-/tmp}/idx-hostile.XXXXXX")"
own_server=""
tool_pid=""
cleanup() {
  if [ -n "$tool_pid" ]; then kill "$tool_pid" 2>/dev/null || true; wait "$tool_pid" 2>/dev/null || true; fi
  rm -rf -- "$work"
  if [ -n "$own_server" ]; then scripts/test-server.sh stop "$own_server" || true; fi
}
trap cleanup EXIT

if [ -z "${IDX_TEST_SERVER_DIR:-}" ]; then
  env_file="$(scripts/test-server.sh start)"
  # shellcheck disable=SC1090
  source "$env_file"
  own_server="$IDX_TEST_SERVER_DIR"
fi
"$IDX_TEST_CLIENT" --no-defaults --default-character-set=utf8mb4 --socket="$IDX_TEST_SOCKET" \
  --user="$IDX_TEST_SOCKET_USER" <scripts/sample-schema.sql

say() { echo "hostile-server: $*" >&2; }

# Starts the tool in the background (its output in $work/tool.out) and sets
# $port once it listens, $described to its second line.
start_tool() {
  : >"$work/tool.out"
  "$tool" "$@" >"$work/tool.out" 2>&1 &
  tool_pid=$!
  local waited=0 lines=2
  if [ "$1" = record ]; then lines=1; fi
  while [ "$(wc -l <"$work/tool.out")" -lt "$lines" ]; do
    if ! kill -0 "$tool_pid" 2>/dev/null || [ "$waited" -ge 500 ]; then
      cat "$work/tool.out" >&2
      say "the hostile server did not start"
      exit 1
    fi
    sleep 0.01
    waited=$((waited + 1))
  done
  port="$(sed -n 1p "$work/tool.out")"
  described="$(sed -n 2p "$work/tool.out")"
}

stop_tool() {
  kill "$tool_pid" 2>/dev/null || true
  wait "$tool_pid" 2>/dev/null || true
  tool_pid=""
}

app_yml() { printf 'dsn: "%s"\n' "$2" >"$1/app.yml"; }

# ---- the recordings ----

declare -A params
params[plain]="timeout=1s&readTimeout=500ms&writeTimeout=500ms"
params[session]="${params[plain]}&maxAllowedPacket=0&charset=utf8mb4&sql_mode=%27TRADITIONAL%27"
for name in plain session; do
  dir="$work/record-$name"
  mkdir "$dir"
  start_tool record "127.0.0.1:$IDX_TEST_PORT" "$work/$name.rec"
  app_yml "$dir" "$IDX_TEST_ADMIN_USER:$IDX_TEST_ADMIN_PASSWORD@tcp(127.0.0.1:$port)/qan_fat?${params[$name]}"
  if ! (cd "$dir" && "$idxcheck" export) >"$work/record.out" 2>&1; then
    cat "$work/record.out" >&2
    say "the recorded export failed"
    exit 1
  fi
  wait "$tool_pid" || { cat "$work/tool.out" >&2; say "the recording failed"; exit 1; }
  tool_pid=""
  say "recorded the $name exchange: $(grep -c '^S' "$work/$name.rec") packets of the server, $(grep -c '^C' "$work/$name.rec") of the client"
done
# The reference of the check runs: the layout with one index changed, so that
# a sound replay writes report lines.
sed 's/^\(    idx_user: \).*/\1user_id,created_at/' "$work/record-plain/index.yml" >"$work/reference.yml"

# The report line that a sound check run writes: the one index changed.
expected_report="$(awk '
  /^  [^ ]/ { table = substr($0, 3); sub(/:$/, "", table) }
  /^    idx_user: / { print "[ " table " ] 索引不相同:  " substr($0, 15) " => user_id,created_at" }' \
  "$work/record-plain/index.yml")"
[ -n "$expected_report" ] || { say "the recorded export holds no idx_user"; exit 1; }

# ---- the runs ----

# The log lines' forms: a date and time first, or a [mysql] line, or the
# further lines of an entry that carries a server's error text.
check_lines() {
  awk '
    /^[0-9][0-9][0-9][0-9]\/[0-9][0-9]\/[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9] / {
      server = ($0 ~ /Error [0-9]+/); next
    }
    /^\[mysql\] [0-9][0-9][0-9][0-9]\/[0-9][0-9]\/[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9] src\/[^ ]+\.cpp:[0-9]+: / {
      server = 0; next
    }
    server { next }
    { print "line " NR " is in no form of the program: " substr($0, 1, 200); bad = 1; exit }
    END { exit bad }' "$1"
}

# One run of idxcheck (the check, or "export") against the hostile server
# started with the given arguments, in a fresh directory holding the
# reference as index.yml. Sets $status, $ms, $described, and $problems to
# what breaks the rules that every run keeps.
case_dir="$work/case"
run_once() {
  local rec="$1" command="$2"
  shift 2
  local args=()
  [ "$command" = check ] || args=("$command")
  rm -rf -- "$case_dir"
  mkdir "$case_dir"
  cp "$work/reference.yml" "$case_dir/index.yml"
  start_tool "$@"
  app_yml "$case_dir" "idx:secret@tcp(127.0.0.1:$port)/qan_fat?${params[$rec]}"
  local before after t0 form
  before="$(cd "$case_dir" && ls -A && sha256sum index.yml)"

  t0=$(date +%s%N)
  status=0
  (cd "$case_dir" && exec timeout -s KILL "$kill_after" "$idxcheck" "${args[@]}") \
    >"$work/out" 2>"$work/err" || status=$?
  ms=$((($(date +%s%N) - t0) / 1000000))
  stop_tool

  problems=()
  if [ "$status" -ne 0 ] && [ "$status" -ne 1 ]; then
    problems+=("exit status $status")
  fi
  if [ "$ms" -gt "$run_limit_ms" ]; then problems+=("took $ms ms"); fi
  if LC_ALL=C grep -qaP '[\x00-\x08\x0B-\x1F\x7F]' "$work/err"; then
    problems+=("a control byte on standard error")
  fi
  if ! iconv -f UTF-8 -t UTF-8 "$work/err" >/dev/null 2>&1; then
    problems+=("standard error is not UTF-8")
  fi
  if ! form="$(check_lines "$work/err")"; then problems+=("$form"); fi
  after="$(cd "$case_dir" && { ls -A; sha256sum index.yml 2>/dev/null || true; })"
  if [ "$command" = export ] && [ "$status" -eq 0 ]; then
    backups=("$case_dir"/index.yml_*)
    if [ ! -f "$case_dir/index.yml" ] || [ "${#backups[@]}" -ne 1 ] ||
      ! cmp -s "${backups[0]}" "$work/reference.yml"; then
      problems+=("the export ended with 0 without a new index.yml and one backup of the old")
    fi
  elif [ "$before" != "$after" ]; then
    problems+=("index.yml or its directory changed")
  fi
}

report_failure() {
  say "FAILED $1: $described"
  for p in "${problems[@]}"; do say "  $p"; done
  say "  standard error:"
  head -c 2000 "$work/err" | sed 's/^/    /' >&2
}

# The positive controls: each recording replayed as it is, whole and byte by
# byte, and through the mutated runs' path with a mutation that changes
# nothing, must give a sound run of either command. Without them a replay
# that broke every connection would pass every mutated run.
controls=0
controls_failed=0
# Adds to $problems what keeps the last run from being a sound one.
expect_sound() {
  local rec="$1" command="$2"
  [ "$status" -eq 0 ] || problems+=("exit status $status, not 0")
  if [ "$command" = check ]; then
    [ "$(cat "$work/out")" = "$expected_report" ] ||
      problems+=("standard output is not the report line: $(head -c 300 "$work/out")")
  else
    cmp -s "$case_dir/index.yml" "$work/record-$rec/index.yml" ||
      problems+=("index.yml is not the layout that the recorded export wrote")
  fi
  [ ! -s "$work/err" ] || problems+=("standard error is not empty")
}
control() {
  local name="$1" rec="$2" command="$3"
  shift 3
  run_once "$rec" "$command" "$@"
  expect_sound "$rec" "$command"
  controls=$((controls + 1))
  if [ "${#problems[@]}" -gt 0 ]; then
    controls_failed=$((controls_failed + 1))
    report_failure "control ($command, $rec exchange, $name)"
  fi
}

# The mutated runs' harmless case: the first of seed 1 whose mutation only
# cuts the writes into single bytes (the tool names it on its second line).
readonly control_seed=1
control_case=""
for ((i = 0; i < 200; i++)); do
  start_tool replay "$work/plain.rec" "$control_seed" "$i"
  stop_tool
  if [ "$described" = "one-byte writes only: no change; one-byte writes" ]; then
    control_case="$i"
    break
  fi
done

for rec in plain session; do
  for command in check export; do
    for writes in whole bytes; do
      control "$writes writes" "$rec" "$command" unmutated "$work/$rec.rec" "$writes"
    done
    if [ -n "$control_case" ]; then
      control "mutated run $control_case of seed $control_seed, which changes nothing" "$rec" "$command" \
        replay "$work/$rec.rec" "$control_seed" "$control_case"
    fi
  done
done
if [ -z "$control_case" ]; then
  controls=$((controls + 1))
  controls_failed=$((controls_failed + 1))
  say "FAILED control: no mutation that changes nothing among the first 200 cases of seed $control_seed"
fi
say "controls: $((controls - controls_failed)) of $controls replays that change nothing ran soundly${control_case:+ (the mutated ones: case $control_case of seed $control_seed)}"

declare -A by_kind=() by_status=()
failed=0
started=$SECONDS
for ((i = 0; i < count; i++)); do
  if ((i % 2 == 0)); then rec=plain; else rec=session; fi
  if ((i / 2 % 2 == 0)); then command="check"; else command="export"; fi
  run_once "$rec" "$command" replay "$work/$rec.rec" "$seed" "$i"
  kind="${described%%:*}"
  by_kind[$kind]=$((${by_kind[$kind]:-0} + 1))
  by_status[$status]=$((${by_status[$status]:-0} + 1))
  if [ "${#problems[@]}" -gt 0 ]; then
    failed=$((failed + 1))
    report_failure "run $i ($command, $rec exchange, seed $seed)"
  fi
done

summary="$count runs in $((SECONDS - started)) s (seed $seed); exit status:"
for s in $(printf '%s\n' "${!by_status[@]}" | sort -n); do summary+=" $s x${by_status[$s]}"; done
say "$summary"
kinds="by mutation:"
while IFS= read -r k; do kinds+=" $k ${by_kind[$k]},"; done < <(printf '%s\n' "${!by_kind[@]}" | sort)
say "${kinds%,}"
say "${by_status[0]:-0} of $count mutated runs ended with 0"
echo "hostile-server: $((count - failed)) passed, $failed failed; controls: $((controls - controls_failed)) passed, $controls_failed failed"
[ "$failed" -eq 0 ] && [ "$controls_failed" -eq 0 ]
