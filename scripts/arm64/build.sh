#!/usr/bin/env bash
# The arm64 build: cross-compiles idxcheck, idxcheck-gate and the test
# executables for arm64
# (aarch64) with Debian's cross compiler and the flags of the Debian package
# (release, with dpkg-buildflags' hardening), against the arm64 packages of
# the libraries installed beside the native ones, then runs the tests under
# qemu-user: the unit and fake-server tests, then the integration tests
# against a throwaway MariaDB 10.11 of this machine on loopback (the one whose
# IDX_TEST_* variables are set, else one started and stopped here).
#
# Usage: scripts/arm64/build.sh [--no-test] [-- CTEST-ARGS...]
#   --no-test   build the programs alone, and the package's compressed documents (no tests)
#   CTEST-ARGS  passed on to both ctest runs (e.g. -R '^connection\.' -V)
# Environment:
#   IDX_ARM64_BUILD_DIR  build directory (default: build-arm64 in the checkout)
#   IDX_JOBS             parallel jobs (default: every core)
#
# Once every test passed (no CTEST-ARGS), it notes each binary's SHA-256 and
# what ran in build-arm64/src/idxcheck.tested and idxcheck-gate.tested;
# scripts/package.sh --check packs only those binaries. The last line on
# standard output is the build directory.
set -euo pipefail
export LC_ALL=C.UTF-8 LANG=C.UTF-8
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"

run_tests=1
ctest_args=()
while [ "$#" -gt 0 ]; do
  case "$1" in
    --no-test) run_tests=0 ;;
    --) shift; ctest_args=("$@"); break ;;
    *) echo "arm64: unknown argument: $1" >&2; exit 2 ;;
  esac
  shift
done
say() { echo "arm64: $*" >&2; }

# The cross compiler, qemu-user, and the arm64 packages of the libraries (they
# bring libc6:arm64, whose loader and libc the tests run on); dpkg-dev for
# dpkg-buildflags.
scripts/install-deps.sh crossbuild-essential-arm64 qemu-user-static dpkg-dev \
  libssl-dev:arm64 libyaml-dev:arm64 libhowardhinnant-date-dev:arm64 libgtest-dev:arm64

build="${IDX_ARM64_BUILD_DIR:-$root/build-arm64}"
jobs="${IDX_JOBS:-$(nproc)}"
toolchain="$root/cmake/aarch64-linux-gnu.cmake"

# A changed toolchain file takes effect only in a fresh CMake cache.
toolchain_id="$(sha256sum <"$toolchain" | cut -c1-16)"
if [ -f "$build/CMakeCache.txt" ] && [ "$(cat "$build/.idx-toolchain" 2>/dev/null)" != "$toolchain_id" ]; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
mkdir -p "$build"
echo "$toolchain_id" >"$build/.idx-toolchain"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DIDX_DEB_BUILDFLAGS=ON -DIDX_SANITIZE=OFF -DIDX_WERROR=ON >&2

programs=(idxcheck idxcheck-gate)
# The programs and what their package holds beside them, or everything.
targets=("${programs[@]}" idx_compressed_docs)
[ "$run_tests" = 0 ] || targets=(all)
cmake --build "$build" -j"$jobs" --target "${targets[@]}" >&2
for program in "${programs[@]}"; do
  say "$(file -b "$build/src/$program" | cut -d, -f1-2): $build/src/$program"
done
if [ "$run_tests" = 0 ]; then
  echo "$build"
  exit 0
fi

# --- Tests under qemu-user ------------------------------------------------------
# The notices of what passed go as soon as the binaries are to be tested anew.
for program in "${programs[@]}"; do rm -f "$build/src/$program.tested"; done
status=0
say "--- unit and fake-server tests under qemu-user"
(cd "$build" && ctest --output-on-failure -j"$jobs" -LE integration "${ctest_args[@]}") || status=$?
scripts/test-summary.sh "$build" || status=1
[ "$status" -eq 0 ] || exit "$status"

server_dir=""
# shellcheck disable=SC2317 # run by the trap
stop_server() { [ -z "$server_dir" ] || scripts/test-server.sh stop "$server_dir" || true; }
trap stop_server EXIT
# A server whose variables are set but whose directory is gone was stopped:
# one of its own then.
if [ -z "${IDX_TEST_SERVER_DIR:-}" ] || [ -z "${IDX_TEST_PORT:-}" ] || [ ! -d "$IDX_TEST_SERVER_DIR" ]; then
  env_file="$(scripts/test-server.sh start --flavour mariadb)"
  server_dir="$(dirname "$env_file")"
  # shellcheck disable=SC1090
  source "$env_file"
fi
say "--- integration tests under qemu-user against ${IDX_TEST_FLAVOUR:-} at ${IDX_TEST_HOST:-}:$IDX_TEST_PORT"
(cd "$build" && ctest --output-on-failure -L integration "${ctest_args[@]}") || status=$?
scripts/test-summary.sh "$build" || status=1
stop_server
server_dir=""
[ "$status" -eq 0 ] || exit "$status"

# Only a run of every case counts (no CTEST-ARGS, which may select some).
if [ "${#ctest_args[@]}" -eq 0 ]; then
  for program in "${programs[@]}"; do
    echo "$(sha256sum <"$build/src/$program" | cut -d' ' -f1) the unit, fake-server and integration tests under qemu-user (${IDX_TEST_FLAVOUR:-} ${IDX_TEST_VERSION:-})" \
      >"$build/src/$program.tested"
  done
fi
echo "$build"
