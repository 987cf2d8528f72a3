#!/usr/bin/env bash
# One flavour's run of scripts/bench.sh, the flavour in IDX_BENCH_FLAVOUR:
# builds the helpers, starts (or reuses) the server, and at each size fills
# the schema, exports, times the rounds and prints the table; then the goals.
# The tables and goals go to IDX_BENCH_REPORT as well. The pieces, each
# sourced from beside this file:
#   common.sh   settings and progress lines     room.sh    the room the tables take
#   tools.sh    the event loop and the timer    server.sh  the server
#   schema.sh   filling the schema              measure.sh timing, medians
#   numbers.sh  ratios, slopes                  report.sh  the tables
#   goals.sh    the goals and their targets
#
#   IDX_BENCH_FLAVOUR=mariadb scripts/bench/flavour.sh [TABLES...]
#
# Exits 1 when idxcheck fails, its export does not hold every index or the
# gate does not find its own export in line, 3 when a goal is missed.
set -euo pipefail
# UTF-8 whatever the caller's environment holds (Wine maps non-ASCII file
# names through the locale).
export LC_ALL=C.UTF-8 LANG=C.UTF-8
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
# shellcheck source=scripts/bench/common.sh
source "$root/scripts/bench/common.sh"
# shellcheck source=scripts/bench/tools.sh
source "$root/scripts/bench/tools.sh"
# shellcheck source=scripts/bench/room.sh
source "$root/scripts/bench/room.sh"
# shellcheck source=scripts/bench/server.sh
source "$root/scripts/bench/server.sh"
# shellcheck source=scripts/bench/schema.sh
source "$root/scripts/bench/schema.sh"
# shellcheck source=scripts/bench/measure.sh
source "$root/scripts/bench/measure.sh"
# shellcheck source=scripts/bench/numbers.sh
source "$root/scripts/bench/numbers.sh"
# shellcheck source=scripts/bench/report.sh
source "$root/scripts/bench/report.sh"
# shellcheck source=scripts/bench/goals.sh
source "$root/scripts/bench/goals.sh"

bench_settings "$@"
flavour="${IDX_BENCH_FLAVOUR:?IDX_BENCH_FLAVOUR names the flavour}"
if [ "${#sizes[@]}" -eq 0 ]; then
  if [ "$flavour" = mysql ]; then sizes=(1000 10000); else sizes=(1000 10000 50000); fi
fi
goal1_tables="${sizes[${#sizes[@]} - 1]}"
growth_from="${sizes[0]}"
for n in "${sizes[@]}"; do
  if [ "$n" -eq 10000 ]; then goal1_tables=10000 growth_from=10000; fi
done
largest="${sizes[${#sizes[@]} - 1]}"
# Goal 4 at every size from 10,000 tables on, else at the largest.
goal4_from="$largest"
[ "$largest" -lt 10000 ] || goal4_from=10000

build_dir="${IDX_BENCH_BUILD_DIR:-$root/build-release}"
if [ -n "${IDX_BENCH_IDXCHECK:-}" ]; then
  idxcheck="$(cd "$(dirname "$IDX_BENCH_IDXCHECK")" && pwd)/$(basename "$IDX_BENCH_IDXCHECK")"
  step "Using $idxcheck"
else
  step "Building idxcheck and idxcheck-gate (release)"
  idxcheck="$(scripts/build-release.sh "$build_dir" | tail -n 1)"
fi
[ -x "$idxcheck" ] || fail "no idxcheck binary at $idxcheck"
# The gate beside it, built from the same tree.
gate="$(dirname "$idxcheck")/idxcheck-gate"
[ -x "$gate" ] || fail "no idxcheck-gate beside $idxcheck"

step "Building the event loop over libyaml and the timer"
build_tools "$build_dir"

bench_server "$flavour" "$largest"
# This run's files, apart from a kept server's own.
dir="$IDX_TEST_SERVER_DIR/bench"
rm -rf "$dir"
mkdir -p "$dir"

make_schemas
# Room for the tables still to be made, before minutes are spent making them.
read -r held _ <<<"$(tables_in qan_fat)"
read -r spare _ <<<"$(tables_in qan_fat_spare)"
check_room "$largest" $((held + spare))

# The statement that idxcheck sends, byte for byte (239 bytes).
query="$dir/index-query.sql"
printf '%s' $'\n\t\tSELECT\n\t\t\tTABLE_NAME \'TABLE_NAME\',\n\t\t\tINDEX_NAME,\n\t\t\tGROUP_CONCAT(DISTINCT COLUMN_NAME SEPARATOR \',\')\n\t\tFROM INFORMATION_SCHEMA.STATISTICS\n\t\tWHERE TABLE_SCHEMA = \'qan_fat\' AND INDEX_NAME != \'PRIMARY\'\n\t\tGROUP BY TABLE_NAME, INDEX_NAME;\n\t' >"$query"
[ "$(wc -c <"$query")" -eq 239 ] || fail "the index statement is $(wc -c <"$query") bytes, not 239"
# The stock clients take it on their command line: MySQL 9.7's, reading a
# script from standard input, spends some 100 ms of CPU and 33 MB more when
# the input ends in a line that holds only a tab, as this text does.
statement="$(cat "$query")"

