#!/usr/bin/env bash
# Builds idxcheck with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# every test: the unit tests and the fake-server tests once, then the
# integration tests against a throwaway server of each flavour in turn
# (scripts/test-server.sh: mariadb, mariadb-11, mysql), each started and
# stopped here.
#
# The Debian roots of mariadb-11 and mysql are made once per machine
# (scripts/server-root.sh, a few minutes each); on a machine that lacks them
# they are made in the background while the build runs. Under CI=true a
# flavour that cannot start is a failure; otherwise it is skipped with its
# reason, repeated at the end.
#
# Environment: IDX_TEST_FLAVOURS (the flavours to run, blank-separated;
# default all three).
set -euo pipefail
# UTF-8 whatever the caller's environment holds (Wine maps non-ASCII file
# names through the locale).
export LC_ALL=C.UTF-8 LANG=C.UTF-8
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

say() { echo "test: $*" >&2; }

# debootstrap makes the Debian roots, which only root can; installed here,
# not by each root's maker, so that two makers do not run apt at once.
if [ "$(id -u)" -eq 0 ]; then scripts/install-deps.sh debootstrap; else scripts/install-deps.sh; fi

read -r -a flavours <<<"${IDX_TEST_FLAVOURS:-mariadb mariadb-11 mysql}"

# The roots, made beside the build (network and package unpacking more than
# compiling). Each job's output goes to its own log, shown when it fails.
logs="$(mktemp -d "${TMPDIR:-/tmp}/idx-test.XXXXXX")"
declare -A root_job=()
for flavour in "${flavours[@]}"; do
  [ "$flavour" != mariadb ] || continue
  scripts/server-root.sh "$flavour" >"$logs/root-$flavour.log" 2>&1 &
  root_job[$flavour]=$!
done
# On the way out: the server of a flavour left running, and the root jobs
# waited for (a root half made is made again from nothing next time).
server_dir=""
# shellcheck disable=SC2317 # run by the trap
on_exit() {
  if [ -n "$server_dir" ]; then scripts/test-server.sh stop "$server_dir" || true; fi
  local job
  for job in "${root_job[@]}"; do wait "$job" 2>/dev/null || true; done
  rm -rf -- "$logs"
}
trap on_exit EXIT

build="$(scripts/build-sanitized.sh | tail -n 1)"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

failed=0
summary=()
started=$SECONDS
say "--- unit and fake-server tests"
# Each test case is a ctest entry: ctest's closing lines name those that
# failed or did not run, and test-summary.sh then gives each skip's reason.
(cd "$build" && ctest --output-on-failure -j"${IDX_JOBS:-$(nproc)}" -LE integration) || failed=1
scripts/test-summary.sh "$build" || failed=1
summary+=("unit and fake-server tests: $((SECONDS - started)) s")

# Runs the integration tests against one flavour; returns 2 when its server
# could not be had.
run_flavour() {
  local flavour="$1" env_file
  if [ -n "${root_job[$flavour]:-}" ]; then
    if ! wait "${root_job[$flavour]}"; then
      cat "$logs/root-$flavour.log" >&2
      say "the $flavour root could not be made"
      unset "root_job[$flavour]"
      return 2
    fi
    unset "root_job[$flavour]"
  fi
  env_file="$(scripts/test-server.sh start --flavour "$flavour")" || return 2
  server_dir="$(dirname "$env_file")"
  local status=0
  # shellcheck disable=SC1090
  (source "$env_file" && cd "$build" && ctest --output-on-failure -L integration) || status=1
  scripts/test-summary.sh "$build" || status=1
  scripts/test-server.sh stop "$server_dir" || status=1
  server_dir=""
  return "$status"
}

for flavour in "${flavours[@]}"; do
  started=$SECONDS
  say "--- integration tests against $flavour"
  status=0
  run_flavour "$flavour" || status=$?
  took="$((SECONDS - started)) s"
  case "$status" in
    0) summary+=("$flavour: passed in $took") ;;
    2)
      if [ "${CI:-}" = "true" ]; then
        summary+=("$flavour: FAILED: its server did not start")
        failed=1
      else
        summary+=("$flavour: SKIPPED: its server did not start (reason above)")
      fi
      ;;
    *)
      summary+=("$flavour: FAILED in $took")
      failed=1
      ;;
  esac
done

say "--- summary"
for line in "${summary[@]}"; do say "$line"; done
exit "$failed"
