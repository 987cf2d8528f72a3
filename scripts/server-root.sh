#!/usr/bin/env bash
# The Debian root of a server flavour that this machine's own packages do not
# carry, made once per machine and kept in the user's cache directory:
#
#   scripts/server-root.sh FLAVOUR     prints the root's path on stdout, making
#                                      it first when it is missing or stale
#   scripts/server-root.sh --list      the flavours, one per line
#
#   flavour      Debian suite    packages
#   mysql        sid (unstable)  mysql-server-core mysql-client-core (MySQL 9.x)
#   mariadb-11   trixie (13)     mariadb-server mariadb-client (MariaDB 11.8)
#
# A root is a minimal debootstrap of the suite with the server's packages
# installed by apt inside it (no service started: policy-rc.d says no). It
# is made in a temporary directory beside its final place and renamed there
# only when complete, so that a root that exists is whole; a lock lets one
# process make it while others wait for it. A root whose recipe changed is
# made again. Making one needs root (debootstrap, which
# scripts/install-deps.sh installs, and chroot) and the Debian mirror of this
# machine's apt sources (IDX_SERVER_MIRROR overrides it).
#
# Environment: XDG_CACHE_HOME (the roots go to
# ${XDG_CACHE_HOME:-$HOME/.cache}/idxcheck-servers), IDX_SERVER_MIRROR,
# IDX_SERVER_ROOT_WAIT (seconds to wait for another process making the same
# root, default 1800).
set -euo pipefail
export LC_ALL=C.UTF-8 LANG=C.UTF-8

# Bump when what goes into a root changes: existing roots are then made anew.
readonly recipe=1

say() { echo "server-root: $*" >&2; }
die() {
  say "$*"
  exit 1
}

usage() {
  echo "usage: $0 FLAVOUR | --list" >&2
  exit 2
}

flavour_suite() {
  case "$1" in
    mysql) echo sid ;;
    mariadb-11) echo trixie ;;
    *) return 1 ;;
  esac
}

flavour_packages() {
  case "$1" in
    mysql) echo mysql-server-core mysql-client-core ;;
    mariadb-11) echo mariadb-server mariadb-client ;;
    *) return 1 ;;
  esac
}

# The Debian mirror that this machine's apt sources name (deb822 or
# one-line form), without the security archive.
pick_mirror() {
  if [ -n "${IDX_SERVER_MIRROR:-}" ]; then
    echo "$IDX_SERVER_MIRROR"
    return 0
  fi
  local url
  url="$(
    {
      cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '/^URIs:/ { for (i = 2; i <= NF; i++) print $i }'
      cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; break } }'
    } | grep -E '/debian/?$' | grep -v -- '-security' | head -n 1
  )"
  [ -n "$url" ] || return 1
  echo "${url%/}"
}

# The stamp a finished root carries: the recipe, the suite and the packages.
stamp_text() {
  local flavour="$1"
  echo "recipe=$recipe suite=$(flavour_suite "$flavour") packages=$(flavour_packages "$flavour")"
}

# Unmounts whatever is mounted below DIR (a make that was killed may leave
# /proc mounted), deepest first.
unmount_below() {
  local dir="$1" point
  awk -v d="$dir/" 'index($2, d) == 1 { print $2 }' /proc/mounts | sort -r | while read -r point; do
    umount -l "$point" 2>/dev/null || true
  done
}

remove_tree() {
  local dir="$1"
  [ -e "$dir" ] || return 0
  unmount_below "$dir"
  rm -rf --one-file-system -- "$dir"
}

