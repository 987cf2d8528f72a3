#!/usr/bin/env bash
# Makes the packages of a release in dist/, with their SHA-256 sums in
# dist/SHA256SUMS:
#
#   idxcheck_<version>_amd64.deb             the Linux build (build-package), through CPack
#   idxcheck_<version>_arm64.deb             the arm64 cross build of scripts/arm64/build.sh
#                                            (build-arm64), through CPack
#   idxcheck-<version>-windows-x64.zip       idxcheck.exe, idxcheck-gate.exe (the CI gate),
#                                            README.md, LICENSE and an example app.yml
#
# Each .deb installs into /usr: bin/idxcheck and bin/idxcheck-gate (both built with
# Debian's hardening flags, stripped), their manual pages and, in share/doc/idxcheck, the
# README, the changelog (both compressed) and the licence as copyright
# (cmake/Packaging.cmake).
# The packages are reproducible: the same commit gives the same bytes, wherever
# and whenever it is built. Every time in the archives is the commit's
# (SOURCE_DATE_EPOCH, as set or the commit's time; outside git, the changelog's),
# the archives' members come in a fixed order with fixed modes, and the builds
# hold no path of the build machine and no link time.
#
# Usage: scripts/package.sh [--check]
#   --check   then checks them:
#             each .deb: its fields, exactly the files of the list below, lintian
#             --pedantic without an error or a warning, each binary's hardening
#             (PIE, RELRO and BIND_NOW, the fortified functions, the stack
#             protector, no executable stack, stripped), the changelog's version,
#             the man pages render without warnings, and the two binaries taken
#             out of it run the demo (export, changed indexes, check with the
#             expected report, the gate's verdicts, on a throwaway MariaDB); the
#             arm64 binaries under qemu-user, and each is the very file that
#             scripts/arm64/build.sh tested;
#             the zip: the five files; each of idxcheck.exe and idxcheck-gate.exe
#             is a PE32+ x86-64 console
#             program, relocatable anywhere in the 64-bit space (ASLR: dynamic base,
#             high-entropy VA) with non-executable data (NX), no link time, importing
#             only system DLLs, carries the source commit being packaged (its version
#             resource), and is the very file that scripts/windows/build.sh last built
#             and tested (the record it leaves beside the .exe once its tests passed;
#             under CI=true the end-to-end comparison must have run too);
#             then builds every package again from the commit, in a fresh clone in
#             another directory, later, with other build directories, another umask
#             and time zone and no compiler cache, and requires the same bytes of
#             each (under CI=true a checkout that differs from its commit fails here)
# Environment:
#   IDX_PACKAGE_ARCHES          the architectures of the .debs (default: this machine's, and
#                               arm64 on amd64)
#   IDX_PACKAGE_BUILD_DIR       release build directory of this machine's .deb (default
#                               build-package)
#   IDX_PACKAGE_ARM64_BUILD_DIR the arm64 build (default build-arm64, that of
#                               scripts/arm64/build.sh; built without its tests when needed)
#   IDX_PACKAGE_EXE             the idxcheck.exe to ship (default build-win/src/idxcheck.exe, the one
#                               scripts/windows/build.sh built and tested; built with --no-test when
#                               missing), with the idxcheck-gate.exe beside it
#   IDX_PACKAGE_REBUILD=0       --check without building the packages again
set -euo pipefail
export LC_ALL=C.UTF-8 LANG=C.UTF-8
# The files made here, CPack's members of the .deb's ar archive among them
# (their modes go into it), get the same modes whatever the caller's umask;
# dpkg-buildpackage sets the same.
umask 0022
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

# The files of each .deb (directories aside), each with its mode: a new file
# of the package is a new line here.
deb_files=(
  "0755 ./usr/bin/idxcheck"
  "0755 ./usr/bin/idxcheck-gate"
  "0644 ./usr/share/doc/idxcheck/README.md.gz"
  "0644 ./usr/share/doc/idxcheck/changelog.gz"
  "0644 ./usr/share/doc/idxcheck/copyright"
  "0644 ./usr/share/man/man1/idxcheck-gate.1.gz"
  "0644 ./usr/share/man/man1/idxcheck.1.gz"
)
# The zip's files, in their folder, and their modes.
zip_files=(LICENSE README.md app.yml idxcheck-gate.exe idxcheck.exe)
zip_programs=(idxcheck-gate.exe idxcheck.exe)
# The programs of every package, built from the same libraries.
programs=(idxcheck idxcheck-gate)

