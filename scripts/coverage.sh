#!/usr/bin/env bash
# Line and branch coverage of src/ by the unit tests, the fake-server tests
# and the integration tests against a throwaway MariaDB (started and stopped
# here), printed per folder. Builds with gcc's coverage counters (IDX_COVERAGE,
# no sanitizers) in ${IDX_COVERAGE_BUILD_DIR:-build-coverage}; a run of the
# program that ends with status 1 at once is counted too (the coverage build
# writes its counters before such an exit). Branches that only an exception
# takes, and those that the compiler made and no source line shows, are left
# out (gcovr --exclude-throw-branches --exclude-unreachable-branches).
#
#   scripts/coverage.sh
#
# The full report per file is left in BUILD/coverage.txt. A failing test
# makes the exit status 1, after the figures.
set -euo pipefail
export LC_ALL=C.UTF-8 LANG=C.UTF-8
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

say() { echo "coverage: $*" >&2; }

scripts/install-deps.sh gcovr

jobs="${IDX_JOBS:-$(nproc)}"
build="${IDX_COVERAGE_BUILD_DIR:-$root/build-coverage}"
generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DIDX_COVERAGE=ON -DIDX_WERROR=ON >&2
cmake --build "$build" -j"$jobs" >&2
# Counters of earlier runs would be added to this one's.
find "$build" -name '*.gcda' -delete

failed=0
say "--- unit and fake-server tests"
(cd "$build" && ctest --output-on-failure -j"$jobs" -LE integration) >&2 || failed=1
say "--- integration tests against mariadb"
scripts/test-server.sh run --flavour mariadb -- ctest --test-dir "$build" --output-on-failure -L integration >&2 ||
  failed=1

gcovr_args=(--root "$root" --object-directory "$build" --filter "$root/src/" --exclude-throw-branches
  --exclude-unreachable-branches -j "$jobs")
# Only this build's counters (a copy of the tree elsewhere under the root
# may hold others).
gcovr "${gcovr_args[@]}" --txt "$build/coverage.txt" --json-summary "$build/coverage.json" "$build" >&2
python3 - "$build/coverage.json" <<'EOF'
import json, sys
from collections import defaultdict
summary = json.load(open(sys.argv[1]))
folders = defaultdict(lambda: [0, 0, 0, 0])  # lines covered, lines, branches covered, branches
for f in summary["files"]:
    name = f["filename"]
    folder = name.rsplit("/", 1)[0] + "/" if "/" in name else "./"
    for key in (folder, "all"):
        t = folders[key]
        t[0] += f["line_covered"]; t[1] += f["line_total"]
        t[2] += f["branch_covered"]; t[3] += f["branch_total"]
def pct(a, b):
    return f"{100 * a / b:5.1f}%" if b else "    -"
print(f"{'folder':34} {'lines':>15} {'':>6} {'branches':>15} {'':>6}")
for folder in sorted(k for k in folders if k != "all") + ["all"]:
    lc, lt, bc, bt = folders[folder]
    print(f"{folder:34} {lc:>7} / {lt:<6} {pct(lc, lt)} {bc:>7} / {bt:<6} {pct(bc, bt)}")
EOF
say "per file: $build/coverage.txt"
exit "$failed"