work="$dir/work"
big="$dir/big"
exports="$dir/exports"
mkdir -p "$work" "$big" "$exports"
app_yml="log:
  handlers: console
  level: info
  file: idxcheck.log
dsn: \"$IDX_TEST_ADMIN_USER:$IDX_TEST_ADMIN_PASSWORD@tcp($IDX_TEST_HOST:$IDX_TEST_PORT)/qan_fat\""
printf '%s\n' "$app_yml" >"$work/app.yml"
printf '%s\n' "$app_yml" >"$big/app.yml"
printf '%s\n' "$app_yml" >"$exports/app.yml"

# The stock client over TCP as the same account; the password goes in an
# option file of this run, not on a command line. MySQL's client goes without
# TLS, as the check does by default, and fetches the server's RSA key should
# its first login need it (later ones take caching_sha2_password's fast path,
# as the check's do).
printf '[client]\npassword=%s\n' "$IDX_TEST_ADMIN_PASSWORD" >"$dir/client.cnf"
chmod 600 "$dir/client.cnf"
client_label=(mariadb -N -B)
client_extra=()
if [ "$flavour" = mysql ]; then
  client_label=(mysql -N -B --ssl-mode=DISABLED)
  client_extra=(--ssl-mode=DISABLED --get-server-public-key)
fi
mariadb_query=("$client" --defaults-file="$dir/client.cnf"
  --default-character-set=utf8mb4 -N -B --protocol=TCP --host="$IDX_TEST_HOST"
  --port="$IDX_TEST_PORT" --user="$IDX_TEST_ADMIN_USER" "${client_extra[@]}")

missed=0
problems=0
goal4=""
# At each size: the medians (CPU ms, RSS KiB) of the check, the client and
# the event loop over that size's index.yml, and the file's size.
declare -A rows_at check_cpu check_rss client_cpu client_rss loop_cpu loop_rss yaml_bytes
report="${IDX_BENCH_REPORT:-$dir/report.txt}"
: >"$report"
printf '\n%s %s against its stock client (%s)\n' "$flavour" "${IDX_TEST_VERSION:-}" "${client_label[*]}" | tee -a "$report"

# The sizes in ascending order; on a kept server that already holds the
# largest, in descending order, so that the tables move once per run.
order=("${sizes[@]}")
if [ "$held" -ge "$largest" ]; then
  order=()
  for ((i = ${#sizes[@]} - 1; i >= 0; i--)); do order+=("${sizes[i]}"); done
fi
for tables in "${order[@]}"; do
  step "qan_fat: $tables tables, 4 secondary indexes each"
  started="$(now_ns)"
  resize_schema "$tables"
  echo "schema ready in $(ms_since "$started") ms"

  "${mariadb_query[@]}" -e "$statement" >"$dir/warm.out"
  rows="$(wc -l <"$dir/warm.out")"
  [ "$rows" -eq $((tables * 4)) ] || fail "expected $((tables * 4)) rows, got $rows"
  rows_at[$tables]="$rows"
  rm -f "$work"/index.yml*
  rm -f "$dir"/export.times
  run_timed export "$work" /dev/null "$idxcheck" export
  [ "$(worst export)" -eq 0 ] || { echo "bench: idxcheck export failed" >&2; problems=1; }
  index_lines="$(grep -c '^    ' "$work/index.yml" 2>/dev/null || true)"
  [ "${index_lines:-0}" -eq "$rows" ] || {
    echo "bench: index.yml holds ${index_lines:-0} index lines, the server has $rows indexes" >&2
    problems=1
  }

  yaml_bytes[$tables]="$(wc -c <"$work/index.yml")"

  step "Timing $rounds rounds at $tables tables"
  time_rounds
  check_cpu[$tables]="$(median check 2)" check_rss[$tables]="$(median check 3)"
  client_cpu[$tables]="$(median mariadb 2)" client_rss[$tables]="$(median mariadb 3)"
  loop_cpu[$tables]="$(median sizeloop 2)" loop_rss[$tables]="$(median sizeloop 3)"
  size_table "$tables" "$rows" "${yaml_bytes[$tables]}" | tee -a "$report"
  if [ "$tables" -eq "$goal1_tables" ]; then goal1="$(goal1 "$tables")"; fi
  if [ "$tables" -ge "$goal4_from" ]; then goal4+="$(goal4 "$tables")"; fi

  if [ "$tables" -eq "${sizes[0]}" ]; then
    step "Generating an index.yml of about $yaml_mb MB (tables that are not live)"
    generate_big_file
    file_bytes="$(wc -c <"$big/index.yml")"
    echo "$(awk -v b="$file_bytes" 'BEGIN { printf "%.1f", b / 1e6 }') MB"
    step "Timing $rounds rounds: the check on that file against the event loop"
    time_big_file_rounds
    file_table "$file_bytes" "$tables" | tee -a "$report"
    goal2="$(goal2 "$file_bytes")"
  fi
done
goal3="$(goal3)"

step "Goals"
printf '\n%s\n\n%s\n\n%s\n\nGoal 4, the gate against one check (one login, one snapshot):%s\n' \
  "${goal1:-Goal 1: not measured}" "${goal2:-Goal 2: not measured}" "$goal3" "$goal4" | tee -a "$report"
if grep -q MISSED "$report"; then missed=1; fi

[ "$problems" -eq 0 ] || exit 1
[ "$missed" -eq 0 ] || exit 3
