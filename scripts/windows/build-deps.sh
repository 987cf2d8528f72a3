#!/usr/bin/env bash
# Builds what the Windows cross build links, for x86_64 MinGW-w64 (POSIX
# threads), from Debian's source packages: OpenSSL (static libcrypto and
# libssl), libyaml and GoogleTest; adds the tzdata source files (for the
# compiled-in list of zone names) and Asio's headers. Everything lands in a
# prefix kept outside the repository:
#
#   ${IDX_WIN_CACHE:-$HOME/.cache/idxcheck-win}/prefix
#
# Each part is built on its own under .../parts/<part> and carries a key: the
# cross compiler's version, the part's recipe (the shell functions and
# settings that build it) and the newest version of its source package that
# the archive lists (for Asio: the host package's version). A part whose key
# differs is rebuilt; the prefix is put together again from the parts when
# any of them changed.
#
# Usage: scripts/windows/build-deps.sh [--force] [--offline]
#   --force    rebuild every part
#   --offline  do not refresh the package lists (also IDX_WIN_OFFLINE=1); the
#              parts are then kept as long as the rest of their key matches
# Progress goes to standard error; the last line on standard output is the
# prefix's path.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cache="${IDX_WIN_CACHE:-$HOME/.cache/idxcheck-win}"
prefix="$cache/prefix"
triple=x86_64-w64-mingw32
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
jobs="${IDX_WIN_JOBS:-2}"

# Fixed Windows paths compiled into libcrypto for its configuration file
# (openssl.cnf, and the default certificate file and directory), engines and
# providers. They lie in the Windows system directory, where only
# administrators (in fact TrustedInstaller) may create anything, and they do
# not exist: nothing there is ever loaded unless an administrator puts it
# there. Left to itself OpenSSL would compile in the build machine's prefix,
# which on Windows reads as a path on the current drive that any user may
# create, with an openssl.cnf of their own.
win_openssldir='C:/Windows/System32/idxcheck/ssl'
win_enginesdir='C:/Windows/System32/idxcheck/engines-3'
win_modulesdir='C:/Windows/System32/idxcheck/ossl-modules'

# The tzdata source files whose Zone and Link lines name the zones (the same
# set as the zic run of Debian's tzdata package, without backzone).
tzdata_files=(africa antarctica asia australasia europe northamerica southamerica etcetera
  backward factory)

force=0
offline="${IDX_WIN_OFFLINE:-0}"
for arg in "$@"; do
  case "$arg" in
    --force) force=1 ;;
    --offline) offline=1 ;;
    *) echo "build-deps: unknown argument: $arg" >&2; exit 2 ;;
  esac
done

say() { echo "build-deps: $*" >&2; }

# git: the build stamp (the source commit in the .exe's version resource).
"$root/scripts/install-deps.sh" g++-mingw-w64-x86-64-posix wine64 dpkg-dev xz-utils make perl ccache ninja-build git
for tool in "$triple-gcc-posix" "$triple-g++-posix" cmake ninja dpkg-source apt-get flock; do
  command -v "$tool" >/dev/null || { say "missing tool: $tool"; exit 1; }
done

mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9

# --- A private apt configuration with deb-src lists -----------------------------
# The system's own source lists and package lists stay untouched: the deb-src
# entries mirror the system's Debian entries but live under the cache.
apt_dir="$cache/apt"
mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
apt_opts=(
  -o "Dir::Etc::SourceList=/dev/null"
  -o "Dir::Etc::SourceParts=$apt_dir/sources"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "APT::Sandbox::User=root"
)

write_source_list() {
  local entries tmp="$apt_dir/sources/idxcheck-src.sources.tmp"
  # shellcheck disable=SC2016 # $(...) are apt's format fields
  entries="$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT) $(ORIGIN) $(TARGET_OF)' |
    awk '$4 == "Debian" && $5 == "deb" { print $1, $2, $3 }' | sort -u)"
  if [ -z "$entries" ]; then
    say "the system's apt lists name no Debian archive (run apt-get update first)"
    return 1
  fi
  : >"$tmp"
  while read -r uri suite component; do
    printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\nSigned-By: %s\n\n' \
      "$uri" "$suite" "$component" /usr/share/keyrings/debian-archive-keyring.gpg >>"$tmp"
  done <<<"$entries"
  mv "$tmp" "$apt_dir/sources/idxcheck-src.sources"
}

refresh_lists() {
  write_source_list || return 1
  say "refreshing the deb-src lists"
  apt-get "${apt_opts[@]}" -qq update >&2
}