# dpkg-dev: dpkg-shlibdeps, which works out Depends, and dpkg-parsechangelog; file: the
# binaries' kinds; binutils: readelf and the .exe's strings; groff-base: the man page check;
# git: the commit of the checkout; lintian; qemu-user-static: the arm64 demo;
# binutils-mingw-w64-x86-64: the .exe's imports.
tools=(dpkg-dev file binutils zip unzip groff-base git)
[ "$check" = 0 ] || tools+=(lintian qemu-user-static binutils-mingw-w64-x86-64)
scripts/install-deps.sh "${tools[@]}"

native="$(dpkg --print-architecture)"
arches="${IDX_PACKAGE_ARCHES:-$native}"
[ -n "${IDX_PACKAGE_ARCHES:-}" ] || [ "$native" != amd64 ] || arches="amd64 arm64"
read -r -a arches <<<"$arches"
for arch in "${arches[@]}"; do
  [ "$arch" = "$native" ] || [ "$native-$arch" = amd64-arm64 ] ||
    die "no build for $arch here: this machine's architecture ($native), or arm64 on amd64"
done

stamp="$(cmake -DSOURCE_DIR="$root" -P cmake/BuildStamp.cmake)"
# In a git checkout the commit must be known: "unknown" on both sides would
# match whatever was built.
[ "$stamp" != unknown ] || [ ! -e "$root/.git" ] || die "the commit of the checkout $root cannot be read"
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  if [ "$stamp" != unknown ]; then
    SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct)"
  else
    SOURCE_DATE_EPOCH="$(dpkg-parsechangelog -l packaging/changelog -STimestamp)"
  fi
fi
export SOURCE_DATE_EPOCH
jobs="${IDX_JOBS:-$(nproc)}"

dist="$root/dist"
mkdir -p "$dist"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
made=()

# CPack's .deb of a build directory whose targets are built (the programs and
# the compressed documents): dist/idxcheck_VERSION_ARCH.deb.
make_deb() {
  local build="$1" arch="$2" version deb
  version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
  [ -n "$version" ] || die "no version in $build/CPackConfig.cmake"
  [ "$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")" = "$arch" ] ||
    die "$build is not a build for $arch"
  deb="idxcheck_${version}_${arch}.deb"
  rm -rf "$build/cpack" "${dist:?}/$deb"
  # dpkg-shlibdeps looks for the libraries of the package's architecture.
  (cd "$build" && DEB_HOST_ARCH="$arch" cpack -G DEB -B "$build/cpack" >/dev/null)
  mv "$build/cpack/$deb" "$dist/$deb"
  made+=("$deb")
  say "$dist/$deb"
}

