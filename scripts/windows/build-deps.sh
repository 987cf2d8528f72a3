#!/usr/bin/env bash
# Builds the libraries of the Windows cross build for x86_64 MinGW-w64 (POSIX
# threads) from Debian's source packages: OpenSSL (static libcrypto/libssl),
# libyaml and GoogleTest; and copies Asio's headers. Everything lands in a
# prefix kept outside the repository:
#
#   ${IDX_WIN_CACHE:-$HOME/.cache/idxcheck-win}/prefix
#
# The prefix carries a key (toolchain version, this recipe, the newest version
# of each source package that the archive lists, the host's Asio version); a
# prefix whose key differs is rebuilt, one that matches is kept as it is.
#
# Usage: scripts/windows/build-deps.sh [--force] [--offline]
#   --force    rebuild even when the key matches
#   --offline  do not refresh the package lists (also IDX_WIN_OFFLINE=1);
#              an existing prefix is then kept as long as the local parts of
#              the key match
# Progress goes to standard error; the last line on standard output is the
# prefix's path.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cache="${IDX_WIN_CACHE:-$HOME/.cache/idxcheck-win}"
prefix="$cache/prefix"
triple=x86_64-w64-mingw32
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
jobs="${IDX_WIN_JOBS:-2}"

# Fixed Windows paths compiled into libcrypto for its configuration file,
# engines and providers. They lie under the system directory, which only
# administrators (TrustedInstaller) can write to, and do not exist: nothing
# there is ever loaded unless an administrator puts it there. Left to itself
# OpenSSL would compile in the build machine's prefix, which on Windows reads
# as a path on the current drive that any user may create.
win_openssldir='C:/Windows/System32/idxcheck/ssl'
win_enginesdir='C:/Windows/System32/idxcheck/engines-3'
win_modulesdir='C:/Windows/System32/idxcheck/ossl-modules'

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

"$root/scripts/install-deps.sh" g++-mingw-w64-x86-64-posix wine64 dpkg-dev xz-utils make perl
for tool in "$triple-gcc-posix" "$triple-g++-posix" cmake dpkg-source apt-get; do
  command -v "$tool" >/dev/null || { say "missing tool: $tool"; exit 1; }
done

mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9

# --- A private apt configuration with deb-src lists ---------------------------
# The system's own source lists and package lists stay untouched: the deb-src
# entries mirror the system's Debian entries, but live under the cache.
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
  local entries
  entries="$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT) $(ORIGIN) $(TARGET_OF)' |
    awk '$4 == "Debian" && $5 == "deb" { print $1, $2, $3 }' | sort -u)"
  if [ -z "$entries" ]; then
    say "the system's apt lists name no Debian archive (run apt-get update first)"
    return 1
  fi
  local tmp="$apt_dir/sources/idxcheck-src.sources.tmp"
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
  local pkg="$1" versions=() v i j t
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
  printf '%s\n' "${versions[@]}"
}

# --- The key ----------------------------------------------------------------------
lists_ok=0
if [ "$offline" != 1 ]; then
  if refresh_lists; then lists_ok=1; else say "could not refresh the deb-src lists"; fi
fi
if [ "$lists_ok" = 0 ] && [ -f "$apt_dir/sources/idxcheck-src.sources" ] &&
   compgen -G "$apt_dir/lists/*Sources*" >/dev/null; then
  lists_ok=1  # older lists from an earlier run
fi

packages=(openssl libyaml googletest)
declare -A newest=()
if [ "$lists_ok" = 1 ]; then
  for pkg in "${packages[@]}"; do
    newest[$pkg]="$(listed_versions "$pkg" | head -n1)"
    [ -n "${newest[$pkg]}" ] || { say "no source package $pkg in the lists"; exit 1; }
  done
fi

gcc_version="$("$triple-g++-posix" -dumpfullversion)"
gcc_package="$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix 2>/dev/null || echo unknown)"
asio_version="$(dpkg-query -W -f='${Version}' libasio-dev 2>/dev/null || echo unknown)"
recipe="$(cat "${BASH_SOURCE[0]}" "$toolchain" | sha256sum | cut -c1-16)"

