#!/usr/bin/env bash
# The Windows build: cross-compiles idxcheck.exe, idxcheck-gate.exe and the
# test executables for x86_64 with MinGW-w64, runs the tests under Wine
# through ctest and, when a throwaway MariaDB is at hand, the end-to-end
# comparison with the Linux build (scripts/windows/e2e.sh), of both programs.
#
# Usage: scripts/windows/build.sh [--no-test] [--no-e2e] [--force-deps] [--offline] [-- CTEST-ARGS...]
#   --no-test     build idxcheck.exe and idxcheck-gate.exe only (no tests)
#   --no-e2e      no end-to-end comparison, even with a MariaDB at hand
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
#   IDX_TEST_SERVER_DIR...  the variables of the env file that
#                           `scripts/test-server.sh start` prints: when they are
#                           set, the end-to-end comparison runs (under CI=true
#                           it must run)
#   IDX_LINUX_IDXCHECK      the Linux idxcheck to compare with, the
#                           idxcheck-gate beside it (default: built in
#                           ${IDX_TEST_BUILD_DIR:-build-asan}, the build of
#                           scripts/test.sh)
set -euo pipefail
# UTF-8 whatever the caller's environment holds (Wine maps non-ASCII file
# names through the locale).
export LC_ALL=C.UTF-8 LANG=C.UTF-8
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"

run_tests=1
run_e2e=1
deps_args=()
ctest_args=()
while [ "$#" -gt 0 ]; do
  case "$1" in
    --no-test) run_tests=0 ;;
    --no-e2e) run_e2e=0 ;;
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

# Compiled objects are kept beside the libraries (ccache, with paths taken
# relative to the checkout): a fresh clone compiles in seconds. ccache leaves
# the path maps of the top CMakeLists.txt out of its keys, though they change
# the objects (source locations): a changed CMakeLists.txt or toolchain file
# starts a new namespace.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_DIR="${IDX_WIN_CACHE:-$HOME/.cache/idxcheck-win}/ccache"
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-1G}"
  CCACHE_NAMESPACE="idxcheck-$(cat CMakeLists.txt cmake/mingw-w64-x86_64.cmake | sha256sum | cut -c1-16)"
  export CCACHE_NAMESPACE
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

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
  -DIDX_SANITIZE=OFF -DIDX_WERROR=ON "${launcher[@]}"

# The programs and, unless --no-test, the test executables of every test
# folder not excluded (tests/CMakeLists.txt lists them with their labels).
programs=(idxcheck idxcheck-gate)
targets=("${programs[@]}")
excluded=()
if [ "$run_tests" = 1 ]; then
  while read -r target label; do
    if [ -n "$exclude" ] && [[ "$label" =~ $exclude ]]; then
      excluded+=("$target")
    else
      targets+=("$target")
    fi
  done <"$build/tests/test-targets.txt"
  [ "${#excluded[@]}" -eq 0 ] || echo "build: left out on Windows: ${excluded[*]}"
fi
# What each program passed, once it did: "SHA-256 what-ran" in
# idxcheck.exe.tested and idxcheck-gate.exe.tested (scripts/package.sh ships
# only the .exe files named there). Gone as soon as anything is built again.
exe="$build/src/idxcheck.exe"
for program in "${programs[@]}"; do rm -f "$build/src/$program.exe.tested"; done
passed() {
  local program
  for program in "${programs[@]}"; do
    echo "$(sha256sum <"$build/src/$program.exe" | cut -d' ' -f1) $*" >"$build/src/$program.exe.tested"
  done
}

cmake --build "$build" -j"$jobs" --target "${targets[@]}"
for program in "${programs[@]}"; do
  echo "build: $(du -h "$build/src/$program.exe" | cut -f1) $build/src/$program.exe"
done

[ "$run_tests" = 1 ] || exit 0

# --- Tests under Wine ---------------------------------------------------------
# shellcheck source=scripts/windows/wine.sh
source "$root/scripts/windows/wine.sh"
trap wine_stop EXIT
wine_start

# Each case runs in its own process under Wine; the folders left out are
# not built, and their place-holders (TARGET_NOT_BUILT) are not run.
selection=()
[ -z "$exclude" ] || selection=(-LE "$exclude")
if [ "${#excluded[@]}" -gt 0 ]; then
  selection+=(-E "^($(IFS='|'; echo "${excluded[*]}"))_NOT_BUILT\$")
fi
status=0
(cd "$build" && ctest --output-on-failure -j"$jobs" "${selection[@]}" "${ctest_args[@]}") || status=$?
scripts/test-summary.sh "$build"
[ "$status" -eq 0 ] || exit "$status"
# Only a run of every case counts (no CTEST-ARGS, which may select some).
[ "${#ctest_args[@]}" -gt 0 ] || passed "the unit tests under Wine"

# --- End to end against the Linux build -----------------------------------------
[ "$run_e2e" = 1 ] || exit 0
if [ -z "${IDX_TEST_SERVER_DIR:-}" ] || [ -z "${IDX_TEST_PORT:-}" ]; then
  if [ "${CI:-}" = "true" ]; then
    echo "build: no MariaDB for the end-to-end comparison (source the env file of scripts/test-server.sh start)" >&2
    exit 1
  fi
  echo "build: no MariaDB at hand (env file of scripts/test-server.sh start): end-to-end comparison skipped" >&2
  exit 0
fi
linux_idxcheck="${IDX_LINUX_IDXCHECK:-}"
if [ -z "$linux_idxcheck" ]; then
  linux_idxcheck="$(scripts/build-sanitized.sh idxcheck idxcheck-gate | tail -n 1)/src/idxcheck"
fi
scripts/windows/e2e.sh "$linux_idxcheck" "$exe"
[ "${#ctest_args[@]}" -gt 0 ] || passed "the unit tests under Wine and the end-to-end comparison"
