#!/usr/bin/env bash
# The performance guard: instruction counts of idxcheck and idxcheck-gate
# (valgrind's cachegrind, the measured process alone, deterministic for the
# same binary and inputs) held to the budgets in perf/budgets.txt.
#
#   scripts/perf-guard.sh              build, measure, compare (what CI runs)
#   scripts/perf-guard.sh --update     build, measure, rewrite the budgets
#   scripts/perf-guard.sh --measure [TABLES] [--yaml-mb MB]
#                         [--tree DIR]... [--idxcheck PATH]...
#                                      measure and print, no budgets
#   --runs N                           runs of each count (IDX_PERF_RUNS)
#
# It builds idxcheck and idxcheck-gate with g++ (Release, -O2 -g -DNDEBUG:
# the debug information changes no code and lets cg_annotate name the
# functions) in build-perf/, starts a throwaway MariaDB 10.11
# (scripts/test-server.sh) and counts, each IDX_PERF_RUNS times (default 3),
# interleaved:
#   decode  the check against a server whose schema qan_fat has no tables,
#           with a generated index.yml of MB MB (tables that are not live,
#           four indexes each): the whole file is decoded, nothing reported;
#   check   then the check at TABLES tables with four secondary indexes each,
#           against an export of that layout with one index changed, so that
#           it reports exactly one line;
#   gate    the gate in its strict mode at TABLES tables, over the export
#           itself: in line;
#   gate-c  the same with --check-only: in line.
# The guard runs them at 1,000 tables and 5 MB; a median more than 5% over its
# budget fails the run (exit 3) and says by how much. The budgets name the
# build they were taken with (the compiler's own record of its version and
# code options in the debug information, and the build's flags): another
# build is not compared (exit 1: take the budgets anew with --update on a
# machine like CI's). The libraries, valgrind and the server are recorded
# too; a change there is shown beside the counts.
#
# --measure counts the same at TABLES tables (default 10000) and MB MB
# (default 50), several builds side by side on the same server and files,
# each against the first: --tree DIR builds the sources of DIR (another
# worktree) with the same flags into build-perf-trees/ here, --idxcheck PATH
# takes a binary as it is, with the idxcheck-gate beside it (its compiler
# record is shown); with neither, this tree's build. The export for the
# check and the gate is the first build's.
#
# Each run's cachegrind file stays in BUILD_DIR/perf-runs/ (cg_annotate FILE
# shows where the instructions went). The measured process runs with a fixed
# environment (env -i, PATH and the C.UTF-8 locale alone): the environment's
# size alone moves a count by some 30,000 instructions.
# Environment: IDX_PERF_RUNS (default 3), IDX_PERF_BUILD_DIR (default
# build-perf), IDX_JOBS (build jobs), and those of scripts/test-server.sh.
# Exits 0 when every count is within its budget, 1 when something could not
# be built or measured, 2 on a wrong command line, 3 when a count is over.
set -euo pipefail
export LC_ALL=C.UTF-8 LANG=C.UTF-8
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

budgets_file="$root/perf/budgets.txt"
readonly limit_percent=5
readonly guard_tables=1000 guard_mb=5
# Compiled into every build measured here; recorded in the budgets.
readonly release_flags="-O2 -g -DNDEBUG"

say() { echo "perf-guard: $*" >&2; }
fail() {
  say "$*"
  exit 1
}
usage() {
  echo "usage: $0 [--update] | --measure [TABLES] [--yaml-mb MB] [--tree DIR]... [--idxcheck PATH]... [--runs N]" >&2
  exit 2
}
is_count() { [[ "$1" =~ ^[1-9][0-9]*$ ]]; }

mode=guard
tables="" yaml_mb=""
runs="${IDX_PERF_RUNS:-3}"
build_specs=()
while [ "$#" -gt 0 ]; do
  case "$1" in
    --update) mode=update ;;
    --measure)
      mode=measure
      if is_count "${2:-}"; then tables="$2"; shift; fi
      ;;
    --yaml-mb) is_count "${2:-}" || usage; yaml_mb="$2"; shift ;;
    --runs) is_count "${2:-}" || usage; runs="$2"; shift ;;
    --tree) [ -d "${2:-}" ] || { say "no directory '${2:-}'"; usage; }; build_specs+=("tree:$2"); shift ;;
    --idxcheck) [ -x "${2:-}" ] || { say "no binary '${2:-}'"; usage; }; build_specs+=("binary:$2"); shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) usage ;;
  esac
  shift
