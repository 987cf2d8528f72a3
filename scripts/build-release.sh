#!/usr/bin/env bash
# Builds a release idxcheck and idxcheck-gate beside it (no tests) in
# BUILD_DIR (default build-release) and prints idxcheck's path as the last
# line of standard output.
#
#   scripts/build-release.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

build="${1:-$root/build-release}"
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DIDX_BUILD_TESTS=OFF >/dev/null
fi
jobs="${IDX_JOBS:-$(nproc 2>/dev/null || echo 2)}"
[ "$jobs" -le 4 ] || jobs=4
cmake --build "$build" --target idxcheck --target idxcheck-gate -j"$jobs" >&2
binary="$build/src/idxcheck"
[ -x "$binary" ] || { echo "build-release: no idxcheck binary at $binary" >&2; exit 1; }
echo "$binary"