local_key="recipe $recipe
toolchain $gcc_version $gcc_package
asio $asio_version"
if [ "$lists_ok" = 1 ]; then
  key="$local_key"
  for pkg in "${packages[@]}"; do key+=$'\n'"$pkg ${newest[$pkg]}"; done
fi

if [ "$force" = 0 ] && [ -f "$prefix/.idx-key" ]; then
  if [ "$lists_ok" = 1 ] && [ "$(cat "$prefix/.idx-key")" = "$key" ]; then
    say "prefix up to date: $prefix"
    echo "$prefix"
    exit 0
  fi
  if [ "$lists_ok" = 0 ] && [ "$(head -n3 "$prefix/.idx-key")" = "$local_key" ]; then
    say "no package lists; keeping the prefix built earlier: $prefix"
    echo "$prefix"
    exit 0
  fi
fi
[ "$lists_ok" = 1 ] || { say "no deb-src lists and no usable prefix"; exit 1; }

# --- Sources ----------------------------------------------------------------------
downloads="$cache/downloads"
work="$cache/work"
logs="$cache/logs"
new_prefix="$cache/prefix.new"
rm -rf "$work" "$new_prefix"
mkdir -p "$downloads" "$work" "$logs" "$new_prefix"

declare -A built=()

# Unpacks the newest version of a source package that the archive serves
# (some listed versions are not), with Debian's patches applied, into
# $work/<pkg>.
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
    if dpkg-source -x "$dsc" "$work/$pkg" >"$logs/$pkg-unpack.log" 2>&1; then
      built[$pkg]="$v"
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

build_openssl() {
  local src="$work/openssl" log="$logs/openssl.log"
  : >"$log"
  say "building OpenSSL ${built[openssl]} (a few minutes)"
  local dirs=(OPENSSLDIR="$win_openssldir" ENGINESDIR="$win_enginesdir" MODULESDIR="$win_modulesdir")
  (
    cd "$src"
    run_logged "$log" env CC=gcc-posix CXX=g++-posix ./Configure mingw64 \
      --cross-compile-prefix="$triple-" --prefix="$new_prefix" --libdir=lib \
      no-shared no-tests
    run_logged "$log" make -j"$jobs" build_libs "${dirs[@]}"
    run_logged "$log" make install_dev "${dirs[@]}"
  )
  # The compiled-in directories must be the fixed ones, not the prefix.
  if ! grep -aq "OPENSSLDIR: \"$win_openssldir\"" "$new_prefix/lib/libcrypto.a"; then
    say "libcrypto does not carry OPENSSLDIR $win_openssldir"
    return 1
  fi
}

cmake_library() {
  local name="$1" src="$2"; shift 2
  local log="$logs/$name.log"
  : >"$log"
  say "building $name ${built[$name]}"
  run_logged "$log" cmake -S "$src" -B "$work/$name-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DIDX_WIN_PREFIX="$new_prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$new_prefix" \
    -DBUILD_SHARED_LIBS=OFF "$@"
  run_logged "$log" cmake --build "$work/$name-build" -j"$jobs"
  run_logged "$log" cmake --install "$work/$name-build"
}

for pkg in "${packages[@]}"; do fetch_source "$pkg"; done

build_openssl
cmake_library libyaml "$work/libyaml" -DBUILD_TESTING=OFF -DINSTALL_CMAKE_DIR=lib/cmake/yaml
cmake_library googletest "$work/googletest" -DINSTALL_GTEST=ON -DBUILD_GMOCK=ON \
  -Dgtest_disable_pthreads=ON

say "copying Asio $asio_version headers"
[ -f /usr/include/asio.hpp ] || { say "libasio-dev is not installed"; exit 1; }
mkdir -p "$new_prefix/include"
cp -r /usr/include/asio.hpp /usr/include/asio "$new_prefix/include/"

printf '%s\n' "$key" >"$new_prefix/.idx-key"
{
  for pkg in "${packages[@]}"; do echo "$pkg ${built[$pkg]}"; done
  echo "asio $asio_version"
  echo "toolchain $gcc_version"
} >"$new_prefix/.idx-versions"

rm -rf "$prefix"
mv "$new_prefix" "$prefix"
rm -rf "$work"
say "prefix ready: $prefix ($(tr '\n' ';' <"$prefix/.idx-versions"))"
echo "$prefix"