# Versions of a source package that the lists name, newest first.
listed_versions() {
  local pkg="$1" versions=() i j t
  mapfile -t versions < <(apt-cache "${apt_opts[@]}" showsrc --only-source "$pkg" 2>/dev/null |
    awk '/^Version:/ { print $2 }' | sort -u)
  for ((i = 1; i < ${#versions[@]}; i++)); do
    for ((j = i; j > 0; j--)); do
      if dpkg --compare-versions "${versions[j]}" gt "${versions[j - 1]}"; then
        t="${versions[j]}"; versions[j]="${versions[j - 1]}"; versions[j - 1]="$t"
      else
        break
      fi
    done
  done
  [ "${#versions[@]}" -eq 0 ] || printf '%s\n' "${versions[@]}"
}

downloads="$cache/downloads"
work="$cache/work"
logs="$cache/logs"
parts="$cache/parts"
mkdir -p "$downloads" "$logs" "$parts"

# Unpacks the newest version of a source package that the archive serves
# (some listed versions are not), Debian's patches applied, into $work/<pkg>,
# and sets $fetched_version.
fetch_source() {
  local pkg="$1" v dsc
  while read -r v; do
    [ -n "$v" ] || continue
    dsc="$downloads/${pkg}_${v#*:}.dsc"
    if [ ! -f "$dsc" ]; then
      say "downloading $pkg $v"
      if ! (cd "$downloads" && apt-get "${apt_opts[@]}" -qq source --download-only "$pkg=$v" >&2); then
        say "$pkg $v could not be downloaded; trying an older version"
        rm -f "$dsc"
        continue
      fi
    fi
    rm -rf "${work:?}/$pkg"
    if dpkg-source -x "$dsc" "$work/$pkg" >"$logs/$pkg-unpack.log" 2>&1; then
      fetched_version="$v"
      return 0
    fi
    say "$pkg $v did not unpack (see $logs/$pkg-unpack.log); trying an older version"
    rm -rf "${work:?}/$pkg" "$dsc"
  done < <(listed_versions "$pkg")
  say "no version of $pkg could be fetched"
  return 1
}

run_logged() {
  local log="$1"; shift
  if ! "$@" >>"$log" 2>&1; then
    say "failed: $* (last lines of $log follow)"
    tail -n 40 "$log" >&2
    return 1
  fi
}

# --- Recipes: each installs one part into $1 from $work/<package> ----------------------
# What a TLS 1.2/1.3 client and the MySQL authentication methods use: RSA
# and ECDSA certificates verified against a store, ECDHE (and X25519) key
# exchange, AES-GCM/CCM/CBC and ChaCha20-Poly1305, SHA-1/SHA-2, RSA-OAEP, PEM
# and DER. The rest is left out: about half of the build's time goes, and with
# it the configuration file loaded at start-up, engines and loadable modules.
openssl_options=(no-shared no-tests no-legacy no-engine no-dso no-module no-autoload-config
  no-filenames no-ui-console no-async no-comp no-ssl3 no-ssl3-method no-dtls no-srp no-srtp
  no-sctp no-nextprotoneg no-ct no-ocsp no-cms no-ts no-cmp no-rfc3779 no-aria no-bf
  no-camellia no-cast no-des no-idea no-md4 no-mdc2 no-rc2 no-rc4 no-rc5 no-rmd160 no-seed
  no-whirlpool no-sm2 no-sm3 no-sm4 no-gost no-siphash no-siv no-ocb no-scrypt no-blake2 no-dsa
  no-dh no-ec2m)

build_openssl() {
  local dest="$1" src="$work/openssl" log="$logs/openssl.log"
  local dirs=(OPENSSLDIR="$win_openssldir" ENGINESDIR="$win_enginesdir" MODULESDIR="$win_modulesdir")
  : >"$log"
  (
    cd "$src"
    run_logged "$log" env CC=gcc-posix CXX=g++-posix ./Configure mingw64 \
      --cross-compile-prefix="$triple-" --prefix="$dest" --libdir=lib "${openssl_options[@]}"
    run_logged "$log" make -j"$jobs" build_libs "${dirs[@]}"
    run_logged "$log" make install_dev "${dirs[@]}"
  )
  # The compiled-in directories must be the fixed ones, not the build prefix.
  if ! grep -aq "OPENSSLDIR: \"$win_openssldir\"" "$dest/lib/libcrypto.a" ||
     grep -aq "$dest" "$dest/lib/libcrypto.a"; then
    say "libcrypto does not carry the fixed OPENSSLDIR $win_openssldir"
    return 1
  fi
}

cmake_part() {
  local name="$1" dest="$2"; shift 2
  local log="$logs/$name.log"
  : >"$log"
  run_logged "$log" cmake -S "$work/$name" -B "$work/$name-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DIDX_WIN_PREFIX="$dest" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$dest" -DBUILD_SHARED_LIBS=OFF "$@"
  run_logged "$log" cmake --build "$work/$name-build" -j"$jobs"
  run_logged "$log" cmake --install "$work/$name-build"
}

build_libyaml() {
  cmake_part libyaml "$1" -DBUILD_TESTING=OFF -DINSTALL_CMAKE_DIR=lib/cmake/yaml
}

build_googletest() {
  # Windows threading inside GoogleTest, as its headers assume on MinGW.
  cmake_part googletest "$1" -DINSTALL_GTEST=ON -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=ON
}

build_tzdata() {
  local dest="$1/share/tzdata" f
  mkdir -p "$dest"
  for f in "${tzdata_files[@]}" version LICENSE; do
    cp "$work/tzdata/$f" "$dest/"
  done
}

build_asio() {
  [ -f /usr/include/asio.hpp ] || { say "libasio-dev is not installed"; return 1; }
  mkdir -p "$1/include"
  cp -r /usr/include/asio.hpp /usr/include/asio "$1/include/"
}

# --- Keys -----------------------------------------------------------------------------
source_parts=(openssl libyaml googletest tzdata)
all_parts=("${source_parts[@]}" asio)

lists_ok=0
if [ "$offline" != 1 ]; then
  if refresh_lists; then lists_ok=1; else say "could not refresh the deb-src lists"; fi
fi
if [ "$lists_ok" = 0 ] && [ -f "$apt_dir/sources/idxcheck-src.sources" ] &&
   compgen -G "$apt_dir/lists/*Sources*" >/dev/null; then
  lists_ok=1  # lists from an earlier run
fi

toolchain_id="$("$triple-g++-posix" -dumpfullversion) $(dpkg-query -W -f='${Version}' \
  g++-mingw-w64-x86-64-posix 2>/dev/null || echo unknown)"
toolchain_file_id="$(sha256sum <"$toolchain" | cut -c1-16)"
recipe_id() {
  local part="$1"
  {
    declare -f "build_$part"
    case "$part" in
      openssl) echo "$win_openssldir $win_enginesdir $win_modulesdir ${openssl_options[*]}" ;;
      libyaml | googletest) declare -f cmake_part; echo "$toolchain_file_id" ;;
      tzdata) echo "${tzdata_files[*]}" ;;
    esac
  } | sha256sum | cut -c1-16
}