# Makes the root of FLAVOUR at FINAL: debootstrap into a temporary
# directory, install the packages, stamp it, rename it into place.
make_root() {
  local flavour="$1" final="$2" suite mirror tmp started=$SECONDS
  suite="$(flavour_suite "$flavour")"
  mirror="$(pick_mirror)" || die "no Debian mirror in /etc/apt/sources.list*; set IDX_SERVER_MIRROR"
  local -a packages
  read -r -a packages <<<"$(flavour_packages "$flavour")"

  tmp="$(mktemp -d "$final.new.XXXXXX")"
  local log="$tmp.log"
  say "making the $flavour root ($suite from $mirror; a few minutes, once per machine; log $log)"
  # shellcheck disable=SC2064
  trap "remove_tree '$tmp'" EXIT

  # 1. A minimal system of the suite. The suite's Release may be past its
  #    Valid-Until date (an old snapshot): debootstrap checks only the
  #    signature.
  debootstrap --variant=minbase "$suite" "$tmp" "$mirror" >"$log" 2>&1 || {
    tail -n 30 "$log" >&2
    die "debootstrap of $suite failed (log $log)"
  }

  # 2. The server's packages, with no service started.
  printf '#!/bin/sh\nexit 101\n' >"$tmp/usr/sbin/policy-rc.d"
  chmod 755 "$tmp/usr/sbin/policy-rc.d"
  echo 'Acquire::Check-Valid-Until "false";' >"$tmp/etc/apt/apt.conf.d/99idxcheck"
  mount -t proc proc "$tmp/proc"
  local ok=1
  {
    chroot "$tmp" apt-get update &&
      DEBIAN_FRONTEND=noninteractive chroot "$tmp" apt-get install -y --no-install-recommends "${packages[@]}" &&
      chroot "$tmp" apt-get clean
  } >>"$log" 2>&1 || ok=0
  umount "$tmp/proc" 2>/dev/null || umount -l "$tmp/proc" 2>/dev/null || true
  if [ "$ok" -ne 1 ]; then
    tail -n 30 "$log" >&2
    die "installing ${packages[*]} in the $suite root failed (log $log)"
  fi

  # 3. Stamped and moved into place in one rename.
  {
    stamp_text "$flavour"
    # shellcheck disable=SC2016
    chroot "$tmp" dpkg-query -W -f='${Package} ${Version}\n' "${packages[@]}"
  } >"$tmp/.idxcheck-root"
  mv -T -- "$tmp" "$final"
  trap - EXIT
  rm -f -- "$log"
  say "the $flavour root took $((SECONDS - started)) s to make: $final"
}

root_is_current() {
  local flavour="$1" dir="$2"
  [ -f "$dir/.idxcheck-root" ] && [ "$(head -n 1 "$dir/.idxcheck-root")" = "$(stamp_text "$flavour")" ]
}

main() {
  [ "$#" -eq 1 ] || usage
  if [ "$1" = --list ]; then
    printf '%s\n' mysql mariadb-11
    return 0
  fi
  local flavour="$1"
  flavour_suite "$flavour" >/dev/null || die "unknown flavour '$flavour' (known: mysql, mariadb-11)"
  local cache="${XDG_CACHE_HOME:-$HOME/.cache}/idxcheck-servers"
  local final="$cache/$flavour"
  if root_is_current "$flavour" "$final"; then
    echo "$final"
    return 0
  fi

  [ "$(id -u)" -eq 0 ] || die "the $flavour root is made with debootstrap and chroot, which need root; run as root"
  "$here/install-deps.sh" debootstrap
  PATH="$PATH:/usr/sbin:/sbin"
  mkdir -p "$cache"

  # One maker at a time; the others wait and then find the root made.
  exec 9>"$cache/$flavour.lock"
  flock -w "${IDX_SERVER_ROOT_WAIT:-1800}" 9 || die "another process holds $cache/$flavour.lock; gave up waiting"
  if root_is_current "$flavour" "$final"; then
    echo "$final"
    return 0
  fi
  # Left-overs of a make that was stopped, and a root of an older recipe.
  local old
  for old in "$final".new.*; do
    [ -e "$old" ] || continue
    say "removing the half-made $old"
    remove_tree "$old"
    rm -f -- "$old.log"
  done
  if [ -e "$final" ]; then
    say "the $flavour root at $final is of another recipe; making it anew"
    remove_tree "$final"
  fi
  make_root "$flavour" "$final"
  echo "$final"
}

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
main "$@"