done
is_count "$runs" || { say "IDX_PERF_RUNS must be a positive number"; usage; }
if [ "$mode" = measure ]; then
  tables="${tables:-10000}" yaml_mb="${yaml_mb:-50}"
else
  # The budgets hold for one build at fixed sizes.
  if [ -n "$yaml_mb" ] || [ "${#build_specs[@]}" -gt 0 ]; then usage; fi
  tables="$guard_tables" yaml_mb="$guard_mb"
fi
started_all=$SECONDS

scripts/install-deps.sh valgrind

# ---- the builds ---------------------------------------------------------------
build_dir="${IDX_PERF_BUILD_DIR:-$root/build-perf}"
jobs="${IDX_JOBS:-$(nproc 2>/dev/null || echo 2)}"

# build_tree SOURCE BUILD: idxcheck and idxcheck-gate of SOURCE built in
# BUILD with the guard's flags; prints idxcheck's path.
build_tree() {
  local source="$1" build="$2"
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ \
    -DCMAKE_CXX_FLAGS_RELEASE="$release_flags" -DIDX_BUILD_TESTS=OFF -DIDX_WERROR=ON >/dev/null ||
    fail "configuring $source failed"
  cmake --build "$build" --target idxcheck idxcheck-gate -j"$jobs" >&2 || fail "building $source failed"
  [ -x "$build/src/idxcheck" ] || fail "no idxcheck binary at $build/src/idxcheck"
  echo "$build/src/idxcheck"
}

# compiler_of BINARY: the compiler's record (version and code options) in
# the debug information, one line per distinct record.
compiler_of() {
  readelf --debug-dump=info "$1" 2>/dev/null | sed -n 's/.*DW_AT_producer *: *\(([^)]*): *\)\{0,1\}//p' |
    grep -v '^GNU AS' | sort -u | paste -sd '|' || true
}

[ "${#build_specs[@]}" -gt 0 ] || build_specs=("tree:$root")
labels=() binaries=()
started=$SECONDS
for spec in "${build_specs[@]}"; do
  kind="${spec%%:*}" path="${spec#*:}"
  path="$(cd "$(dirname "$path")" && pwd)/$(basename "$path")"
  path="${path%/.}"
  if [ "$kind" = tree ]; then
    if [ "$path" = "$root" ]; then
      dir="$build_dir"
    else
      dir="$root/build-perf-trees/$(basename "$path")-$(printf '%s' "$path" | cksum | cut -d' ' -f1)"
    fi
    say "building $path (Release, $release_flags) in $dir"
    binary="$(build_tree "$path" "$dir")"
    binaries+=("$binary")
    labels+=("$path")
  else
    binaries+=("$path")
    labels+=("$path")
  fi
done
build_seconds=$((SECONDS - started))
compilers=()
for i in "${!binaries[@]}"; do
  [ -x "$(dirname "${binaries[i]}")/idxcheck-gate" ] || fail "no idxcheck-gate beside ${binaries[i]}"
  compilers+=("$(compiler_of "${binaries[i]}")")
  say "build $((i + 1)): ${binaries[i]}"
  say "  compiler: ${compilers[i]:-(no debug information)}"
done
versions() {
  local p
  for p in libc6 libstdc++6 libyaml-0-2 libssl3; do
    printf '%s %s ' "$p" "$(dpkg-query -W -f='${Version}' "$p:$(dpkg --print-architecture)" 2>/dev/null || echo '?')"
  done | sed 's/ $//'
}
libraries="$(versions)"
valgrind_version="$(valgrind --version)"

