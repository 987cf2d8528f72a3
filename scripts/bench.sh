#!/usr/bin/env bash
# Benchmark (not a test): a throwaway MariaDB with a large qan_fat schema,
# then, side by side in one run, the wall time and peak memory of
#   idxcheck export     the snapshot written to index.yml
#   idxcheck            the check against that export (no differences)
#   mariadb -N -B       the stock client running the same index statement
# over TCP as the same account, several rounds each, interleaved.
#
#   scripts/bench.sh [TABLES]
#
# TABLES (default 5000, at least 1) tables get 4 secondary indexes each.
# Environment: IDX_BENCH_ROUNDS (default 5), IDX_BENCH_IDXCHECK (an idxcheck
# binary to use instead of building a release one in IDX_BENCH_BUILD_DIR,
# default build-release), and those of scripts/test-server.sh.
# Exits non-zero when idxcheck fails or its export does not hold every index.
set -euo pipefail
# UTF-8 whatever the caller's environment holds (Wine maps non-ASCII file
# names through the locale).
export LC_ALL=C.UTF-8 LANG=C.UTF-8
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

tables="${1:-${IDX_BENCH_TABLES:-5000}}"
rounds="${IDX_BENCH_ROUNDS:-5}"
[[ "$tables" =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [TABLES]" >&2; exit 2; }
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "bench: IDX_BENCH_ROUNDS must be a positive number" >&2; exit 2; }

step() { printf '\n==> %s\n' "$*"; }
fail() {
  echo "bench: $*" >&2
  exit 1
}
now_ns() { date +%s%N; }
ms_since() { echo $((($(now_ns) - $1) / 1000000)); }

step "Installing what the build, the server and the timing need"
scripts/install-deps.sh time
[ -x /usr/bin/time ] || fail "/usr/bin/time is missing"

if [ -n "${IDX_BENCH_IDXCHECK:-}" ]; then
  idxcheck="$(cd "$(dirname "$IDX_BENCH_IDXCHECK")" && pwd)/$(basename "$IDX_BENCH_IDXCHECK")"
  step "Using $idxcheck"
else
  step "Building idxcheck (release)"
  idxcheck="$(scripts/build-release.sh "${IDX_BENCH_BUILD_DIR:-$root/build-release}" | tail -n 1)"
fi
[ -x "$idxcheck" ] || fail "no idxcheck binary at $idxcheck"

step "Starting a throwaway MariaDB"
started="$(now_ns)"
env_file="$(scripts/test-server.sh start)"
# shellcheck disable=SC1090
source "$env_file"
echo "ready after $(ms_since "$started") ms"
trap 'scripts/test-server.sh stop "$IDX_TEST_SERVER_DIR" || true' EXIT
dir="$IDX_TEST_SERVER_DIR"

admin_sql() {
  "$IDX_TEST_CLIENT" --no-defaults --default-character-set=utf8mb4 \
    --socket="$IDX_TEST_SOCKET" --user="$IDX_TEST_SOCKET_USER" "$@"
}

step "Building qan_fat: $tables tables, 4 secondary indexes each"
admin_sql -e "DROP DATABASE IF EXISTS qan_fat; CREATE DATABASE qan_fat CHARACTER SET utf8mb4"
# Two sessions, each running its half of the tables as one batch.
for part in 0 1; do
  awk -v n="$tables" -v part="$part" 'BEGIN {
    for (i = 1 + part; i <= n; i += 2) {
      printf "CREATE TABLE t%06d (id BIGINT NOT NULL PRIMARY KEY, user_id BIGINT NOT NULL, " \
             "code VARCHAR(32) NOT NULL, status TINYINT NOT NULL, created_at DATETIME NOT NULL, " \
             "UNIQUE KEY uk_code (code), KEY idx_user (user_id), " \
             "KEY idx_user_time (user_id, created_at), " \
             "KEY idx_status_time_code (status, created_at, code)) ENGINE = InnoDB;\n", i
    }
  }' >"$dir/schema-$part.sql"
done
started="$(now_ns)"
admin_sql qan_fat <"$dir/schema-0.sql" &
first=$!
admin_sql qan_fat <"$dir/schema-1.sql" || fail "building the schema failed"
wait "$first" || fail "building the schema failed"
build_ms="$(ms_since "$started")"
echo "schema built in $build_ms ms"

# The statement that idxcheck sends, byte for byte (239 bytes).
query="$dir/index-query.sql"
printf '%s' $'\n\t\tSELECT\n\t\t\tTABLE_NAME \'TABLE_NAME\',\n\t\t\tINDEX_NAME,\n\t\t\tGROUP_CONCAT(DISTINCT COLUMN_NAME SEPARATOR \',\')\n\t\tFROM INFORMATION_SCHEMA.STATISTICS\n\t\tWHERE TABLE_SCHEMA = \'qan_fat\' AND INDEX_NAME != \'PRIMARY\'\n\t\tGROUP BY TABLE_NAME, INDEX_NAME;\n\t' >"$query"
[ "$(wc -c <"$query")" -eq 239 ] || fail "the index statement is $(wc -c <"$query") bytes, not 239"

work="$dir/work"
mkdir -p "$work"
cat >"$work/app.yml" <<EOF
log:
  handlers: console
  level: info
  file: idxcheck.log
dsn: "$IDX_TEST_ADMIN_USER:$IDX_TEST_ADMIN_PASSWORD@tcp($IDX_TEST_HOST:$IDX_TEST_PORT)/qan_fat"
EOF

