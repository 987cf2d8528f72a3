#!/usr/bin/env bash
# Benchmark (not a test): a server with a growing qan_fat schema, and side by
# side in one run, interleaved round by round, medians of the wall time, the
# CPU time (user + system) and the peak memory of
#   idxcheck            the check against its own export (no differences)
#   mariadb -N -B       the server's own stock client running the same index
#   (mysql -N -B)       statement over TCP as the same account; MySQL's with
#                       --ssl-mode=DISABLED, as the check has no TLS by default
#   yaml event loop     libyaml's parser alone over the same index.yml, and
#                       over a generated one (a few lines of C, built here)
# then the three goals with their targets:
#   1. the check at 10,000 tables: wall <= 1.05x, CPU <= 1.2x, memory <= 1.2x
#      the stock client's;
#   2. the check decoding a generated index.yml of about 50 MB (tables that
#      are not live, four indexes each, so that the whole file is read and
#      nothing is reported): wall <= 1.3x the event loop's over the same
#      file, memory <= 3x the file's size;
#   3. growth from 10,000 tables on, where start-up cannot hide a cost per
#      row: per added row, the check's CPU time and memory at most 1.2x a
#      floor, which is the client's plus the event loop's over the same
#      index.yml files (the check reads them, the client does not); and at
#      each larger size, the check's memory at most 1.2x the client's plus
#      the size of index.yml.
#
#   scripts/bench.sh [TABLES...]
#
# It runs once for each server flavour of scripts/test-server.sh named in
# IDX_BENCH_FLAVOURS (default "mariadb mysql": MariaDB 10.11 and MySQL 9.7),
# each against its own stock client, and prints the tables and goals of each
# at the end. TABLES: the schema sizes measured, ascending (default 1000
# 10000 50000 on MariaDB, 1000 10000 on MySQL, where tables are slower to
# create); each table has 4 secondary indexes. Goals 1 and 3 start at 10,000
# tables when measured, else at the smallest size (goal 1 then at the
# largest); goal 2 runs at the smallest.
# Environment: IDX_BENCH_ROUNDS (default 5), IDX_BENCH_YAML_MB (size of the
# generated file, default 50), IDX_BENCH_IDXCHECK (an idxcheck binary to use
# instead of building a release one in IDX_BENCH_BUILD_DIR, default
# build-release), IDX_BENCH_CLIENT (the stock client, default the server's
# own), IDX_BENCH_SERVER (the env file of a server that scripts/test-server.sh
# started: used for its flavour and left running, so that its tables serve
# the next run; tables beyond the size measured wait in the schema
# qan_fat_spare; when set, IDX_BENCH_FLAVOURS defaults to that server's
# flavour alone), and those of scripts/test-server.sh. A table takes about
# 140 KB on the server: a MariaDB the script starts goes to TMPDIR's disk
# when /dev/shm lacks the room for the largest size (100,000 tables: 14 GB),
# and a run stops before filling when the server's file system lacks it.
# A server the script starts does not sync to disk (and MySQL's keeps no
# binary log): nothing on it needs to survive a crash, and its tables are
# made several times faster; reads are the same.
# Exits 1 when idxcheck fails or its export does not hold every index, 3 when
# a goal is missed (the worse of the flavours).
set -euo pipefail
# UTF-8 whatever the caller's environment holds (Wine maps non-ASCII file
# names through the locale).
export LC_ALL=C.UTF-8 LANG=C.UTF-8
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

sizes=("$@")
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

step() { printf '\n==> %s\n' "$*"; }
fail() {
  echo "bench: $*" >&2
  exit 1
}
now_ns() { date +%s%N; }
ms_since() { echo $((($(now_ns) - $1) / 1000000)); }

