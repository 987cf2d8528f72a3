#!/usr/bin/env bash
# Makes the two packages of a release in dist/:
#
#   idxcheck_<version>_amd64.deb             the Linux build, through CPack (installs into /usr:
#                                            bin/idxcheck, bin/idxcheck-gate, their man pages,
#                                            README, copyright)
#   idxcheck-<version>-windows-x64.zip       idxcheck.exe, idxcheck-gate (for a POSIX shell such as
#                                            Git Bash), README.md, LICENSE and an example app.yml
#
# Usage: scripts/package.sh [--check]
#   --check   then checks both: the .deb's fields and file list, the binary and the gate
#             taken out of it run the demo (export, changed indexes, check with the expected
#             report, the gate's verdicts, on a throwaway MariaDB), the man pages render
#             without warnings, the zip holds the five files (its idxcheck-gate the source
#             tree's); its idxcheck.exe is a PE32+ x86-64 console program, carries the
#             source commit being packaged (its version resource), and is the very file
#             that scripts/windows/build.sh last built and tested (the record it leaves
#             beside the .exe once its tests passed; under CI=true the end-to-end
#             comparison must have run too)
# Environment:
#   IDX_PACKAGE_BUILD_DIR  release build directory (default build-package)
#   IDX_PACKAGE_EXE        the idxcheck.exe to ship (default build-win/src/idxcheck.exe, the one
#                          scripts/windows/build.sh built and tested; built with --no-test when
#                          missing)
set -euo pipefail
export LC_ALL=C.UTF-8 LANG=C.UTF-8
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

check=0
for arg in "$@"; do
  case "$arg" in
    --check) check=1 ;;
    *) echo "package: unknown argument: $arg" >&2; exit 2 ;;
  esac
done
say() { echo "package: $*" >&2; }
die() { say "$*"; exit 1; }

# dpkg-dev: dpkg-shlibdeps, which works out Depends; file: the .exe's kind; binutils: the
# .exe's strings; groff-base: the man page check; git: the commit of the checkout.
scripts/install-deps.sh dpkg-dev file binutils zip unzip groff-base git

dist="$root/dist"
mkdir -p "$dist"

# --- The .deb ------------------------------------------------------------------
build="${IDX_PACKAGE_BUILD_DIR:-$root/build-package}"
generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DIDX_BUILD_TESTS=OFF \
  -DIDX_SANITIZE=OFF >/dev/null
cmake --build "$build" --target idxcheck -j"${IDX_JOBS:-$(nproc)}"
version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
[ -n "$version" ] || die "no version in $build/CPackConfig.cmake"
arch="$(dpkg --print-architecture)"
deb="$dist/idxcheck_${version}_${arch}.deb"
rm -f "$deb"
(cd "$build" && cpack -G DEB -B "$build/cpack" >/dev/null)
mv "$build/cpack/idxcheck_${version}_${arch}.deb" "$deb"
say "$deb"

# --- The Windows zip -------------------------------------------------------------
exe="${IDX_PACKAGE_EXE:-$root/build-win/src/idxcheck.exe}"
if [ ! -f "$exe" ]; then
  say "no $exe: building it (without its tests)"
  IDX_WIN_BUILD_DIR="$(dirname "$(dirname "$exe")")" scripts/windows/build.sh --no-test
fi
zip_name="idxcheck-${version}-windows-x64"
zip="$dist/$zip_name.zip"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$zip_name"
cp "$exe" scripts/idxcheck-gate README.md LICENSE packaging/app.yml "$stage/$zip_name/"
rm -f "$zip"
(cd "$stage" && zip -q -X -r "$zip" "$zip_name")
say "$zip"

[ "$check" = 1 ] || exit 0

# --- Checks ----------------------------------------------------------------------
say "checking $deb"
info="$(dpkg-deb -I "$deb")"
echo "$info"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = idxcheck ] || die "Package is not idxcheck"
[ "$(field Version)" = "$version" ] || die "Version is not $version"
[ "$(field Architecture)" = "$arch" ] || die "Architecture is not $arch"
[ "$(field Section)" = database ] || die "Section is not database"
[ -n "$(field Maintainer)" ] || die "no Maintainer"
depends="$(field Depends)"
for lib in libc6 libssl3 libstdc++6 libyaml-0-2; do
  case ", $depends," in *", $lib "* | *", $lib,"*) ;; *) die "Depends lacks $lib: $depends" ;; esac
