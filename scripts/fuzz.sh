#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (clang 16, AddressSanitizer and
# UndefinedBehaviorSanitizer, in build-fuzz/) and runs each for SECONDS
# (default 60), as many at once as IDX_JOBS says (default: the cores), the
# build on as many cores, starting from its seeds
# in fuzz/corpus/<target>. New inputs gather in build-fuzz/corpus/<target>;
# an input that breaks a check or a sanitizer is saved as
# build-fuzz/findings/<target>-crash-... and the script ends with status 1
# after the other targets ran. Replay one: build-fuzz/fuzz/fuzz_<target> FILE
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     targets: dsn, framing, ... (all)
#   IDX_FUZZ_RUNS=N scripts/fuzz.sh 3600 dsn  stop after N executions (or
#                                             SECONDS, whichever comes first)
#   IDX_FUZZ_BUILD_DIR=...                    another build directory
#   IDX_JOBS=N                                at most N cores, build and runs
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

seconds="${1:-60}"
shift || true
case "$seconds" in
  ''|*[!0-9]*) echo "fuzz: SECONDS must be a whole number, not '$seconds'" >&2; exit 2 ;;
esac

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

export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-/usr/lib/llvm-16/bin/llvm-symbolizer}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
mkdir -p "$build/findings"

# One target: its log in build-fuzz/fuzz-<target>.log, its summary line in
# build-fuzz/fuzz-<target>.summary; status 1 on a finding.
run_target() {
  local t="$1" binary="$build/fuzz/fuzz_$1" work="$build/corpus/$1" log="$build/fuzz-$1.log"
  local max_len=4096 started=$SECONDS outcome status=0
  [ "$t" = export ] && max_len=16384   # names past 1,024 characters, several of them
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len"
              -print_final_stats=1 -artifact_prefix="$build/findings/$t-")
  [ -n "${IDX_FUZZ_RUNS:-}" ] && args+=(-runs="$IDX_FUZZ_RUNS")
  mkdir -p "$work"
  if "$binary" "${args[@]}" "$work" "fuzz/corpus/$t" >"$log" 2>&1; then
    outcome="no finding"
  else
    outcome="FINDING (see $log and $build/findings/)"
    status=1
  fi
  local runs rate
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n1)"
  echo "fuzz: $t: ${runs:-?} executions in $((SECONDS - started)) s (${rate:-?}/s), corpus $(find "$work" -type f | wc -l) inputs: $outcome" \
    >"$build/fuzz-$t.summary"
  return "$status"
}

# As many targets at once as the cores allowed.
for t in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/fuzz_$t" ]; then echo "fuzz: no target '$t'" >&2; exit 2; fi
  rm -f "$build/fuzz-$t.summary"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$t" &
done
wait || true

failed=()
for t in "${targets[@]}"; do
  cat "$build/fuzz-$t.summary"
  if ! grep -q ': no finding$' "$build/fuzz-$t.summary"; then
    failed+=("$t")
    grep -m1 -A30 -E '^(fuzz check failed|==[0-9]+==ERROR)' "$build/fuzz-$t.log" >&2 || tail -n 30 "$build/fuzz-$t.log" >&2
  fi
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz: findings in: ${failed[*]}" >&2
  exit 1
fi
