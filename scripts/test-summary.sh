#!/usr/bin/env bash
# After a ctest run in BUILD: one line per skipped test case with the reason
# it gave (GTEST_SKIP() << "..."), taken from ctest's log of the run. ctest's
# own closing lines name the failed and skipped cases; this adds why each
# skip happened. A skip that gives no reason is an error (status 1).
#
#   scripts/test-summary.sh BUILD
set -euo pipefail
if [ "$#" -ne 1 ]; then echo "usage: $0 BUILD" >&2; exit 2; fi
log="$1/Testing/Temporary/LastTest.log"
if [ ! -f "$log" ]; then echo "test-summary: no ctest log in $1" >&2; exit 1; fi

# A case's block starts with "N/M Testing: NAME"; gtest writes a skip as
# "FILE:LINE: Skipped", the reason's lines (the GTEST_SKIP message, none
# when it gave none), then, inside a SCOPED_TRACE, "Google Test trace:" and
# the trace's lines, and "[  SKIPPED ] CASE"; ctest ends the block of a
# skipped case with "Skip regular expression found". Only the message is a
# reason; its blank lines are left out.
awk '
  { sub(/\r$/, "") }
  /^[0-9]+\/[0-9]+ Testing: / { name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name); reason = ""; within = 0; next }
  /:[0-9]+: Skipped$/ { within = 1; next }
  within && (/^\[  SKIPPED \]/ || /^Google Test trace:$/) { within = 0; next }
  within && /^[ \t]*$/ { next }
  within { reason = reason (reason == "" ? "" : " / ") $0; next }
  /^Skip regular expression found in output/ {
    skipped++
    if (reason == "") { print "test: skipped " name ", giving no reason"; silent++ }
    else print "test: skipped " name ": " reason
  }
  END {
    if (skipped) print "test: " skipped " test case(s) skipped"
    if (silent) { print "test: every skip must say why (GTEST_SKIP() << \"...\")"; exit 1 }
  }' "$log"