done
[ "$(field Description | wc -l)" -ge 3 ] || die "no long description"

files="$(dpkg-deb -c "$deb")"
echo "$files"
for f in ./usr/bin/idxcheck ./usr/bin/idxcheck-gate ./usr/share/man/man1/idxcheck.1 \
  ./usr/share/man/man1/idxcheck-gate.1 ./usr/share/doc/idxcheck/README.md \
  ./usr/share/doc/idxcheck/LICENSE ./usr/share/doc/idxcheck/copyright; do
  grep -qE " $f\$" <<<"$files" || die "the .deb lacks $f"
done
for f in idxcheck idxcheck-gate; do
  grep -qE "^-rwxr-xr-x .* \./usr/bin/$f\$" <<<"$files" || die "/usr/bin/$f is not 0755"
done

extracted="$stage/deb"
dpkg-deb -x "$deb" "$extracted"
cmp -s "$extracted/usr/bin/idxcheck-gate" scripts/idxcheck-gate ||
  die "the .deb's idxcheck-gate is not scripts/idxcheck-gate"
for page in idxcheck idxcheck-gate; do
  warnings="$(groff -k -man -Tutf8 -ww -z "$extracted/usr/share/man/man1/$page.1" 2>&1)"
  [ -z "$warnings" ] || die "the man page $page.1 renders with warnings: $warnings"
done
say "running the demo with the idxcheck and the idxcheck-gate of the .deb"
IDX_DEMO_IDXCHECK="$extracted/usr/bin/idxcheck" IDX_DEMO_GATE="$extracted/usr/bin/idxcheck-gate" \
  scripts/demo.sh >"$stage/demo.log" 2>&1 ||
  { cat "$stage/demo.log" >&2; die "the demo failed with the idxcheck of the .deb"; }
sed -n "/^==> idxcheck (check/,\$p" "$stage/demo.log"

say "checking $zip"
listing="$(unzip -Z1 "$zip" | LC_ALL=C sort)"
expected="$(printf '%s\n' "$zip_name/" "$zip_name/LICENSE" "$zip_name/README.md" \
  "$zip_name/app.yml" "$zip_name/idxcheck.exe" "$zip_name/idxcheck-gate" | LC_ALL=C sort)"
[ "$listing" = "$expected" ] || die "the zip holds $(echo "$listing" | tr '\n' ' '), not the five files"
unzip -p "$zip" "$zip_name/idxcheck-gate" | cmp -s - scripts/idxcheck-gate ||
  die "the zip's idxcheck-gate is not scripts/idxcheck-gate"
zipped="$stage/zipped.exe"
unzip -p "$zip" "$zip_name/idxcheck.exe" >"$zipped"
kind="$(file -b "$zipped")"
[[ "$kind" =~ ^PE32\+\ executable\ \(console\)\ x86-64 ]] ||
  die "the zip's idxcheck.exe is no PE32+ x86-64 console program: $kind"
say "idxcheck.exe: $kind"
stamp="$(cmake -DSOURCE_DIR="$root" -P cmake/BuildStamp.cmake)"
# In a git checkout the commit must be known: "unknown" on both sides would
# match whatever was built.
[ "$stamp" != unknown ] || [ ! -e "$root/.git" ] || die "the commit of the checkout $root cannot be read"
built_from="$(strings -e l "$zipped" | sed -n 's/^idxcheck source commit //p')"
[ -n "$built_from" ] || die "the zip's idxcheck.exe carries no source commit"
[ "$built_from" = "$stamp" ] ||
  die "the zip's idxcheck.exe was built from $built_from, not from the checkout being packaged ($stamp)"
say "idxcheck.exe built from $built_from"
# scripts/windows/build.sh writes "SHA-256 what-ran" beside the .exe once its
# tests passed, and removes it whenever it builds again.
tested_file="$exe.tested"
[ -f "$tested_file" ] || die "$exe has not passed its tests since it was built (scripts/windows/build.sh)"
read -r tested_sum tested_what <"$tested_file"
[ "$tested_sum" = "$(sha256sum <"$zipped" | cut -d' ' -f1)" ] ||
  die "the zip's idxcheck.exe is not the one that scripts/windows/build.sh tested"
if [ "${CI:-}" = true ] && [[ "$tested_what" != *end-to-end* ]]; then
  die "the zip's idxcheck.exe passed only $tested_what, without the end-to-end comparison"
fi
say "idxcheck.exe passed: $tested_what"
say "both packages checked"