declare -A key=()
for part in "${all_parts[@]}"; do
  if [ "$part" = asio ]; then
    source_id="$(dpkg-query -W -f='${Version}' libasio-dev 2>/dev/null || echo unknown)"
  elif [ "$lists_ok" = 1 ]; then
    source_id="$(listed_versions "$part")"
    source_id="${source_id%%$'\n'*}"
    [ -n "$source_id" ] || { say "no source package $part in the lists"; exit 1; }
  else
    source_id=""  # unknown without lists: not compared
  fi
  key[$part]="part $part
toolchain $toolchain_id
recipe $(recipe_id "$part")
source $source_id"
done

part_current() {
  local part="$1" file="$parts/$1/.idx-key"
  [ "$force" = 0 ] && [ -f "$file" ] || return 1
  if [ "$lists_ok" = 1 ] || [ "$part" = asio ]; then
    [ "$(cat "$file")" = "${key[$part]}" ]
  else
    [ "$(grep -v '^source ' "$file")" = "$(grep -v '^source ' <<<"${key[$part]}")" ]
  fi
}

# --- Build what changed -------------------------------------------------------------
for part in "${all_parts[@]}"; do
  part_current "$part" && continue
  if [ "$part" != asio ]; then
    [ "$lists_ok" = 1 ] || { say "no deb-src lists: cannot fetch $part"; exit 1; }
  fi
  rm -rf "$work" "$parts/$part.new"
  mkdir -p "$work" "$parts/$part.new"
  version="$(dpkg-query -W -f='${Version}' libasio-dev 2>/dev/null || true)"
  if [ "$part" != asio ]; then
    fetch_source "$part"
    version="$fetched_version"
  fi
  say "building $part $version"
  "build_$part" "$parts/$part.new"
  printf '%s\n' "${key[$part]}" >"$parts/$part.new/.idx-key"
  echo "$part $version" >"$parts/$part.new/.idx-version"
  rm -rf "${parts:?}/$part"
  mv "$parts/$part.new" "$parts/$part"
  rm -rf "$work"
done

# --- The prefix: all parts together -----------------------------------------------
prefix_key="$(for part in "${all_parts[@]}"; do cat "$parts/$part/.idx-key"; done)"
if [ -f "$prefix/.idx-key" ] && [ "$(cat "$prefix/.idx-key")" = "$prefix_key" ]; then
  say "prefix up to date: $prefix"
else
  rm -rf "$prefix.new"
  mkdir -p "$prefix.new"
  for part in "${all_parts[@]}"; do cp -a "$parts/$part/." "$prefix.new/"; done
  rm -f "$prefix.new"/.idx-*
  # The parts' pkg-config (and any CMake) files name the part's directory.
  while IFS= read -r -d '' f; do
    sed -i "s|$parts/[a-z]*\(\.new\)\?|$prefix|g" "$f"
  done < <(grep -rlZ --include='*.cmake' --include='*.pc' "$parts/" "$prefix.new" || true)
  printf '%s\n' "$prefix_key" >"$prefix.new/.idx-key"
  for part in "${all_parts[@]}"; do cat "$parts/$part/.idx-version"; done >"$prefix.new/.idx-versions"
  rm -rf "$prefix"
  mv "$prefix.new" "$prefix"
  say "prefix ready: $prefix ($(tr '\n' ';' <"$prefix/.idx-versions"))"
fi
echo "$prefix"
