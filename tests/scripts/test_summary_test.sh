#!/usr/bin/env bash
# scripts/test-summary.sh against ctest logs written here in the form that
# ctest and GoogleTest give them: a skip's reason is the GTEST_SKIP message
# alone, never the SCOPED_TRACE block that gtest prints after it. Prints one
# line per failed case; status 1 when any failed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/idx-summary-test.XXXXXX")"
trap 'rm -rf -- "$work"' EXIT

# The ctest log block of one case: NUMBER NAME, then its gtest lines on
# standard input; a case whose lines hold "[  SKIPPED ]" ends as ctest ends
# a skipped one.
block() {
  local n="$1" name="$2" body
  body="$(cat)"
  printf '%s/9 Testing: %s\n%s/9 Test: %s\nCommand: "t" "--gtest_filter=%s"\nOutput:\n' "$n" "$name" "$n" "$name" "$name"
  printf -- '----------------------------------------------------------\n'
  printf '[ RUN      ] %s\n%s\n' "${name#*.}" "$body"
  printf '<end of output>\nTest time =   0.00 sec\n----------------------------------------------------------\n'
  if grep -q '^\[  SKIPPED \]' <<<"$body"; then
    printf 'Test Pass Reason:\nSkip regular expression found in output. Regex=[\\[  SKIPPED \\]]\n'
  else
    printf 'Test Passed.\n'
  fi
  printf -- '----------------------------------------------------------\n\n'
}

with_reason() {
  block 1 x.S.WithReason <<'LOG'
/src/t.cpp:2: Skipped
no server
[  SKIPPED ] S.WithReason (0 ms)
LOG
}
without_reason() {
  block 2 x.S.WithoutReason <<'LOG'
/src/t.cpp:3: Skipped

[  SKIPPED ] S.WithoutReason (0 ms)
LOG
}
traced_without_reason() {
  block 3 x.S.TracedWithoutReason <<'LOG'
/src/t.cpp:4: Skipped

Google Test trace:
/src/t.cpp:4: flavour mariadb
[  SKIPPED ] S.TracedWithoutReason (0 ms)
LOG
}
traced_with_reason() {
  block 4 x.S.TracedWithReason <<'LOG'
/src/t.cpp:5: Skipped
MariaDB only
second line
Google Test trace:
/src/t.cpp:5: flavour mysql
/src/t.cpp:6: outer
[  SKIPPED ] S.TracedWithReason (0 ms)
LOG
}
reason_after_blank() {
  block 5 x.S.ReasonAfterBlank <<'LOG'
/src/t.cpp:7: Skipped

no root for mysql
[  SKIPPED ] S.ReasonAfterBlank (0 ms)
LOG
}
passes() {
  block 6 x.S.Passes <<'LOG'
[       OK ] S.Passes (0 ms)
LOG
}

failures=0
# check NAME STATUS OUTPUT: runs the summary over the log on standard input
# and compares its status and output.
check() {
  local name="$1" want_status="$2" want="$3" dir="$work/$1" status=0 got
  mkdir -p "$dir/Testing/Temporary"
  cat >"$dir/Testing/Temporary/LastTest.log"
  got="$("$root/scripts/test-summary.sh" "$dir" 2>&1)" || status=$?
  if [ "$status" != "$want_status" ] || [ "$got" != "$want" ]; then
    echo "FAILED $name: status $status (want $want_status), output:"
    printf '%s\n' "$got" | sed 's/^/    /'
    echo "  wanted:"
    printf '%s\n' "$want" | sed 's/^/    /'
    failures=$((failures + 1))
  fi
}

silent='test: every skip must say why (GTEST_SKIP() << "...")'
check "skip with a reason" 0 $'test: skipped x.S.WithReason: no server\ntest: 1 test case(s) skipped' \
  < <(with_reason)
check "skip without a reason" 1 \
  $'test: skipped x.S.WithoutReason, giving no reason\ntest: 1 test case(s) skipped\n'"$silent" \
  < <(without_reason)
check "skip without a reason inside a trace" 1 \
  $'test: skipped x.S.TracedWithoutReason, giving no reason\ntest: 1 test case(s) skipped\n'"$silent" \
  < <(traced_without_reason)
check "skip with a reason of two lines inside a trace" 0 \
  $'test: skipped x.S.TracedWithReason: MariaDB only / second line\ntest: 1 test case(s) skipped' \
  < <(traced_with_reason)
check "reason after a blank line" 0 \
  $'test: skipped x.S.ReasonAfterBlank: no root for mysql\ntest: 1 test case(s) skipped' \
  < <(reason_after_blank)
check "no skip" 0 "" < <(passes)
check "one silent skip among others" 1 \
  $'test: skipped x.S.WithReason: no server\ntest: skipped x.S.TracedWithoutReason, giving no reason\n'\
$'test: skipped x.S.TracedWithReason: MariaDB only / second line\ntest: 3 test case(s) skipped\n'"$silent" \
  < <(with_reason; traced_without_reason; passes; traced_with_reason)
check "line ends of Windows" 1 \
  $'test: skipped x.S.TracedWithoutReason, giving no reason\ntest: 1 test case(s) skipped\n'"$silent" \
  < <(traced_without_reason | sed 's/$/\r/')

mkdir -p "$work/empty"
if "$root/scripts/test-summary.sh" "$work/empty" >/dev/null 2>&1; then
  echo "FAILED no ctest log: status 0"
  failures=$((failures + 1))
fi

if [ "$failures" -gt 0 ]; then
  echo "test-summary: $failures case(s) failed"
  exit 1
fi
echo "test-summary: all cases passed"