# ---- the server and the files ------------------------------------------------
# The benchmark's server options, client and tables (admin_sql, no_sync_args,
# add_tables).
# shellcheck source=scripts/bench/server.sh
source "$root/scripts/bench/server.sh"
# shellcheck source=scripts/bench/schema.sh
source "$root/scripts/bench/schema.sh"
export IDX_TEST_SERVER_ARGS="${IDX_TEST_SERVER_ARGS:-$(no_sync_args mariadb)}"
work="$(mktemp -d "${TMPDIR:-/tmp}/idx-perf.XXXXXX")"
server_dir=""
# shellcheck disable=SC2317 # run by the trap
cleanup() {
  if [ -n "$server_dir" ]; then scripts/test-server.sh stop "$server_dir" || true; fi
  rm -rf -- "$work"
}
trap cleanup EXIT
env_file="$(scripts/test-server.sh start --flavour mariadb)" || fail "the throwaway server did not start"
# shellcheck disable=SC1090
source "$env_file"
server_dir="$IDX_TEST_SERVER_DIR"
server_version="$IDX_TEST_VERSION"
client="$IDX_TEST_CLIENT" dir="$work"
admin_sql -e "CREATE DATABASE qan_fat CHARACTER SET utf8mb4" || fail "cannot create the schema"

mkdir -p "$work/decode" "$work/check" "$work/gate"
# Each build runs from a copy, by the same relative path whatever the
# folders: the program keeps its arguments, so the path's length changes the
# heap's layout, and malloc's work with it (0.05% of a count seen from that
# alone).
for b in "${!binaries[@]}"; do
  mkdir -p "$work/build$((b + 1))"
  cp "${binaries[b]}" "$(dirname "${binaries[b]}")/idxcheck-gate" "$work/build$((b + 1))/"
done
for d in decode check gate; do
  printf 'log:\n  handlers: console\n  level: info\n  file: idxcheck.log\ndsn: "%s:%s@tcp(%s:%s)/qan_fat"\n' \
    "$IDX_TEST_ADMIN_USER" "$IDX_TEST_ADMIN_PASSWORD" "$IDX_TEST_HOST" "$IDX_TEST_PORT" >"$work/$d/app.yml"
done
# Tables that are not live, four indexes each, as the export writes them (the
# benchmark's generator).
awk -v mb="$yaml_mb" -f scripts/bench/generated-index-yml.awk >"$work/decode/index.yml"
decode_bytes="$(wc -c <"$work/decode/index.yml")"

