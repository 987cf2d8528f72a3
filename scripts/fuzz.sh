#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (clang 16, AddressSanitizer and
# UndefinedBehaviorSanitizer, in build-fuzz/) and runs them, as many at once
# as IDX_JOBS says (default: the cores), the build on as many cores.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]   targets: dsn, framing, ... (all)
#       each target for SECONDS (default 60), from its seeds in
#       fuzz/corpus/<target> and the inputs that earlier runs gathered in
#       build-fuzz/corpus/<target>, where new ones go too. Bounded by time,
#       so a rerun with the same seed is not the same run input for input.
#   scripts/fuzz.sh ci [TARGET...]
#       the CI campaign: each target from its seeds alone (a fresh
#       build-fuzz/ci-corpus/<target>) for a fixed number of executions, its
#       own (below: about 15 s each), with no time bound but a safety limit
#       of 300 s. The same commit and seed try the same inputs on any
#       machine, loaded or not: the run is repeatable.
#   IDX_FUZZ_SEED=N     libFuzzer's -seed for every target; by default each
#                       target's own, from the commit and its name
#   IDX_FUZZ_RUNS=N     stop each target after N executions (with SECONDS:
#                       or SECONDS, whichever comes first; with ci: in place
#                       of the target's own count)
#   IDX_FUZZ_BUILD_DIR=...  another build directory
#   IDX_JOBS=N              at most N cores, build and runs
#
# Each target prints one line: its seed, executions, time, corpus and
# outcome, then the command that reruns it. An input that breaks a check or
# a sanitizer is saved as build-fuzz/findings/<target>-crash-... (also
# -leak-, -timeout-, -oom-); its path, the command that replays it and its
# bytes in base64 are printed, and the script ends with status 1 after the
# other targets ran. Address randomization is turned off for the runs
# (setarch -R) where the machine allows it: libFuzzer learns from compared
# values, and addresses among them would make two runs differ.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

mode="time"
seconds="${1:-60}"
shift || true
if [ "$seconds" = ci ]; then
  mode=ci
  seconds=300  # the safety limit; the campaign is bounded by executions
fi
case "$seconds" in
  ''|*[!0-9]*) echo "fuzz: SECONDS must be a whole number or 'ci', not '$seconds'" >&2; exit 2 ;;
esac
for v in IDX_FUZZ_SEED IDX_FUZZ_RUNS; do
  case "${!v:-1}" in
    0|*[!0-9]*) echo "fuzz: $v must be a whole number above 0, not '${!v}'" >&2; exit 2 ;;
  esac
done

# The CI campaign's executions per target: about 15 s each on a machine
# shared with other work (measured with three targets at once).
declare -A ci_runs=(
  [auth_engine]=150000 [auth_more_data]=5000000 [auth_switch]=4000000 [column_definition]=1200000
  [dsn]=350000 [export]=75000 [framing]=800000 [generic_packets]=120000 [greeting]=700000
  [result_reader]=180000 [text_row]=1600000 [yaml_config]=280000 [yaml_index]=300000
)

# llvm-16 brings llvm-symbolizer: stack traces of findings with names and lines.
scripts/install-deps.sh clang-16 libclang-rt-16-dev llvm-16

build="${IDX_FUZZ_BUILD_DIR:-$root/build-fuzz}"
jobs="${IDX_JOBS:-$(nproc)}"
case "$jobs" in
  ''|0|*[!0-9]*) echo "fuzz: IDX_JOBS must be a whole number above 0, not '$jobs'" >&2; exit 2 ;;
esac
# Ninja for a new build directory; an existing one keeps its generator.
generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER=clang++-16 -DIDX_FUZZ=ON -DIDX_BUILD_TESTS=OFF -DIDX_WERROR=ON \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" >/dev/null
cmake --build "$build" --target fuzz -j"$jobs"

targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  for f in "$build"/fuzz/fuzz_*; do
    name="$(basename "$f")"
    [ -x "$f" ] && [ "$name" != fuzz_make_seeds ] && targets+=("${name#fuzz_}")
  done
fi
for t in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/fuzz_$t" ]; then echo "fuzz: no target '$t'" >&2; exit 2; fi
  if [ "$mode" = ci ] && [ -z "${IDX_FUZZ_RUNS:-}" ] && [ -z "${ci_runs[$t]:-}" ]; then
    echo "fuzz: target '$t' has no executions for the CI campaign (ci_runs in $0)" >&2
    exit 2
  fi
done

export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-/usr/lib/llvm-16/bin/llvm-symbolizer}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
mkdir -p "$build/findings"

