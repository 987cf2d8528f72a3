#!/usr/bin/env bash
# Benchmark (not a test): a throwaway MariaDB with a growing qan_fat schema,
# and side by side in one run, interleaved round by round, medians of the
# wall time, the CPU time (user + system) and the peak memory of
#   idxcheck            the check against its own export (no differences)
#   mariadb -N -B       the stock client running the same index statement
#                       over TCP as the same account
#   yaml event loop     libyaml's parser alone over a generated index.yml
#                       (a few lines of C, built here)
# then the three goals with their targets:
#   1. the check at 10,000 tables: wall <= 1.05x, CPU <= 1.2x, memory <= 1.2x
#      the stock client's;
#   2. the check decoding a generated index.yml of about 50 MB (tables that
#      are not live, four indexes each, so that the whole file is read and
#      nothing is reported): wall <= 1.3x the event loop's over the same
#      file, memory <= 3x the file's size;
#   3. growth over the sizes measured: the check's extra time (CPU) and
#      memory over the client's grow no faster than the number of rows (the
#      extra per added row does not rise with the size).
#
#   scripts/bench.sh [TABLES...]
#
# TABLES: the schema sizes measured, ascending (default 1000 10000 50000);
# each table has 4 secondary indexes. Goal 1 is judged at 10,000 tables
# when measured, else at the largest size; goal 2 runs at the smallest.
# Environment: IDX_BENCH_ROUNDS (default 5), IDX_BENCH_YAML_MB (size of the
# generated file, default 50), IDX_BENCH_IDXCHECK (an idxcheck binary to use
# instead of building a release one in IDX_BENCH_BUILD_DIR, default
# build-release), and those of scripts/test-server.sh.
# Exits 1 when idxcheck fails or its export does not hold every index, 3 when
# a goal is missed.
set -euo pipefail
# UTF-8 whatever the caller's environment holds (Wine maps non-ASCII file
# names through the locale).
export LC_ALL=C.UTF-8 LANG=C.UTF-8
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

sizes=("$@")
[ "${#sizes[@]}" -gt 0 ] || sizes=(1000 10000 50000)
rounds="${IDX_BENCH_ROUNDS:-5}"
yaml_mb="${IDX_BENCH_YAML_MB:-50}"
previous=0
for n in "${sizes[@]}"; do
  if ! [[ "$n" =~ ^[1-9][0-9]*$ ]] || [ "$n" -le "$previous" ]; then
    echo "usage: $0 [TABLES...] (ascending positive numbers)" >&2
    exit 2
  fi
  previous="$n"
done
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "bench: IDX_BENCH_ROUNDS must be a positive number" >&2; exit 2; }
[[ "$yaml_mb" =~ ^[1-9][0-9]*$ ]] || { echo "bench: IDX_BENCH_YAML_MB must be a positive number" >&2; exit 2; }
goal1_tables="${sizes[${#sizes[@]} - 1]}"
for n in "${sizes[@]}"; do [ "$n" -ne 10000 ] || goal1_tables=10000; done

step() { printf '\n==> %s\n' "$*"; }
fail() {
  echo "bench: $*" >&2
  exit 1
}
now_ns() { date +%s%N; }
ms_since() { echo $((($(now_ns) - $1) / 1000000)); }

step "Installing what the build and the server need"
scripts/install-deps.sh

build_dir="${IDX_BENCH_BUILD_DIR:-$root/build-release}"
if [ -n "${IDX_BENCH_IDXCHECK:-}" ]; then
  idxcheck="$(cd "$(dirname "$IDX_BENCH_IDXCHECK")" && pwd)/$(basename "$IDX_BENCH_IDXCHECK")"
  step "Using $idxcheck"
else
  step "Building idxcheck (release)"
  idxcheck="$(scripts/build-release.sh "$build_dir" | tail -n 1)"
fi
[ -x "$idxcheck" ] || fail "no idxcheck binary at $idxcheck"

