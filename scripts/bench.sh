#!/usr/bin/env bash
# Benchmark (not a test): a server with a growing qan_fat schema, and side by
# side in one run, interleaved round by round, medians of the wall time, the
# CPU time (user + system) and the peak memory of
#   idxcheck            the check against its own export (no differences)
#   idxcheck export     the export, over a copy of that export (so that each
#                       round also keeps the old file as its backup), with its
#                       ratios to the check
#   idxcheck-gate       the CI gate over that export (in line), in its
#                       strict mode and with --check-only, with their ratios
#                       to the check
#   mariadb -N -B       the server's own stock client running the same index
#   (mysql -N -B)       statement over TCP as the same account; MySQL's with
#                       --ssl-mode=DISABLED, as the check has no TLS by default
#   yaml event loop     libyaml's parser alone over the same index.yml, and
#                       over a generated one (a few lines of C, built here)
# then the four goals with their targets:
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
#      the size of index.yml;
#   4. the gate, in both modes, at 10,000 tables and each larger size
#      measured (else at the largest): wall <= 1.1x one check's, as it logs
#      in once and takes one snapshot.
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
# generated file, default 50), IDX_BENCH_IDXCHECK (an idxcheck binary, with
# the idxcheck-gate beside it, to use instead of building release ones in
# IDX_BENCH_BUILD_DIR, default build-release), IDX_BENCH_CLIENT (the stock client, default the server's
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
# Exits 1 when idxcheck fails, its export does not hold every index or the
# gate does not find its own export in line, 3 when a goal is missed (the
# worse of the flavours).
#
# Each flavour runs as scripts/bench/flavour.sh, from its pieces in
# scripts/bench/: the helpers' C sources (yaml-event-loop.c, timer.c), the
# server and the room it needs (server.sh, room.sh), filling the schema
# (schema.sh and its awk programs), timing (measure.sh), the tables
# (report.sh) and the goals (goals.sh).
set -euo pipefail
# UTF-8 whatever the caller's environment holds (Wine maps non-ASCII file
# names through the locale).
export LC_ALL=C.UTF-8 LANG=C.UTF-8
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
# shellcheck source=scripts/bench/common.sh
source "$root/scripts/bench/common.sh"
bench_settings "$@"

# One flavour alone, as each run below.
if [ -n "${IDX_BENCH_FLAVOUR:-}" ]; then exec "$root/scripts/bench/flavour.sh" "$@"; fi

# ---- the run over the flavours: one run of scripts/bench/flavour.sh each ----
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
  step "Building idxcheck and idxcheck-gate (release)"
  IDX_BENCH_IDXCHECK="$(scripts/build-release.sh "${IDX_BENCH_BUILD_DIR:-$root/build-release}" | tail -n 1)"
fi
export IDX_BENCH_IDXCHECK
reports="$(mktemp -d "${TMPDIR:-/tmp}/idx-bench.XXXXXX")"
trap 'rm -rf -- "$reports"' EXIT
worst_status=0
for f in "${flavour_list[@]}"; do
  status=0
  IDX_BENCH_FLAVOUR="$f" IDX_BENCH_REPORT="$reports/$f.txt" "$root/scripts/bench/flavour.sh" "$@" || status=$?
  if [ "$status" -eq 1 ] || { [ "$status" -ne 0 ] && [ "$worst_status" -ne 1 ]; }; then worst_status="$status"; fi
done
step "Results"
for f in "${flavour_list[@]}"; do
  if [ -s "$reports/$f.txt" ]; then cat "$reports/$f.txt"; else printf '\n%s: no results\n' "$f"; fi
done
exit "$worst_status"
