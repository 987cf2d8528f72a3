#!/usr/bin/env bash
# Builds the sanitized build that the tests use (AddressSanitizer and
# UndefinedBehaviorSanitizer, warnings as errors) in ${IDX_TEST_BUILD_DIR}
# (default build-asan): the given targets, or all. Prints the build
# directory as the last line of standard output.
#
#   scripts/build-sanitized.sh [TARGET...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

build="${IDX_TEST_BUILD_DIR:-$root/build-asan}"
# Ninja for a new build directory; an existing one keeps its generator.
generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DIDX_SANITIZE=ON -DIDX_WERROR=ON >&2
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" -j"${IDX_JOBS:-$(nproc)}" "${targets[@]}" >&2
echo "$build"