step "Building the event loop over libyaml and the timer"
mkdir -p "$build_dir"
event_loop="$build_dir/yaml-event-loop"
cat >"$build_dir/yaml-event-loop.c" <<'EOF'
/* Parses a whole file with libyaml's event loop and nothing else. */
#include <stdio.h>
#include <stdlib.h>
#include <yaml.h>
int main(int argc, char **argv) {
  FILE *f = argc == 2 ? fopen(argv[1], "rb") : NULL;
  if (f == NULL || fseek(f, 0, SEEK_END) != 0) return 2;
  long size = ftell(f);
  unsigned char *bytes = malloc(size > 0 ? (size_t)size : 1);
  rewind(f);
  if (bytes == NULL || fread(bytes, 1, (size_t)size, f) != (size_t)size) return 2;
  yaml_parser_t parser;
  yaml_event_t event;
  yaml_parser_initialize(&parser);
  yaml_parser_set_input_string(&parser, bytes, (size_t)size);
  long events = 0;
  for (int done = 0; !done; ++events) {
    if (!yaml_parser_parse(&parser, &event)) return 1;
    done = event.type == YAML_STREAM_END_EVENT;
    yaml_event_delete(&event);
  }
  printf("%ld events\n", events);
  return 0;
}
EOF
cc -O2 -o "$event_loop" "$build_dir/yaml-event-loop.c" -lyaml || fail "the event loop does not build"
# The timer: runs a command, then writes "wall_ms cpu_ms peak_rss_kb status"
# to a file, the CPU time (user + system) to the microsecond.
timer="$build_dir/bench-timer"
cat >"$build_dir/bench-timer.c" <<'EOF'
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
int main(int argc, char **argv) {
  if (argc < 3) return 2;
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return 2;
  clock_gettime(CLOCK_MONOTONIC, &end);
  FILE *out = fopen(argv[1], "w");
  if (out == NULL) return 2;
  fprintf(out, "%.1f %.1f %ld %d\n",
          (end.tv_sec - start.tv_sec) * 1e3 + (end.tv_nsec - start.tv_nsec) / 1e6,
          (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
              (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3,
          usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return fclose(out) == 0 ? 0 : 2;
}
EOF
cc -O2 -o "$timer" "$build_dir/bench-timer.c" || fail "the timer does not build"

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
admin_sql -e "DROP DATABASE IF EXISTS qan_fat; CREATE DATABASE qan_fat CHARACTER SET utf8mb4"

# add_tables FROM TO: tables FROM..TO, two sessions each running its half.
add_tables() {
  local from="$1" to="$2" part first
  for part in 0 1; do
    awk -v from="$from" -v to="$to" -v part="$part" 'BEGIN {
      for (i = from + part; i <= to; i += 2) {
        printf "CREATE TABLE t%06d (id BIGINT NOT NULL PRIMARY KEY, user_id BIGINT NOT NULL, " \
               "code VARCHAR(32) NOT NULL, status TINYINT NOT NULL, created_at DATETIME NOT NULL, " \
               "UNIQUE KEY uk_code (code), KEY idx_user (user_id), " \
               "KEY idx_user_time (user_id, created_at), " \
               "KEY idx_status_time_code (status, created_at, code)) ENGINE = InnoDB;\n", i
      }
    }' >"$dir/schema-$part.sql"
  done
  admin_sql qan_fat <"$dir/schema-0.sql" &
  first=$!
  admin_sql qan_fat <"$dir/schema-1.sql" || fail "building the schema failed"
  wait "$first" || fail "building the schema failed"
}

# The statement that idxcheck sends, byte for byte (239 bytes).
query="$dir/index-query.sql"
printf '%s' $'\n\t\tSELECT\n\t\t\tTABLE_NAME \'TABLE_NAME\',\n\t\t\tINDEX_NAME,\n\t\t\tGROUP_CONCAT(DISTINCT COLUMN_NAME SEPARATOR \',\')\n\t\tFROM INFORMATION_SCHEMA.STATISTICS\n\t\tWHERE TABLE_SCHEMA = \'qan_fat\' AND INDEX_NAME != \'PRIMARY\'\n\t\tGROUP BY TABLE_NAME, INDEX_NAME;\n\t' >"$query"
[ "$(wc -c <"$query")" -eq 239 ] || fail "the index statement is $(wc -c <"$query") bytes, not 239"

work="$dir/work"
big="$dir/big"
mkdir -p "$work" "$big"
app_yml="log:
  handlers: console
  level: info
  file: idxcheck.log
dsn: \"$IDX_TEST_ADMIN_USER:$IDX_TEST_ADMIN_PASSWORD@tcp($IDX_TEST_HOST:$IDX_TEST_PORT)/qan_fat\""
printf '%s\n' "$app_yml" >"$work/app.yml"
printf '%s\n' "$app_yml" >"$big/app.yml"

# run_timed NAME DIR INPUT COMMAND...: runs in DIR with standard input from
# INPUT and output to $dir/NAME.out and .err; appends "wall_ms cpu_ms
# peak_rss_kb status" to $dir/NAME.times.
run_timed() {
  local name="$1" in_dir="$2" input="$3"
  shift 3
  (cd "$in_dir" && "$timer" "$dir/$name.usage" "$@") <"$input" >"$dir/$name.out" 2>"$dir/$name.err" ||
    echo "0 0 0 255" >"$dir/$name.usage"
  cat "$dir/$name.usage" >>"$dir/$name.times"
}

# median NAME FIELD: the median of one field (1 wall, 2 CPU, 3 RSS) of
# NAME.times; worst NAME: the worst exit status.
median() { awk -v f="$2" '{ print $f }' "$dir/$1.times" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
worst() { awk '$4 > s { s = $4 } END { print s + 0 }' "$dir/$1.times"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "inf" }'; }
# at_most VALUE LIMIT: "met" or "MISSED"
at_most() { awk -v v="$1" -v l="$2" 'BEGIN { print (v != "inf" && v <= l) ? "met" : "MISSED" }'; }

# no_findings NAME WHAT: the run wrote no report line and no log line (a slow
# statement's trace on standard output is no finding).
no_findings() {
  if grep -q '^\[ ' "$dir/$1.out" || [ -s "$dir/$1.err" ]; then
    echo "bench: the check $2 reported something" >&2
    grep -m 5 '^\[ ' "$dir/$1.out" >&2 || true
    head -n 5 "$dir/$1.err" >&2
    problems=1
  fi
}

# The stock client over TCP as the same account; the password goes in the
# environment (MYSQL_PWD, which only that client reads), not on a command line.
export MYSQL_PWD="$IDX_TEST_ADMIN_PASSWORD"
mariadb_query=("$IDX_TEST_CLIENT" --no-defaults
  --default-character-set=utf8mb4 -N -B --protocol=TCP --host="$IDX_TEST_HOST"
  --port="$IDX_TEST_PORT" --user="$IDX_TEST_ADMIN_USER")

missed=0
problems=0
declare -A extra_wall extra_cpu extra_rss rows_at client_cpu
built=0
report="$dir/report.txt"
: >"$report"

for tables in "${sizes[@]}"; do
  step "qan_fat: $tables tables, 4 secondary indexes each"
  started="$(now_ns)"
  add_tables $((built + 1)) "$tables"
  built="$tables"
  echo "schema built in $(ms_since "$started") ms"

  "${mariadb_query[@]}" <"$query" >"$dir/warm.out"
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

  step "Timing $rounds rounds at $tables tables"
  rm -f "$dir"/check.times "$dir"/mariadb.times
  for round in $(seq 1 "$rounds"); do
    run_timed check "$work" /dev/null "$idxcheck"
    no_findings check "on an unchanged schema"
    run_timed mariadb "$work" "$query" "${mariadb_query[@]}"
    printf 'round %d: check %s ms, mariadb %s ms\n' "$round" \
      "$(tail -n 1 "$dir/check.times" | cut -d' ' -f1)" "$(tail -n 1 "$dir/mariadb.times" | cut -d' ' -f1)"
  done
  [ "$(worst check)" -eq 0 ] || { echo "bench: idxcheck exited with status $(worst check)" >&2; problems=1; }
  cw="$(median check 1)" cc="$(median check 2)" cr="$(median check 3)"
  mw="$(median mariadb 1)" mc="$(median mariadb 2)" mr="$(median mariadb 3)"
  extra_wall[$tables]="$(awk -v a="$cw" -v b="$mw" 'BEGIN { printf "%.1f", a - b }')"
  extra_cpu[$tables]="$(awk -v a="$cc" -v b="$mc" 'BEGIN { printf "%.1f", a - b }')"
  extra_rss[$tables]=$((cr - mr))
  client_cpu[$tables]="$mc"
  {
    printf '\n%d tables, %d rows (medians of %d interleaved rounds)\n' "$tables" "$rows" "$rounds"
    printf '  %-20s %9s %9s %9s\n' "" "wall ms" "CPU ms" "RSS MiB"
    printf '  %-20s %9.1f %9.1f %9.1f\n' "idxcheck export" "$(median export 1)" "$(median export 2)" \
      "$(awk -v k="$(median export 3)" 'BEGIN { print k / 1024 }')"
    printf '  %-20s %9.1f %9.1f %9.1f\n' "idxcheck (check)" "$cw" "$cc" "$(awk -v k="$cr" 'BEGIN { print k / 1024 }')"
    printf '  %-20s %9.1f %9.1f %9.1f\n' "mariadb -N -B" "$mw" "$mc" "$(awk -v k="$mr" 'BEGIN { print k / 1024 }')"
    printf '  %-20s %9s %9s %9s\n' "check / client" "$(ratio "$cw" "$mw")" "$(ratio "$cc" "$mc")" "$(ratio "$cr" "$mr")"
  } | tee -a "$report"

  if [ "$tables" -eq "$goal1_tables" ]; then
    wall_ratio="$(ratio "$cw" "$mw")" cpu_ratio="$(ratio "$cc" "$mc")" rss_ratio="$(ratio "$cr" "$mr")"
    goal1="$(printf 'Goal 1, check at %d tables against the stock client:\n' "$tables")"
    goal1+="$(printf '\n  wall   %5sx  (target <= 1.05x)  %s' "$wall_ratio" "$(at_most "$wall_ratio" 1.05)")"
    goal1+="$(printf '\n  CPU    %5sx  (target <= 1.20x)  %s' "$cpu_ratio" "$(at_most "$cpu_ratio" 1.20)")"
    goal1+="$(printf '\n  memory %5sx  (target <= 1.20x)  %s' "$rss_ratio" "$(at_most "$rss_ratio" 1.20)")"
  fi

  if [ "$tables" -eq "${sizes[0]}" ]; then
    step "Generating an index.yml of about $yaml_mb MB (tables that are not live)"
    # About 137 bytes a table, as the export writes them.
    awk -v n=$((yaml_mb * 1000000 / 137)) 'BEGIN {
      print "TABLE_INDEX:"
      for (i = 1; i <= n; i++) {
        printf "  gone_t%07d:\n    idx_status_time_code: code,created_at,status\n", i
        printf "    idx_user: user_id\n    idx_user_time: created_at,user_id\n    uk_code: code\n"
      }
    }' >"$big/index.yml"
    file_bytes="$(wc -c <"$big/index.yml")"
    echo "$(awk -v b="$file_bytes" 'BEGIN { printf "%.1f", b / 1e6 }') MB"
    step "Timing $rounds rounds: the check on that file against the event loop"
    rm -f "$dir"/bigcheck.times "$dir"/loop.times
    for round in $(seq 1 "$rounds"); do
      run_timed bigcheck "$big" /dev/null "$idxcheck"
      no_findings bigcheck "of the generated file"
      run_timed loop "$big" /dev/null "$event_loop" "$big/index.yml"
      printf 'round %d: check %s ms, event loop %s ms\n' "$round" \
        "$(tail -n 1 "$dir/bigcheck.times" | cut -d' ' -f1)" "$(tail -n 1 "$dir/loop.times" | cut -d' ' -f1)"
    done
    if [ "$(worst bigcheck)" -ne 0 ] || [ "$(worst loop)" -ne 0 ]; then
      echo "bench: the check or the event loop failed on the generated file" >&2
      problems=1
    fi
    bw="$(median bigcheck 1)" bc="$(median bigcheck 2)" br="$(median bigcheck 3)"
    lw="$(median loop 1)" lc="$(median loop 2)" lr="$(median loop 3)"
    wall_ratio="$(ratio "$bw" "$lw")" rss_ratio="$(ratio $((br * 1024)) "$file_bytes")"
    {
      printf '\nindex.yml of %d bytes, %d live tables (medians of %d interleaved rounds)\n' "$file_bytes" "$tables" "$rounds"
      printf '  %-20s %9s %9s %9s\n' "" "wall ms" "CPU ms" "RSS MiB"
      printf '  %-20s %9.1f %9.1f %9.1f\n' "idxcheck (check)" "$bw" "$bc" "$(awk -v k="$br" 'BEGIN { print k / 1024 }')"
      printf '  %-20s %9.1f %9.1f %9.1f\n' "yaml event loop" "$lw" "$lc" "$(awk -v k="$lr" 'BEGIN { print k / 1024 }')"
    } | tee -a "$report"
    goal2="Goal 2, decoding the generated index.yml:"
    goal2+="$(printf '\n  wall   %5sx the event loop  (target <= 1.30x)  %s' "$wall_ratio" "$(at_most "$wall_ratio" 1.30)")"
    goal2+="$(printf '\n  memory %5sx the file         (target <= 3.00x)  %s' "$rss_ratio" "$(at_most "$rss_ratio" 3.00)")"
  fi
done

# Growth: the check's extra over the client against the rows, in time (CPU:
# the program's own work; the wall time also holds the server's, which is the
# same work for both and varies from run to run, so it is shown alone) and in
# memory. It grows no faster than the rows when it grows by no more per added
# row between the larger sizes than between the first two (a cost per row
# that rises with the size would be growth faster than the rows): each later
# slope at most 1.25 times the first (or 0 when the first is negative), give
# or take the noise of one median (5% of the client's CPU time, 1 MiB).
goal3="Goal 3, growth of the check's extra over the client (target: no faster than the rows):"
if [ "${#sizes[@]}" -lt 3 ]; then
  goal3+=$'\n  (needs three sizes or more)'
else
  slope() { # extra at two sizes, rows at two sizes: extra per 1,000 added rows
    awk -v e1="$1" -v e2="$2" -v r1="$3" -v r2="$4" 'BEGIN { printf "%.2f", (e2 - e1) * 1000 / (r2 - r1) }'
  }
  limit() { # the first slope, noise, added rows
    awk -v f="$1" -v noise="$2" -v n="$3" 'BEGIN { if (f < 0) f = 0; printf "%.2f", 1.25 * f + noise * 1000 / n }'
  }
  s0="${sizes[0]}" s1="${sizes[1]}"
  cpu_first="$(slope "${extra_cpu[$s0]}" "${extra_cpu[$s1]}" "${rows_at[$s0]}" "${rows_at[$s1]}")"
  rss_first="$(slope "${extra_rss[$s0]}" "${extra_rss[$s1]}" "${rows_at[$s0]}" "${rows_at[$s1]}")"
  wall_first="$(slope "${extra_wall[$s0]}" "${extra_wall[$s1]}" "${rows_at[$s0]}" "${rows_at[$s1]}")"
  goal3+="$(printf '\n  extra at %s tables: CPU %.1f ms, memory %.1f MiB (wall %.1f ms)' "$s0" "${extra_cpu[$s0]}" \
    "$(awk -v k="${extra_rss[$s0]}" 'BEGIN { print k / 1024 }')" "${extra_wall[$s0]}")"
  goal3+="$(printf '\n  %d -> %d tables, per 1,000 added rows: CPU %s ms, memory %s KiB (wall %s ms): the reference' \
    "$s0" "$s1" "$cpu_first" "$rss_first" "$wall_first")"
  for ((i = 2; i < ${#sizes[@]}; i++)); do
    a="${sizes[i - 1]}" b="${sizes[i]}"
    added=$((rows_at[$b] - rows_at[$a]))
    cpu_slope="$(slope "${extra_cpu[$a]}" "${extra_cpu[$b]}" "${rows_at[$a]}" "${rows_at[$b]}")"
    rss_slope="$(slope "${extra_rss[$a]}" "${extra_rss[$b]}" "${rows_at[$a]}" "${rows_at[$b]}")"
    wall_slope="$(slope "${extra_wall[$a]}" "${extra_wall[$b]}" "${rows_at[$a]}" "${rows_at[$b]}")"
    cpu_limit="$(limit "$cpu_first" "$(awk -v c="${client_cpu[$b]}" 'BEGIN { print 0.05 * c }')" "$added")"
    rss_limit="$(limit "$rss_first" 1024 "$added")"
    goal3+="$(printf '\n  %d -> %d tables, per 1,000 added rows: CPU %s ms (target <= %s)  %s; memory %s KiB (target <= %s)  %s; (wall %s ms)' \
      "$a" "$b" "$cpu_slope" "$cpu_limit" "$(at_most "$cpu_slope" "$cpu_limit")" \
      "$rss_slope" "$rss_limit" "$(at_most "$rss_slope" "$rss_limit")" "$wall_slope")"
  done
fi

step "Goals"
printf '%s\n\n%s\n\n%s\n' "${goal1:-Goal 1: not measured}" "${goal2:-Goal 2: not measured}" "$goal3" | tee -a "$report"
if grep -q MISSED "$report"; then missed=1; fi

[ "$problems" -eq 0 ] || exit 1
[ "$missed" -eq 0 ] || exit 3