# The commit the seeds come from; a tree outside git has the same ones.
commit="$(git rev-parse HEAD 2>/dev/null || echo unknown)"
norandom=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  norandom=(setarch "$(uname -m)" -R)
else
  echo "fuzz: address randomization cannot be turned off here: a rerun may try other inputs" >&2
fi
if [ "$mode" = ci ]; then
  echo "fuzz: the CI campaign at commit $commit: each target from its seeds, for its own number of executions"
else
  echo "fuzz: commit $commit: each target for $seconds s${IDX_FUZZ_RUNS:+ or $IDX_FUZZ_RUNS executions}"
fi

# A path as the printed commands use it: from the project root when inside.
shown() { local p="$1"; echo "${p#"$root"/}"; }

# A target's seed: IDX_FUZZ_SEED, or 1 to 2^31 - 1 from the commit and the name.
seed_of() {
  if [ -n "${IDX_FUZZ_SEED:-}" ]; then echo "$IDX_FUZZ_SEED"; return; fi
  local hash
  hash="$(printf '%s %s' "$commit" "$1" | sha256sum | cut -c1-8)"
  echo $((16#$hash % 2147483647 + 1))
}

# One target: its log in build-fuzz/fuzz-<target>.log, its lines for the
# summary in build-fuzz/fuzz-<target>.summary (the first ends in "no
# finding" or "FINDING"); status 1 on a finding.
run_target() {
  local t="$1" binary="$build/fuzz/fuzz_$1" log="$build/fuzz-$1.log" summary="$build/fuzz-$1.summary"
  local max_len=4096 started=$SECONDS outcome status=0 seed runs="${IDX_FUZZ_RUNS:-}" work rerun
  seed="$(seed_of "$t")"
  [ "$t" = export ] && max_len=16384   # names past 1,024 characters, several of them
  if [ "$mode" = ci ]; then
    runs="${runs:-${ci_runs[$t]}}"
    work="$build/ci-corpus/$t"
    rm -rf -- "$work"
    rerun="IDX_FUZZ_SEED=$seed${IDX_FUZZ_RUNS:+ IDX_FUZZ_RUNS=$IDX_FUZZ_RUNS} scripts/fuzz.sh ci $t"
  else
    work="$build/corpus/$t"
    rerun="IDX_FUZZ_SEED=$seed${IDX_FUZZ_RUNS:+ IDX_FUZZ_RUNS=$IDX_FUZZ_RUNS} scripts/fuzz.sh $seconds $t (bounded by time: not input for input)"
  fi
  local args=(-seed="$seed" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len"
              -reload=0 -print_final_stats=1 -artifact_prefix="$build/findings/$t-")
  [ -n "$runs" ] && args+=(-runs="$runs")
  mkdir -p "$work"
  if "${norandom[@]}" "$binary" "${args[@]}" "$work" "fuzz/corpus/$t" >"$log" 2>&1; then
    outcome="no finding"
  else
    outcome="FINDING (see $(shown "$log"))"
    status=1
  fi
  local executed rate
  executed="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n1)"
  {
    echo "fuzz: $t: seed $seed, ${executed:-?} executions in $((SECONDS - started)) s (${rate:-?}/s), corpus $(find "$work" -type f | wc -l) inputs: $outcome"
    if [ "$mode" = ci ] && [ "$status" -eq 0 ] && [ "${executed:-0}" != "$runs" ]; then
      echo "fuzz: $t: stopped by the $seconds s limit short of its $runs executions: not the whole campaign"
    fi
    echo "fuzz: $t: rerun: $rerun"
    local found
    sed -n 's/^.*Test unit written to //p' "$log" | while IFS= read -r found; do
      [ -f "$found" ] || continue
      echo "fuzz: $t: finding saved as $(shown "$found"); replay: $(shown "$binary") $(shown "$found")"
      if [ "$(stat -c %s "$found")" -le 65536 ]; then
        echo "fuzz: $t: the finding in base64 (base64 -d >FILE): $(base64 -w0 "$found")"
      fi
    done
  } >"$summary"
  return "$status"
}

# As many targets at once as the cores allowed.
for t in "${targets[@]}"; do
  rm -f "$build/fuzz-$t.summary"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$t" &
done
wait || true

failed=()
for t in "${targets[@]}"; do
  cat "$build/fuzz-$t.summary"
  if ! head -n1 "$build/fuzz-$t.summary" | grep -q ': no finding$'; then
    failed+=("$t")
    grep -m1 -A30 -E '^(fuzz check failed|==[0-9]+==ERROR)' "$build/fuzz-$t.log" >&2 || tail -n 30 "$build/fuzz-$t.log" >&2
  fi
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz: findings in: ${failed[*]}" >&2
  exit 1
fi