# ---- the run over the flavours: one run of this script for each ----------
if [ -z "${IDX_BENCH_FLAVOUR:-}" ]; then
  flavours="${IDX_BENCH_FLAVOURS:-}"
  if [ -z "$flavours" ] && [ -n "${IDX_BENCH_SERVER:-}" ]; then
    [ -r "$IDX_BENCH_SERVER" ] || fail "cannot read $IDX_BENCH_SERVER"
    # shellcheck disable=SC1090
    flavours="$(. "$IDX_BENCH_SERVER" && echo "${IDX_TEST_FLAVOUR:-mariadb}")"
  fi
  read -r -a flavour_list <<<"${flavours:-mariadb mysql}"
  for f in "${flavour_list[@]}"; do
    case "$f" in mariadb | mariadb-11 | mysql) ;; *) fail "unknown flavour '$f' in IDX_BENCH_FLAVOURS" ;; esac
  done

  step "Installing what the build and the servers need"
  scripts/install-deps.sh
  if [ -n "${IDX_BENCH_IDXCHECK:-}" ]; then
    IDX_BENCH_IDXCHECK="$(cd "$(dirname "$IDX_BENCH_IDXCHECK")" && pwd)/$(basename "$IDX_BENCH_IDXCHECK")"
  else
    step "Building idxcheck (release)"
    IDX_BENCH_IDXCHECK="$(scripts/build-release.sh "${IDX_BENCH_BUILD_DIR:-$root/build-release}" | tail -n 1)"
  fi
  export IDX_BENCH_IDXCHECK
  reports="$(mktemp -d "${TMPDIR:-/tmp}/idx-bench.XXXXXX")"
  trap 'rm -rf -- "$reports"' EXIT
  worst_status=0
  for f in "${flavour_list[@]}"; do
    status=0
    IDX_BENCH_FLAVOUR="$f" IDX_BENCH_REPORT="$reports/$f.txt" "$root/scripts/bench.sh" "$@" || status=$?
    if [ "$status" -eq 1 ] || { [ "$status" -ne 0 ] && [ "$worst_status" -ne 1 ]; }; then worst_status="$status"; fi
  done
  step "Results"
  for f in "${flavour_list[@]}"; do
    if [ -s "$reports/$f.txt" ]; then cat "$reports/$f.txt"; else printf '\n%s: no results\n' "$f"; fi
  done
  exit "$worst_status"
fi

# ---- one flavour ------------------------------------------------------------
flavour="$IDX_BENCH_FLAVOUR"
if [ "${#sizes[@]}" -eq 0 ]; then
  if [ "$flavour" = mysql ]; then sizes=(1000 10000); else sizes=(1000 10000 50000); fi
fi
goal1_tables="${sizes[${#sizes[@]} - 1]}"
growth_from="${sizes[0]}"
for n in "${sizes[@]}"; do
  if [ "$n" -eq 10000 ]; then goal1_tables=10000 growth_from=10000; fi
done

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

# Each table takes about 140 KB of the server's data directory (InnoDB, five
# indexes, measured): 50,000 tables about 7 GB, 100,000 about 14 GB.
largest="${sizes[${#sizes[@]} - 1]}"
kb_per_table=150
kept_flavour=""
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
  # test-server.sh puts a MariaDB on /dev/shm when it has 2 GiB free; the
  # largest schema may need more than that (see below): then on TMPDIR's
  # disk. (The other flavours' servers lie in their Debian roots.)
  if [ -z "${IDX_TEST_SERVER_BASE:-}" ] &&
    [ "$(df -Pk /dev/shm 2>/dev/null | awk 'NR == 2 { print $4 }')" -lt $((largest * kb_per_table + 2097152)) ] 2>/dev/null; then
    export IDX_TEST_SERVER_BASE="${TMPDIR:-/tmp}"
  fi
  # Nothing on a throwaway server needs to survive a crash: without syncs a
  # disk fills as fast as a RAM disk (with them, 100,000 tables take hours).
  no_sync="--innodb-flush-log-at-trx-commit=0 --skip-sync-frm --innodb-doublewrite=0 --innodb-flush-method=nosync"
  if [ "$flavour" = mysql ]; then
    no_sync="--skip-log-bin --innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=OFF --innodb-flush-method=nosync"
  fi
  export IDX_TEST_SERVER_ARGS="${IDX_TEST_SERVER_ARGS:-$no_sync}"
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
# This run's files, apart from a kept server's own.
dir="$IDX_TEST_SERVER_DIR/bench"
rm -rf "$dir"
mkdir -p "$dir"

