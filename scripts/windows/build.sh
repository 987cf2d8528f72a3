#!/usr/bin/env bash
# The Windows build: cross-compiles idxcheck.exe and the test executables for
# x86_64 with MinGW-w64 and runs the tests under Wine through ctest.
#
# Usage: scripts/windows/build.sh [--no-test] [--force-deps] [--offline] [-- CTEST-ARGS...]
#   --no-test     build only
#   --force-deps  rebuild the library prefix (see build-deps.sh)
#   --offline     do not refresh the package lists of build-deps.sh
#   CTEST-ARGS    passed on to ctest (e.g. -R windows -V)
# Environment:
#   IDX_WIN_BUILD_DIR       build directory (default: build-win in the checkout)
#   IDX_WIN_BUILD_TYPE      CMake build type (default: Release)
#   IDX_WIN_EXCLUDE_LABELS  ctest label regex of the test folders neither built
#                           nor run here (default: integration); "" for none
#   IDX_WIN_CACHE           where build-deps.sh keeps its prefix and downloads
#   IDX_WIN_JOBS            parallel jobs (default: 2)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"

run_tests=1
deps_args=()
ctest_args=()
while [ "$#" -gt 0 ]; do
  case "$1" in
    --no-test) run_tests=0 ;;
    --force-deps) deps_args+=(--force) ;;
    --offline) deps_args+=(--offline) ;;
    --) shift; ctest_args=("$@"); break ;;
    *) echo "build: unknown argument: $1" >&2; exit 2 ;;
  esac
  shift
done
# The integration tests start idxcheck with a POSIX process runner and need
# the throwaway MariaDB of scripts/test.sh: left out here for now.
exclude="${IDX_WIN_EXCLUDE_LABELS-integration}"

build="${IDX_WIN_BUILD_DIR:-$root/build-win}"
jobs="${IDX_WIN_JOBS:-2}"

prefix="$(scripts/windows/build-deps.sh "${deps_args[@]}" | tail -n1)"

# A changed toolchain file takes effect only in a fresh CMake cache.
toolchain_id="$(sha256sum <cmake/mingw-w64-x86_64.cmake | cut -c1-16)"
if [ -f "$build/CMakeCache.txt" ] && [ "$(cat "$build/.idx-toolchain" 2>/dev/null)" != "$toolchain_id" ]; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
mkdir -p "$build"
echo "$toolchain_id" >"$build/.idx-toolchain"
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DIDX_WIN_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE="${IDX_WIN_BUILD_TYPE:-Release}" \
  -DIDX_SANITIZE=OFF

# idxcheck.exe and the test executables of every test folder not excluded.
test_names() { (cd "$build" && ctest -N "$@" | sed -n 's/^ *Test *#[0-9]*: *//p'); }
targets=(idxcheck)
if [ -n "$exclude" ]; then
  mapfile -t excluded < <(test_names -L "$exclude")
else
  excluded=()
fi
while read -r name; do
  [ -n "$name" ] || continue
  case " ${excluded[*]} " in *" $name "*) continue ;; esac
  targets+=("test_$name")
done < <(test_names)
[ "${#excluded[@]}" -eq 0 ] || echo "build: left out on Windows: ${excluded[*]}"
cmake --build "$build" -j"$jobs" --target "${targets[@]}"
echo "build: $(du -h "$build/src/idxcheck.exe" | cut -f1) $build/src/idxcheck.exe"

[ "$run_tests" = 1 ] || exit 0

# --- Tests under Wine ---------------------------------------------------------
wine64="$(command -v wine64 || echo /usr/lib/wine/wine64)"
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver64)"
[ -x "$wine64" ] && [ -x "$wineserver" ] || { echo "build: wine64 not found" >&2; exit 1; }

# A throwaway Wine prefix per run (it is large and quick to make).
WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/idxcheck-wine.XXXXXX")"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The host's trust settings would otherwise leak into OpenSSL inside the .exe.
unset SSL_CERT_FILE SSL_CERT_DIR
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

# Start the wineserver and the prefix before ctest: whoever starts Wine first
# hands its output pipe on to the wineserver and its helper processes, and
# ctest would wait for them.
"$wineserver" -p >/dev/null 2>&1 </dev/null
"$wine64" wineboot >/dev/null 2>&1 </dev/null
# Without a display, consoles (AllocConsole) need Wine's null graphics
# driver; it takes effect when Wine starts again.
"$wine64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 </dev/null
"$wineserver" -k >/dev/null 2>&1 </dev/null || true
"$wineserver" -w >/dev/null 2>&1 </dev/null || true
"$wineserver" -p >/dev/null 2>&1 </dev/null
"$wine64" wineboot >/dev/null 2>&1 </dev/null

selection=()
[ -z "$exclude" ] || selection=(-LE "$exclude")
(cd "$build" && ctest --output-on-failure -j"$jobs" "${selection[@]}" "${ctest_args[@]}")
