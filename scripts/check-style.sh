#!/usr/bin/env bash
# Checks the house style: the layout of the tracked C++ sources (src/,
# tests/, fuzz/) against .clang-format, the shell scripts with shellcheck,
# and with --names also the identifier naming of .clang-tidy (a clang build
# of every target: several minutes).
# Exits 1 on the first kind of slip found, listing the places.
#
#   scripts/check-style.sh            layout and scripts (what CI runs)
#   scripts/check-style.sh --names    layout, scripts, then naming
#   scripts/check-style.sh --fix      rewrites the layout in place
#   IDX_STYLE_BUILD_DIR=...           the clang build of --names (default
#                                     build-style)
set -euo pipefail
export LC_ALL=C.UTF-8 LANG=C.UTF-8
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

mode="${1:-}"
case "$mode" in
  ''|--names|--fix) ;;
  *) echo "check-style: unknown option '$mode'" >&2; exit 2 ;;
esac

tools=(clang-format-16 shellcheck)
[ "$mode" != --names ] || tools+=(clang-16 clang-tidy-16 libclang-rt-16-dev)
scripts/install-deps.sh "${tools[@]}"

# The sources as git tracks them; without git (an unpacked copy), every file
# under the three folders.
if command -v git >/dev/null 2>&1 && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t sources < <(git ls-files -- 'src/*.h' 'src/*.cpp' 'tests/*.h' 'tests/*.cpp' 'fuzz/*.h' 'fuzz/*.cpp')
  mapfile -t scripts < <(git ls-files -- '*.sh' .ci/run)
else
  mapfile -t sources < <(find src tests fuzz -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
  mapfile -t scripts < <(find . -name '*.sh' -not -path './build*' | sort; echo .ci/run)
fi

if [ "$mode" = --fix ]; then
  clang-format-16 -i "${sources[@]}"
  exit 0
fi

if ! clang-format-16 --dry-run --Werror "${sources[@]}"; then
  echo "check-style: layout differs from .clang-format (scripts/check-style.sh --fix rewrites it)" >&2
  exit 1
fi
echo "check-style: layout of ${#sources[@]} files as .clang-format says"

if ! shellcheck -x "${scripts[@]}"; then
  echo "check-style: shellcheck finds the scripts above at fault" >&2
  exit 1
fi
echo "check-style: ${#scripts[@]} scripts pass shellcheck"

[ "$mode" = --names ] || exit 0

# Every source that a clang build on this machine compiles, fuzz targets
# included (the Windows-only files are left to the cross-build).
build="${IDX_STYLE_BUILD_DIR:-$root/build-style}"
generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=Debug -DIDX_FUZZ=ON \
  >/dev/null
mapfile -t units < <(sed -n 's|^ *"file": "\(.*\)",\{0,1\}$|\1|p' "$build/compile_commands.json" |
  grep -E "^$root/(src|tests|fuzz)/" | sort -u)
if ! printf '%s\n' "${units[@]}" |
  xargs -P "${IDX_JOBS:-$(nproc)}" -n 8 clang-tidy-16 -p "$build" --quiet >"$build/clang-tidy.log" 2>&1; then
  grep -E 'error:|warning:' "$build/clang-tidy.log" | sort -u >&2
  echo "check-style: names differ from .clang-tidy (full output: $build/clang-tidy.log)" >&2
  exit 1
fi
echo "check-style: names of ${#units[@]} translation units as .clang-tidy says"