# run_timed NAME INPUT COMMAND...: runs in the work directory with standard
# input from INPUT and output to $work/NAME.out and .err; appends
# "wall_ms peak_rss_kb status" to $dir/NAME.times.
run_timed() {
  local name="$1" input="$2" start status=0 rss wall
  shift 2
  start="$(now_ns)"
  (cd "$work" && /usr/bin/time -f '%M' -o "$dir/$name.rss" "$@") \
    <"$input" >"$work/$name.out" 2>"$work/$name.err" || status=$?
  wall=$((($(now_ns) - start) / 1000000))
  rss="$(tail -n 1 "$dir/$name.rss" 2>/dev/null || echo 0)"
  [[ "$rss" =~ ^[0-9]+$ ]] || rss=0
  echo "$wall $rss $status" >>"$dir/$name.times"
}

# The stock client over TCP as the same account; the password goes in the
# environment (MYSQL_PWD, which only that client reads), not on a command line.
export MYSQL_PWD="$IDX_TEST_ADMIN_PASSWORD"
mariadb_query=("$IDX_TEST_CLIENT" --no-defaults
  --default-character-set=utf8mb4 -N -B --protocol=TCP --host="$IDX_TEST_HOST"
  --port="$IDX_TEST_PORT" --user="$IDX_TEST_ADMIN_USER")

step "Warm-up (not counted)"
"${mariadb_query[@]}" <"$query" >"$work/warm.out"
rows="$(wc -l <"$work/warm.out")"
bytes="$(wc -c <"$work/warm.out")"
echo "the index statement returns $rows rows, $bytes bytes"
[ "$rows" -eq $((tables * 4)) ] || fail "expected $((tables * 4)) rows, got $rows"
(cd "$work" && "$idxcheck" export) </dev/null >/dev/null 2>&1 || true

step "Timing $rounds rounds"
rm -f "$dir"/*.times
for round in $(seq 1 "$rounds"); do
  run_timed export /dev/null "$idxcheck" export
  run_timed check /dev/null "$idxcheck"
  run_timed mariadb "$query" "${mariadb_query[@]}"
  printf 'round %d: export %s ms, check %s ms, mariadb %s ms\n' "$round" \
    "$(tail -n 1 "$dir/export.times" | cut -d' ' -f1)" \
    "$(tail -n 1 "$dir/check.times" | cut -d' ' -f1)" \
    "$(tail -n 1 "$dir/mariadb.times" | cut -d' ' -f1)"
done

# Median of the wall times, the largest RSS, the worst exit status.
summary() {
  sort -n -k1,1 "$dir/$1.times" | awk '
    { wall[NR] = $1; if ($2 > rss) rss = $2; if ($3 > st) st = $3 }
    END { printf "%d %d %d %d %d\n", wall[int((NR + 1) / 2)], wall[1], wall[NR], rss, st }'
}
read -r export_med export_min export_max export_rss export_status <<<"$(summary export)"
read -r check_med check_min check_max check_rss check_status <<<"$(summary check)"
read -r db_med db_min db_max db_rss db_status <<<"$(summary mariadb)"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

step "Results: $tables tables, $rows indexes, $rounds rounds (wall ms: median, min, max; peak RSS)"
printf '%-22s %8s %8s %8s %10s %8s %7s\n' "" median min max "RSS MiB" "x mariadb" status
printf '%-22s %8d %8d %8d %10.1f %8s %7d\n' "idxcheck export" "$export_med" "$export_min" "$export_max" \
  "$(awk -v k="$export_rss" 'BEGIN { print k / 1024 }')" "$(ratio "$export_med" "$db_med")" "$export_status"
printf '%-22s %8d %8d %8d %10.1f %8s %7d\n' "idxcheck (check)" "$check_med" "$check_min" "$check_max" \
  "$(awk -v k="$check_rss" 'BEGIN { print k / 1024 }')" "$(ratio "$check_med" "$db_med")" "$check_status"
printf '%-22s %8d %8d %8d %10.1f %8s %7d\n' "mariadb -N -B" "$db_med" "$db_min" "$db_max" \
  "$(awk -v k="$db_rss" 'BEGIN { print k / 1024 }')" "1.00" "$db_status"
echo "schema build: $build_ms ms"

# Sanity of idxcheck's side: every index exported, nothing reported.
problems=0
index_lines="$(grep -c '^    ' "$work/index.yml" 2>/dev/null || true)"
report_lines="$(grep -c '^\[ ' "$work/check.out" 2>/dev/null || true)"
if [ "$export_status" -ne 0 ] || [ "$check_status" -ne 0 ]; then
  echo "bench: idxcheck exited with status $export_status (export) / $check_status (check)" >&2
  problems=1
fi
if [ "${index_lines:-0}" -ne "$rows" ]; then
  echo "bench: index.yml holds ${index_lines:-0} index lines, the server has $rows indexes" >&2
  problems=1
fi
if [ "${report_lines:-0}" -ne 0 ]; then
  echo "bench: the check reported $report_lines differences on an unchanged schema" >&2
  problems=1
fi
if [ "$problems" -ne 0 ]; then
  for f in export.err check.err; do
    [ -s "$work/$f" ] && { echo "--- $f (first lines)"; head -n 5 "$work/$f"; } >&2
  done
  exit 1
fi
