#!/usr/bin/env bash
# Installs the Debian packages that idxcheck needs to build, test and run its
# demo, and the extra ones named as arguments. Idempotent: packages already
# present are not fetched again.
#
# A package of another architecture (libssl-dev:arm64, for the arm64 cross
# build) first adds that architecture to dpkg (dpkg --add-architecture) and
# refreshes the package lists, once: a machine that has it already is left
# alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libyaml-dev libssl-dev libasio-dev libhowardhinnant-date-dev libgtest-dev
  mariadb-server mariadb-client openssl tzdata ca-certificates
)
if [ "$#" -gt 0 ]; then packages+=("$@"); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ "${#missing[@]}" -eq 0 ] && exit 0

# The architectures that the missing packages name and dpkg lacks.
native="$(dpkg --print-architecture)"
read -r -a foreign <<<"$(dpkg --print-foreign-architectures | tr '\n' ' ')"
new_arches=()
for p in "${missing[@]}"; do
  case "$p" in *:*) ;; *) continue ;; esac
  arch="${p##*:}"
  case " all any $native ${foreign[*]} ${new_arches[*]} " in *" $arch "*) ;; *) new_arches+=("$arch") ;; esac
done

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "install-deps: need root (or sudo) to install: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
for arch in "${new_arches[@]}"; do
  echo "install-deps: adding the architecture $arch to dpkg" >&2
  "${as_root[@]}" dpkg --add-architecture "$arch"
done
"${as_root[@]}" apt-get update
"${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
