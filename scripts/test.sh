#!/usr/bin/env bash
# Builds idxcheck with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# every test: unit tests, the fake-server tests and the integration tests
# against a throwaway MariaDB that this script starts and stops.
set -euo pipefail
# UTF-8 whatever the caller's environment holds (Wine maps non-ASCII file
# names through the locale).
export LC_ALL=C.UTF-8 LANG=C.UTF-8
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

scripts/install-deps.sh

build="$(scripts/build-sanitized.sh | tail -n 1)"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

if [ -x scripts/test-server.sh ]; then
  if env_file="$(scripts/test-server.sh start)"; then
    # shellcheck disable=SC1090
    source "$env_file"
    trap 'scripts/test-server.sh stop "$IDX_TEST_SERVER_DIR" || true' EXIT
  elif [ "${CI:-}" = "true" ]; then
    echo "test: the throwaway MariaDB did not start" >&2
    exit 1
  else
    echo "test: the throwaway MariaDB did not start; integration tests will be skipped" >&2
  fi
fi

(cd "$build" && ctest --output-on-failure -j"$(nproc)")