# ---- counting -----------------------------------------------------------------
runs_dir="$build_dir/perf-runs"
mkdir -p "$runs_dir"
rm -f "$runs_dir"/*.cg "$runs_dir"/*.log
readonly changed_line="[ t000001 ] 索引不相同:  user_id => code,user_id"
# What each count runs, in the build's folder, and with which arguments.
declare -A program_of=([decode]=idxcheck [check]=idxcheck [gate]=idxcheck-gate [gate-c]=idxcheck-gate)
declare -A options_of=([decode]="" [check]="" [gate]="" [gate-c]=--check-only)

# count NAME BUILD DIR: runs NAME's program of build BUILD (an index) under
# cachegrind in DIR, checks what it printed (decode: nothing; check: the
# changed index alone; the gate: in line) and prints the instruction count.
count() {
  local name="$1" b="$2" in_dir="$3" out status=0 reported options
  out="$runs_dir/$name-build$((b + 1))-run$run"
  read -r -a options <<<"${options_of[$name]}"
  (cd "$in_dir" && env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 LANG=C.UTF-8 \
    valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file="$out.cg" --log-file="$out.vg.log" \
    "../build$((b + 1))/${program_of[$name]}" "${options[@]}") </dev/null >"$out.out.log" 2>"$out.err.log" ||
    status=$?
  local what="${program_of[$name]} of build $((b + 1))"
  [ "$status" -eq 0 ] || fail "$name: $what ended with status $status (see $out.*)"
  # Report lines begin with "[ "; a slow statement's trace is no report line.
  reported="$(grep '^\[ ' "$out.out.log" || true)"
  case "$name" in
    decode | check)
      [ ! -s "$out.err.log" ] || fail "$name: $what logged: $(head -n 3 "$out.err.log")"
      if [ "$name" = decode ]; then
        [ -z "$reported" ] || fail "decode: $what reported: $(head -n 3 <<<"$reported")"
      else
        [ "$reported" = "$changed_line" ] || fail "check: $what reported $(wc -l <<<"$reported") lines, not the changed index alone: $(head -n 3 <<<"$reported")"
      fi
      ;;
    *)
      if [ "$(grep -c '^idxcheck-gate: ' "$out.out.log")" -ne 1 ] ||
        ! grep -q '^idxcheck-gate: in line: ' "$out.out.log"; then
        fail "$name: $what did not say in line: $(head -n 3 "$out.out.log" "$out.err.log")"
      fi
      ;;
  esac
  awk '/^summary:/ { print $2; found = 1 } END { exit !found }' "$out.cg" ||
    fail "$name: no count in $out.cg (see $out.vg.log)"
}

# measure NAME DIR: every build, run after run, interleaved; the counts go to
# counts[NAME,BUILD] (blank-separated, in run order).
declare -A counts=()
slow_runs=0
measure() {
  local name="$1" in_dir="$2" b run n
  for run in $(seq 1 "$runs"); do
    for b in "${!binaries[@]}"; do
      n="$(count "$name" "$b" "$work/$in_dir")"
      # A statement that took 200 ms or more prints its trace (some 15,000
      # instructions): such a run is marked.
      if grep -q 'SLOW SQL' "$runs_dir/$name-build$((b + 1))-run$run.out.log"; then n+="*" slow_runs=1; fi
      counts[$name,$b]+="$n "
    done
  done
}

started=$SECONDS
say "decode: $runs runs of each build on an index.yml of $decode_bytes bytes, no live tables"
measure decode decode
decode_seconds=$((SECONDS - started))

started=$SECONDS
say "filling qan_fat with $tables tables, four secondary indexes each"
add_tables 1 "$tables"
fill_seconds=$((SECONDS - started))
(cd "$work/check" && "${binaries[0]}" export) </dev/null >"$work/export.log" 2>&1 ||
  fail "the export failed: $(head -n 3 "$work/export.log")"
index_lines="$(grep -c '^    ' "$work/check/index.yml" || true)"
[ "$index_lines" -eq $((tables * 4)) ] || fail "the export holds $index_lines indexes, not $((tables * 4))"
# The gate runs over the export as it is: in line.
cp "$work/check/index.yml" "$work/gate/index.yml"
# One index of the first table changed: the check reports it alone.
sed -i '0,/^    idx_user: user_id$/s//    idx_user: code,user_id/' "$work/check/index.yml"
grep -qx '    idx_user: code,user_id' "$work/check/index.yml" || fail "the export's first idx_user is not 'user_id'"

started=$SECONDS
say "check: $runs runs of each build at $tables tables"
measure check check
check_seconds=$((SECONDS - started))

started=$SECONDS
say "gate: $runs runs of each build in each mode at $tables tables"
measure gate gate
measure gate-c gate
gate_seconds=$((SECONDS - started))

# ---- the counts -------------------------------------------------------------------
numbers() { tr -d '*' <<<"$1" | tr ' ' '\n' | sed '/^$/d' | sort -n; }
median() { numbers "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
spread() { numbers "$1" | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print hi - lo }'; }
percent() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%+.3f%%", (a - b) * 100 / b }'; }
part_per_million() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3g ppm", a * 1e6 / b }'; }

declare -A title=(
  [decode]="decoding a $yaml_mb MB index.yml ($decode_bytes bytes), no live tables, nothing reported"
  [check]="the check at $tables tables ($((tables * 4)) indexes), one index changed, one line reported"
  [gate]="idxcheck-gate at $tables tables, over the export: in line"
  [gate-c]="idxcheck-gate --check-only at $tables tables, over the export: in line"
)
declare -A key=([decode]="decode-$yaml_mb-mb" [check]="check-$tables-tables" [gate]="gate-$tables-tables"
  [gate-c]="gate-check-only-$tables-tables")
names=(decode check gate gate-c)

echo
echo "Instructions of the measured process (valgrind cachegrind, Ir), median of $runs runs"
for name in "${names[@]}"; do
  echo
  echo "${title[$name]}:"
  for b in "${!binaries[@]}"; do
    m="$(median "${counts[$name,$b]}")" s="$(spread "${counts[$name,$b]}")"
    against=""
    if [ "$b" -gt 0 ]; then against="  $(percent "$m" "$(median "${counts[$name,0]}")") against build 1"; fi
    printf '  build %d  %s  %s%s\n' "$((b + 1))" "$m" "${key[$name]}" "$against"
    printf '           runs: %s(spread %s, %s)\n' "${counts[$name,$b]}" "$s" "$(part_per_million "$s" "$m")"
  done
done
[ "$slow_runs" -eq 0 ] || echo "(*: the run printed the trace of a statement that took 200 ms or more)"
echo
for b in "${!binaries[@]}"; do echo "build $((b + 1)): ${labels[b]}"; done
echo "server: $server_version; $valgrind_version"
echo "times: build ${build_seconds} s, decode ${decode_seconds} s, tables ${fill_seconds} s, check ${check_seconds} s, gate ${gate_seconds} s, all $((SECONDS - started_all)) s"

[ "$mode" != measure ] || exit 0

# ---- the budgets -------------------------------------------------------------------
build_line="CMAKE_BUILD_TYPE=Release CMAKE_CXX_FLAGS_RELEASE=$release_flags"
if [ "$mode" = update ]; then
  mkdir -p "$(dirname "$budgets_file")"
  cat >"$budgets_file" <<EOF
# Instruction counts that scripts/perf-guard.sh holds idxcheck and
# idxcheck-gate to: valgrind's cachegrind, the measured process alone, the
# median of its runs. A count more than $limit_percent% over its budget fails the guard.
# Taken anew with scripts/perf-guard.sh --update after a deliberate change
# (the commit says why); "compiler" and "build" must match the build
# measured, the rest is shown where it differs.
compiler ${compilers[0]}
build $build_line
libraries $libraries
valgrind $valgrind_version
server $server_version
EOF
  for name in "${names[@]}"; do echo "${key[$name]} $(median "${counts[$name,0]}")" >>"$budgets_file"; done
  say "budgets written to ${budgets_file#"$root"/}"
  exit 0
fi

[ -r "$budgets_file" ] || fail "no budgets in $budgets_file (scripts/perf-guard.sh --update writes them)"
recorded() { sed -n "s/^$1 //p" "$budgets_file"; }
echo
mismatch=0
for field in compiler build; do
  if [ "$field" = compiler ]; then now="${compilers[0]}"; else now="$build_line"; fi
  if [ "$(recorded "$field")" != "$now" ]; then
    say "the budgets were taken with $field '$(recorded "$field")', this build has '$now'"
    mismatch=1
  fi
done
[ "$mismatch" -eq 0 ] || fail "the counts of another build are not comparable: take the budgets anew (--update) on a machine like CI's"
for field in libraries valgrind server; do
  case "$field" in libraries) now="$libraries" ;; valgrind) now="$valgrind_version" ;; server) now="$server_version" ;; esac
  [ "$(recorded "$field")" = "$now" ] || echo "note: the budgets were taken with $field '$(recorded "$field")', now '$now'"
done

over=() hints=() passed=0
for name in "${names[@]}"; do
  budget="$(recorded "${key[$name]}")"
  is_count "$budget" || fail "no budget '${key[$name]}' in ${budgets_file#"$root"/}"
  m="$(median "${counts[$name,0]}")"
  change="$(percent "$m" "$budget")"
  verdict="$(awk -v a="$m" -v b="$budget" -v l="$limit_percent" 'BEGIN { print (a > b * (1 + l / 100)) ? "OVER" : "ok" }')"
  printf '%-28s %12s against the budget %12s  %s  (limit +%d%%)  %s\n' "${key[$name]}" "$m" "$budget" "$change" \
    "$limit_percent" "$verdict"
  if [ "$verdict" = OVER ]; then
    over+=("${key[$name]} $change")
    hints+=("cg_annotate ${runs_dir#"$root"/}/$name-build1-run1.cg")
  else
    passed=$((passed + 1))
  fi
done
if [ "${#over[@]}" -gt 0 ]; then
  joined="$(printf '%s, ' "${over[@]}")"
  say "over budget by more than $limit_percent%: ${joined%, }"
  say "where the instructions went: $(printf '%s; ' "${hints[@]}" | sed 's/; $//')"
fi
echo "perf-guard: $passed passed, ${#over[@]} failed"
[ "${#over[@]}" -eq 0 ] || exit 3