admin_sql() {
  "$client" --no-defaults --default-character-set=utf8mb4 \
    --socket="$IDX_TEST_SOCKET" --user="$IDX_TEST_SOCKET_USER" "$@"
}
# The schema holds the tables t000001 to tNNNNNN; on a kept server the spare
# schema holds the ones after them, ready to be moved back.
admin_sql -e "CREATE DATABASE IF NOT EXISTS qan_fat CHARACTER SET utf8mb4;
  CREATE DATABASE IF NOT EXISTS qan_fat_spare CHARACTER SET utf8mb4"
# tables_in SCHEMA: "count first last" of its tables' numbers.
tables_in() {
  admin_sql -N -B -e "SELECT COUNT(*), COALESCE(MIN(CAST(SUBSTR(TABLE_NAME, 2) AS UNSIGNED)), 0),
    COALESCE(MAX(CAST(SUBSTR(TABLE_NAME, 2) AS UNSIGNED)), 0) FROM INFORMATION_SCHEMA.TABLES
    WHERE TABLE_SCHEMA = '$1'" | tr '\t' ' '
}

# run_sql_file FILE...: each file in a session of its own, at the same time.
run_sql_files() {
  local file pids=() pid status=0
  for file in "$@"; do
    admin_sql <"$file" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  return "$status"
}

# move_tables FROM TO SOURCE TARGET: tables FROM..TO from one schema to the
# other, two sessions each renaming its half in batches.
move_tables() {
  local from="$1" to="$2" source="$3" target="$4" part
  for part in 0 1; do
    awk -v from="$from" -v to="$to" -v part="$part" -v s="$source" -v t="$target" 'BEGIN {
      n = 0
      for (i = from + part; i <= to; i += 2) {
        printf "%s%s.t%06d TO %s.t%06d", (n % 200 == 0 ? "RENAME TABLE " : ", "), s, i, t, i
        if (++n % 200 == 0) print ";"
      }
      if (n % 200 != 0) print ";"
    }' >"$dir/move-$part.sql"
  done
  run_sql_files "$dir/move-0.sql" "$dir/move-1.sql" || fail "moving tables to $target failed"
}

# add_tables FROM TO: new tables FROM..TO, two sessions each creating its half.
add_tables() {
  local from="$1" to="$2" part
  for part in 0 1; do
    awk -v from="$from" -v to="$to" -v part="$part" 'BEGIN {
      print "USE qan_fat;"
      for (i = from + part; i <= to; i += 2) {
        printf "CREATE TABLE t%06d (id BIGINT NOT NULL PRIMARY KEY, user_id BIGINT NOT NULL, " \
               "code VARCHAR(32) NOT NULL, status TINYINT NOT NULL, created_at DATETIME NOT NULL, " \
               "UNIQUE KEY uk_code (code), KEY idx_user (user_id), " \
               "KEY idx_user_time (user_id, created_at), " \
               "KEY idx_status_time_code (status, created_at, code)) ENGINE = InnoDB;\n", i
      }
    }' >"$dir/schema-$part.sql"
  done
  run_sql_files "$dir/schema-0.sql" "$dir/schema-1.sql" || fail "building the schema failed"
}

# Room for the tables still to be made, before minutes are spent making them.
read -r held _ <<<"$(tables_in qan_fat)"
read -r spare _ <<<"$(tables_in qan_fat_spare)"
if [ "$((held + spare))" -lt "$largest" ]; then
  need_kb=$(((largest - held - spare) * kb_per_table))
  room_kb="$(df -Pk "$IDX_TEST_SERVER_DIR" | awk 'NR == 2 { print $4 }')"
  [ "$room_kb" -ge "$need_kb" ] || fail "$largest tables need about $((need_kb / 1048576 + 1)) GiB more room in \
$IDX_TEST_SERVER_DIR than its file system has ($((room_kb / 1048576)) GiB); start the server elsewhere \
(IDX_TEST_SERVER_BASE=/a/disk/with/room)"
fi