# --- The .debs ------------------------------------------------------------------
declare -A build_of=()
for arch in "${arches[@]}"; do
  if [ "$arch" = "$native" ]; then
    build="${IDX_PACKAGE_BUILD_DIR:-$root/build-package}"
    generator=()
    [ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
    cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DIDX_BUILD_TESTS=OFF \
      -DIDX_SANITIZE=OFF -DIDX_DEB_BUILDFLAGS=ON >/dev/null
    cmake --build "$build" -j"$jobs"
  else
    build="${IDX_PACKAGE_ARM64_BUILD_DIR:-$root/build-arm64}"
    IDX_ARM64_BUILD_DIR="$build" scripts/arm64/build.sh --no-test >/dev/null
  fi
  build_of[$arch]="$build"
  make_deb "$build" "$arch"
done
version="$(sed -n 's/^project(idxcheck VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)"
[ -n "$version" ] || die "no version in CMakeLists.txt"

# --- The Windows zip -------------------------------------------------------------
exe="${IDX_PACKAGE_EXE:-$root/build-win/src/idxcheck.exe}"
exe_dir="$(dirname "$exe")"
if [ ! -f "$exe" ] || [ ! -f "$exe_dir/idxcheck-gate.exe" ]; then
  say "no $exe or no idxcheck-gate.exe beside it: building them (without their tests)"
  IDX_WIN_BUILD_DIR="$(dirname "$(dirname "$exe")")" IDX_WIN_JOBS="${IDX_WIN_JOBS:-$jobs}" \
    scripts/windows/build.sh --no-test
fi
zip_name="idxcheck-${version}-windows-x64"
zip="$dist/$zip_name.zip"
mkdir "$stage/$zip_name"
cp "$exe" "$exe_dir/idxcheck-gate.exe" README.md LICENSE packaging/app.yml "$stage/$zip_name/"
# Fixed modes and times whatever the umask and the files' own; the times in
# UTC (zip keeps local times); the members in a fixed order.
chmod 0644 "$stage/$zip_name"/*
chmod 0755 "$stage/$zip_name"
for f in "${zip_programs[@]}"; do chmod 0755 "$stage/$zip_name/$f"; done
touch -h -d "@$SOURCE_DATE_EPOCH" "$stage/$zip_name"/* "$stage/$zip_name"
members=("$zip_name/")
for f in "${zip_files[@]}"; do members+=("$zip_name/$f"); done
rm -f "$zip"
(cd "$stage" && TZ=UTC zip -q -X "$zip" "${members[@]}")
made+=("$(basename "$zip")")
say "$zip"

(cd "$dist" && sha256sum "${made[@]}" >SHA256SUMS)
say "$dist/SHA256SUMS:"
cat "$dist/SHA256SUMS" >&2

[ "$check" = 1 ] || exit 0

# --- Checks of a .deb ------------------------------------------------------------
# The ELF binary's hardening, as Debian's flags make it (readelf reads either
# architecture).
check_hardening() {
  local binary="$1" machine="$2" header dynamic segments symbols sections
  header="$(readelf -hW "$binary")"
  dynamic="$(readelf -dW "$binary")"
  segments="$(readelf -lW "$binary")"
  symbols="$(readelf --dyn-syms -W "$binary")"
  sections="$(readelf -SW "$binary")"
  grep -qE "^ *Machine: +$machine\$" <<<"$header" || die "$binary is not for $machine: $(grep Machine <<<"$header")"
  grep -qE '^ *Type: +DYN ' <<<"$header" || die "$binary is not position-independent (PIE)"
  grep -qE '\(FLAGS_1\) +Flags:.* NOW( |$)' <<<"$dynamic" || die "$binary binds lazily (no BIND_NOW)"
  grep -qE '\(FLAGS_1\) +Flags:.* PIE( |$)' <<<"$dynamic" || die "$binary is not marked PIE"
  grep -qE '^ *GNU_RELRO ' <<<"$segments" || die "$binary has no read-only relocations (RELRO)"
  grep -qE '^ *GNU_STACK .* RW +0x' <<<"$segments" || die "$binary has no non-executable stack"
  grep -qE ' __stack_chk_fail(@|$)' <<<"$symbols" || die "$binary has no stack protector"
  grep -qE ' __[a-z]+_chk(@|$)' <<<"$symbols" || die "$binary calls no fortified function (_FORTIFY_SOURCE)"
  ! grep -qE ' \.(symtab|comment|debug_[a-z]+) ' <<<"$sections" || die "$binary is not stripped: $(grep -oE ' \.(symtab|comment|debug_[a-z]+) ' <<<"$sections" | tr -d '\n')"
  say "$(basename "$binary") ($machine): PIE, RELRO, BIND_NOW, stack protector, fortified calls, stripped"
}

check_deb() {
  local arch="$1" deb="$dist/idxcheck_${version}_$1.deb" info depends files listed expected out lint status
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
  # "MODE PATH" of each entry that is not a directory, owned by root.
  listed="$(awk '$1 !~ /^d/ {
      if ($2 != "root/root") { print "owner " $2 " of " $6; next }
      m = 0; for (i = 2; i <= 10; i++) m = m * 2 + (substr($1, i, 1) != "-")
      printf "%04o %s\n", m, $6 }' <<<"$files" | LC_ALL=C sort)"
  expected="$(printf '%s\n' "${deb_files[@]}" | LC_ALL=C sort)"
  [ "$listed" = "$expected" ] ||
    die "the .deb's files differ from the list of scripts/package.sh (< the list, > the .deb):
$(diff <(echo "$expected") <(echo "$listed") | grep '^[<>]')"

  say "lintian --pedantic $deb"
  status=0
  lint="$(lintian --pedantic --display-info --display-experimental --fail-on error,warning "$deb" 2>&1)" ||
    status=$?
  lint="$(grep -v '^running with root privileges is not recommended!$' <<<"$lint" || true)"
  echo "${lint:-lintian: no tags}"
  [ "$status" -eq 0 ] || die "lintian finds errors or warnings in $deb"

  out="$stage/deb-$arch"
  dpkg-deb -x "$deb" "$out"
  local program
  for program in "${programs[@]}"; do
    case "$arch" in
      amd64) check_hardening "$out/usr/bin/$program" "Advanced Micro Devices X86-64" ;;
      arm64) check_hardening "$out/usr/bin/$program" AArch64 ;;
      *) die "no check of the binary's machine for $arch" ;;
    esac
  done
  zcat "$out/usr/share/doc/idxcheck/changelog.gz" >"$stage/changelog-$arch"
  [ "$(dpkg-parsechangelog -l "$stage/changelog-$arch" -SVersion)" = "$version" ] ||
    die "the changelog's first entry is not of version $version"
  local page
  for page in "$out"/usr/share/man/man1/*.1.gz; do
    zcat "$page" >"$stage/page-$arch.1"
    warnings="$(groff -k -man -Tutf8 -ww -z "$stage/page-$arch.1" 2>&1)"
    [ -z "$warnings" ] || die "the man page $(basename "$page" .gz) renders with warnings: $warnings"
  done
  # The programs as the demo runs them: under qemu-user for another
  # architecture, through a launcher of the same name.
  local run_dir="$out/usr/bin"
  [ "$arch" = "$native" ] || run_dir="$stage/run-$arch"
  for program in "${programs[@]}"; do
    [ "$arch" != "$native" ] || break
    mkdir -p "$run_dir"
    # The binary as built is the one whose tests passed under qemu-user; the
    # package holds it stripped.
    local binary="${build_of[$arch]}/src/$program" tested_sum tested_what
    [ -f "$binary.tested" ] || die "$binary has not passed its tests (scripts/arm64/build.sh)"
    read -r tested_sum tested_what <"$binary.tested"
    [ "$tested_sum" = "$(sha256sum <"$binary" | cut -d' ' -f1)" ] ||
      die "$binary is not the binary that scripts/arm64/build.sh tested"
    say "the $arch $program passed: $tested_what"
    printf '#!/bin/sh\nexec qemu-aarch64-static -L / %q "$@"\n' "$out/usr/bin/$program" >"$run_dir/$program"
    chmod +x "$run_dir/$program"
  done
  say "running the demo with the idxcheck and the idxcheck-gate of the $arch .deb"
  IDX_DEMO_IDXCHECK="$run_dir/idxcheck" IDX_DEMO_GATE="$run_dir/idxcheck-gate" \
    scripts/demo.sh >"$stage/demo-$arch.log" 2>&1 ||
    { cat "$stage/demo-$arch.log" >&2; die "the demo failed with the programs of the $arch .deb"; }
  sed -n "/^==> idxcheck (check/,\$p" "$stage/demo-$arch.log"
}

for arch in "${arches[@]}"; do check_deb "$arch"; done

# --- Checks of the zip -----------------------------------------------------------
# A little-endian number of 2 or 4 bytes at an offset of the file.
u16() { od -An -tu2 -j"$2" -N2 "$1" | tr -d ' '; }
u32() { od -An -tu4 -j"$2" -N4 "$1" | tr -d ' '; }
# The .exe's PE header: ASLR and NX, no link time, system DLLs only. NAME is
# the .exe's name in the zip, for the messages.
check_pe() {
  local exe="$1" name="$2" pe opt dll dlls
  pe="$(u32 "$exe" 60)"
  [ "$(od -An -c -j"$pe" -N4 "$exe" | tr -d ' ')" = 'PE\0\0' ] || die "$name has no PE header"
  [ "$(u16 "$exe" $((pe + 4)))" = $((0x8664)) ] || die "$name is not for x86-64"
  [ "$(u32 "$exe" $((pe + 8)))" = 0 ] || die "$name carries a link time: $(u32 "$exe" $((pe + 8)))"
  (((($(u16 "$exe" $((pe + 22)))) & 0x1) == 0)) || die "$name has its relocations stripped (no ASLR)"
  opt=$((pe + 24))
  [ "$(u16 "$exe" "$opt")" = $((0x20b)) ] || die "$name is not PE32+"
  [ "$(u16 "$exe" $((opt + 68)))" = 3 ] || die "$name is not a console program"
  local characteristics
  characteristics="$(u16 "$exe" $((opt + 70)))"
  ((characteristics & 0x40)) || die "$name has no dynamic base (ASLR)"
  ((characteristics & 0x20)) || die "$name has no high-entropy VA (64-bit ASLR)"
  ((characteristics & 0x100)) || die "$name is not NX-compatible"
  # Data directory 5 of PE32+: the base relocations, which ASLR moves the image with.
  [ "$(u32 "$exe" $((opt + 112 + 5 * 8 + 4)))" -gt 0 ] || die "$name has no base relocations (no ASLR)"
  dlls="$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p' | LC_ALL=C sort -f)"
  [ -n "$dlls" ] || die "$name imports nothing that objdump shows"
  while read -r dll; do
    case "${dll,,}" in
      advapi32.dll | bcrypt.dll | crypt32.dll | kernel32.dll | msvcrt.dll | mswsock.dll | ntdll.dll | \
        ole32.dll | secur32.dll | shell32.dll | user32.dll | ws2_32.dll) ;;
      *) die "$name imports $dll, which is not a DLL of Windows itself" ;;
    esac
  done <<<"$dlls"
  say "$name: ASLR (dynamic base, high-entropy VA, relocations), NX, no link time; imports $(echo "$dlls" | tr '\n' ' ')"
}

say "checking $zip"
listing="$(unzip -Z1 "$zip" | LC_ALL=C sort)"
expected="$(printf '%s\n' "${members[@]}" | LC_ALL=C sort)"
[ "$listing" = "$expected" ] || die "the zip holds $(echo "$listing" | tr '\n' ' '), not the five files"
for program in "${programs[@]}"; do
  name="$program.exe"
  zipped="$stage/zipped-$name"
  unzip -p "$zip" "$zip_name/$name" >"$zipped"
  kind="$(file -b "$zipped")"
  [[ "$kind" =~ ^PE32\+\ executable\ \(console\)\ x86-64 ]] ||
    die "the zip's $name is no PE32+ x86-64 console program: $kind"
  say "$name: $kind"
  check_pe "$zipped" "$name"
  built_from="$(strings -e l "$zipped" | sed -n 's/^idxcheck source commit //p')"
  [ -n "$built_from" ] || die "the zip's $name carries no source commit"
  [ "$built_from" = "$stamp" ] ||
    die "the zip's $name was built from $built_from, not from the checkout being packaged ($stamp)"
  say "$name built from $built_from"
  # scripts/windows/build.sh writes "SHA-256 what-ran" beside each .exe once
  # its tests passed, and removes it whenever it builds again.
  tested_file="$exe_dir/$name.tested"
  [ -f "$tested_file" ] || die "$exe_dir/$name has not passed its tests since it was built (scripts/windows/build.sh)"
  read -r tested_sum tested_what <"$tested_file"
  [ "$tested_sum" = "$(sha256sum <"$zipped" | cut -d' ' -f1)" ] ||
    die "the zip's $name is not the one that scripts/windows/build.sh tested"
  if [ "${CI:-}" = true ] && [[ "$tested_what" != *end-to-end* ]]; then
    die "the zip's $name passed only $tested_what, without the end-to-end comparison"
  fi
  say "$name passed: $tested_what"
done

# --- The same packages again ------------------------------------------------------
if [ "${IDX_PACKAGE_REBUILD:-1}" = 0 ]; then
  say "all packages checked (not built again: IDX_PACKAGE_REBUILD=0)"
  exit 0
fi
if [ "$stamp" = unknown ] || [[ "$stamp" == *+changes ]]; then
  [ "${CI:-}" != true ] || die "the checkout differs from its commit ($stamp): nothing to build the packages again from"
  say "all packages checked; not built again: the checkout differs from its commit ($stamp)"
  exit 0
fi
commit="${stamp%+changes}"
other="$stage/again"
say "building the packages of $commit again in $other"
git clone -q --no-checkout "$root" "$other/source"
git -C "$other/source" checkout -q --detach "$commit"
(
  cd "$other/source"
  umask 0002
  env -u SOURCE_DATE_EPOCH TZ=Asia/Shanghai CCACHE_DISABLE=1 IDX_PACKAGE_ARCHES="${arches[*]}" \
    IDX_PACKAGE_BUILD_DIR="$other/package-$native" IDX_PACKAGE_ARM64_BUILD_DIR="$other/package-arm64" \
    IDX_PACKAGE_EXE="$other/package-windows/src/idxcheck.exe" scripts/package.sh
) >"$stage/again.log" 2>&1 || { cat "$stage/again.log" >&2; die "building the packages again failed"; }
same=1
# Each package, and the .exe files that the zip holds, against their second
# build.
pairs=()
for f in "${made[@]}"; do pairs+=("$dist/$f" "$other/source/dist/$f"); done
for program in "${programs[@]}"; do
  pairs+=("$exe_dir/$program.exe" "$other/package-windows/src/$program.exe")
done
while [ "${#pairs[@]}" -gt 0 ]; do
  here="${pairs[0]}" there="${pairs[1]}"
  pairs=("${pairs[@]:2}")
  first="$(sha256sum <"$here" | cut -d' ' -f1)"
  second="$(sha256sum <"$there" | cut -d' ' -f1)"
  if [ "$first" = "$second" ]; then
    say "$(basename "$here"): the same bytes from both builds: $first"
  else
    say "$(basename "$here") differs: $first here, $second from $there; first bytes that differ (offset, here, there):"
    cmp -l "$here" "$there" 2>&1 | head -5 >&2 || true
    same=0
  fi
done
[ "$same" = 1 ] || die "the packages are not reproducible"
say "all packages checked, and built again with the same bytes"