# resize_schema N: qan_fat holds t000001 to tN afterwards, moved from or to
# the spare schema where it holds them, made where not.
resize_schema() {
  local n="$1" count first last spare_count spare_first spare_last
  read -r count first last <<<"$(tables_in qan_fat)"
  read -r spare_count spare_first spare_last <<<"$(tables_in qan_fat_spare)"
  local in_order=1
  [ "$count" -eq "$last" ] || in_order=0
  [ "$count" -eq 0 ] || [ "$first" -eq 1 ] || in_order=0
  if [ "$spare_count" -gt 0 ]; then
    [ "$spare_first" -eq $((last + 1)) ] || in_order=0
    [ "$spare_count" -eq $((spare_last - spare_first + 1)) ] || in_order=0
  fi
  [ "$in_order" -eq 1 ] || fail "qan_fat and qan_fat_spare do not hold t000001... in order: drop both schemas"
  if [ "$count" -gt "$n" ]; then
    move_tables $((n + 1)) "$count" qan_fat qan_fat_spare
  elif [ "$count" -lt "$n" ]; then
    if [ "$spare_count" -gt 0 ]; then
      move_tables $((count + 1)) $((spare_last < n ? spare_last : n)) qan_fat_spare qan_fat
      [ "$spare_last" -ge "$n" ] || add_tables $((spare_last + 1)) "$n"
    else
      add_tables $((count + 1)) "$n"
    fi
  fi
}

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
  rm -f "$dir"/check.times "$dir"/mariadb.times "$dir"/sizeloop.times
  for round in $(seq 1 "$rounds"); do
    run_timed check "$work" /dev/null "$idxcheck"
    no_findings check "on an unchanged schema"
    run_timed mariadb "$work" /dev/null "${mariadb_query[@]}" -e "$statement"
    run_timed sizeloop "$work" /dev/null "$event_loop" "$work/index.yml"
    printf 'round %d: check %s ms, %s %s ms, event loop %s ms\n' "$round" \
      "$(tail -n 1 "$dir/check.times" | cut -d' ' -f1)" "${client_label[0]}" "$(tail -n 1 "$dir/mariadb.times" | cut -d' ' -f1)" \
      "$(tail -n 1 "$dir/sizeloop.times" | cut -d' ' -f1)"
  done
  [ "$(worst check)" -eq 0 ] || { echo "bench: idxcheck exited with status $(worst check)" >&2; problems=1; }
  [ "$(worst sizeloop)" -eq 0 ] || { echo "bench: the event loop failed on the export" >&2; problems=1; }
  cw="$(median check 1)" cc="$(median check 2)" cr="$(median check 3)"
  mw="$(median mariadb 1)" mc="$(median mariadb 2)" mr="$(median mariadb 3)"
  check_cpu[$tables]="$cc" check_rss[$tables]="$cr" client_cpu[$tables]="$mc" client_rss[$tables]="$mr"
  loop_cpu[$tables]="$(median sizeloop 2)" loop_rss[$tables]="$(median sizeloop 3)"
  {
    printf '\n%d tables, %d rows, index.yml of %d bytes (medians of %d interleaved rounds; load %s)\n' \
      "$tables" "$rows" "${yaml_bytes[$tables]}" "$rounds" "$(cut -d' ' -f1-3 /proc/loadavg)"
    printf '  %-20s %9s %9s %9s\n' "" "wall ms" "CPU ms" "RSS MiB"
    printf '  %-20s %9.1f %9.1f %9.1f\n' "idxcheck export" "$(median export 1)" "$(median export 2)" \
      "$(awk -v k="$(median export 3)" 'BEGIN { print k / 1024 }')"
    printf '  %-20s %9.1f %9.1f %9.1f\n' "idxcheck (check)" "$cw" "$cc" "$(awk -v k="$cr" 'BEGIN { print k / 1024 }')"
    printf '  %-20s %9.1f %9.1f %9.1f\n' "${client_label[0]} -N -B" "$mw" "$mc" "$(awk -v k="$mr" 'BEGIN { print k / 1024 }')"
    printf '  %-20s %9.1f %9.1f %9.1f\n' "yaml event loop" "$(median sizeloop 1)" "${loop_cpu[$tables]}" \
      "$(awk -v k="${loop_rss[$tables]}" 'BEGIN { print k / 1024 }')"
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

# Growth: per 1,000 added rows, from 10,000 tables on (below that the
# client's slower start hides the check's cost per row), the check's CPU time
# and peak memory against a floor: the client's plus the event loop's over
# the same index.yml, which the check reads and the client does not. Time is
# CPU time: the wall time also holds the server's work, the same for both and
# varying from run to run. Then the check's memory at each larger size
# against the client's plus the file's size.
slope() { # value at two sizes, rows at two sizes: per 1,000 added rows
  awk -v v1="$1" -v v2="$2" -v r1="$3" -v r2="$4" 'BEGIN { printf "%.2f", (v2 - v1) * 1000 / (r2 - r1) }'
}
sum() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a + b }'; }
goal3="$(printf 'Goal 3, growth from %d tables on, per 1,000 added rows against a floor (the client plus the event loop over index.yml):' "$growth_from")"
pairs=0
for ((i = 1; i < ${#sizes[@]}; i++)); do
  a="${sizes[i - 1]}" b="${sizes[i]}"
  [ "$a" -ge "$growth_from" ] || continue
  pairs=$((pairs + 1))
  ra="${rows_at[$a]}" rb="${rows_at[$b]}"
  cpu_check="$(slope "${check_cpu[$a]}" "${check_cpu[$b]}" "$ra" "$rb")"
  cpu_client="$(slope "${client_cpu[$a]}" "${client_cpu[$b]}" "$ra" "$rb")"
  cpu_loop="$(slope "${loop_cpu[$a]}" "${loop_cpu[$b]}" "$ra" "$rb")"
  cpu_floor="$(sum "$cpu_client" "$cpu_loop")"
  rss_check="$(slope "${check_rss[$a]}" "${check_rss[$b]}" "$ra" "$rb")"
  rss_client="$(slope "${client_rss[$a]}" "${client_rss[$b]}" "$ra" "$rb")"
  rss_loop="$(slope "${loop_rss[$a]}" "${loop_rss[$b]}" "$ra" "$rb")"
  rss_floor="$(sum "$rss_client" "$rss_loop")"
  cpu_ratio="$(ratio "$cpu_check" "$cpu_floor")" rss_ratio="$(ratio "$rss_check" "$rss_floor")"
  # The memory at b: the client's plus index.yml's size, in KiB.
  rss_bound="$(awk -v k="${client_rss[$b]}" -v y="${yaml_bytes[$b]}" 'BEGIN { printf "%.0f", k + y / 1024 }')"
  at_b="$(ratio "${check_rss[$b]}" "$rss_bound")"
  goal3+="$(printf '\n  %d -> %d tables:' "$a" "$b")"
  goal3+="$(printf '\n    CPU    %6s ms against %s + %s = %s ms  %5sx  (target <= 1.20x)  %s' \
    "$cpu_check" "$cpu_client" "$cpu_loop" "$cpu_floor" "$cpu_ratio" "$(at_most "$cpu_ratio" 1.20)")"
  goal3+="$(printf '\n    memory %6s KiB against %s + %s = %s KiB  %5sx  (target <= 1.20x)  %s' \
    "$rss_check" "$rss_client" "$rss_loop" "$rss_floor" "$rss_ratio" "$(at_most "$rss_ratio" 1.20)")"
  goal3+="$(printf '\n    memory at %d tables: %.1f MiB against the client and index.yml %.1f MiB  %5sx  (target <= 1.20x)  %s' \
    "$b" "$(awk -v k="${check_rss[$b]}" 'BEGIN { print k / 1024 }')" \
    "$(awk -v k="$rss_bound" 'BEGIN { print k / 1024 }')" "$at_b" "$(at_most "$at_b" 1.20)")"
done
[ "$pairs" -gt 0 ] || goal3+="$(printf '\n  (needs two sizes from %d tables on)' "$growth_from")"

step "Goals"
printf '\n%s\n\n%s\n\n%s\n' "${goal1:-Goal 1: not measured}" "${goal2:-Goal 2: not measured}" "$goal3" | tee -a "$report"
if grep -q MISSED "$report"; then missed=1; fi

[ "$problems" -eq 0 ] || exit 1
[ "$missed" -eq 0 ] || exit 3
