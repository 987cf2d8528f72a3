#!/usr/bin/env bash
# Records the logins of idxcheck with a throwaway MySQL 9.7 through the relay
# of tests/tools/hostile_server/, one capture per way of
# caching_sha2_password and sha256_password, into tests/connection/captures:
# the fixtures that the fake server's conversations for these methods are
# checked against (tests/connection/mysql_capture_test.cpp).
#
#   scripts/capture-auth.sh [OUT_DIR]     default tests/connection/captures
#
# Each capture is "idxcheck export" with an account made for it, cut after
# the server's OK or ERR that ends the login; its first lines say how it was
# made and which account it used. The relay ends TLS itself (with the
# server's throwaway certificate) so that what travels inside TLS is
# recorded too. The server's RSA key pair is the one it made for itself at
# start; its private half is kept beside the captures (server-private-key.pem)
# so that the tests can read the encrypted passwords. Every account, password
# and key belongs to a server that is removed at the end.
#
# Needs root (the MySQL flavour of scripts/test-server.sh runs in a Debian
# root with chroot). Environment: IDX_TEST_BUILD_DIR (the sanitized build,
# default build-asan), and those of scripts/test-server.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
out="$(mkdir -p "${1:-tests/connection/captures}" && cd "${1:-tests/connection/captures}" && pwd)"

say() { echo "capture-auth: $*" >&2; }
die() {
  say "$*"
  exit 1
}

build="$(scripts/build-sanitized.sh idxcheck idx_hostile_server | tail -n 1)"
idxcheck="$build/src/idxcheck"
relay="$build/tests/idx_hostile_server"

work="$(mktemp -d "${TMPDIR:-/tmp}/idx-capture.XXXXXX")"
server_dir=""
relay_pid=""
cleanup() {
  if [ -n "$relay_pid" ]; then kill "$relay_pid" 2>/dev/null || true; fi
  rm -rf -- "$work"
  if [ -n "$server_dir" ]; then scripts/test-server.sh stop "$server_dir" || true; fi
}
trap cleanup EXIT

env_file="$(scripts/test-server.sh start --flavour mysql)" || die "the MySQL server did not start"
# shellcheck disable=SC1090
source "$env_file"
server_dir="$IDX_TEST_SERVER_DIR"

# Longer than the 20-byte scramble, so that the scramble repeats over it
# under RSA.
readonly password="capture-password-of-31-bytes-xy"
admin_sql() {
  "$IDX_TEST_CLIENT" --no-defaults --socket="$IDX_TEST_SOCKET" --user="$IDX_TEST_SOCKET_USER" --batch
}
# name method password
accounts=(
  "idx_cap_fast caching_sha2_password $password"
  "idx_cap_tls caching_sha2_password $password"
  "idx_cap_socket caching_sha2_password $password"
  "idx_cap_rsa caching_sha2_password $password"
  "idx_cap_empty caching_sha2_password -"
  "idx_cap_wrong caching_sha2_password $password"
  "idx_cap_sha256_tls sha256_password $password"
  "idx_cap_sha256_rsa sha256_password $password"
  "idx_cap_sha256_empty sha256_password -"
)
{
  echo "CREATE DATABASE IF NOT EXISTS qan_fat;"
  for a in "${accounts[@]}"; do
    read -r name method pw <<<"$a"
    [ "$pw" != - ] || pw=""
    echo "CREATE USER '$name'@'%' IDENTIFIED WITH $method BY '$pw';"
    echo "GRANT ALL PRIVILEGES ON qan_fat.* TO '$name'@'%';"
  done
} | admin_sql || die "could not make the accounts"

# login DIR DSN: idxcheck export in DIR against DSN; its exit status is not
# looked at (a refused login ends with 1).
login() {
  mkdir -p "$1"
  printf 'dsn: "%s"\n' "$2" >"$1/app.yml"
  (cd "$1" && "$idxcheck" export) >"$1/out" 2>&1 || true
}

# capture NAME WHAT USER PASSWORD NETWORK PARAMS: one recorded login.
capture() {
  local name="$1" what="$2" user="$3" pw="$4" network="$5" params="$6"
  local rec="$work/$name.rec" address relay_args=()
  case "$network" in
    tcp) relay_args=("127.0.0.1:$IDX_TEST_PORT") ;;
    tls) relay_args=(--tls "$IDX_TEST_SERVER_DIR/tls/server-cert.pem" "$IDX_TEST_SERVER_DIR/tls/server-key.pem"
      "127.0.0.1:$IDX_TEST_PORT") ;;
    unix) relay_args=("unix:$IDX_TEST_SOCKET") ;;
  esac
  : >"$work/relay.out"
  # A login that never reaches the relay must not leave it waiting.
  timeout 60 "$relay" record "${relay_args[@]}" "$rec" >"$work/relay.out" 2>&1 &
  relay_pid=$!
  local waited=0
  while [ ! -s "$work/relay.out" ]; do
    kill -0 "$relay_pid" 2>/dev/null || die "the relay did not start: $(cat "$work/relay.out")"
    [ "$waited" -lt 500 ] || die "the relay did not start"
    sleep 0.01
    waited=$((waited + 1))
  done
  address="$(head -n 1 "$work/relay.out")"
  local credentials="$user"
  [ -z "$pw" ] || credentials+=":$pw"
  local dsn
  case "$network" in
    unix) dsn="$credentials@unix($address)/qan_fat" ;;
    *) dsn="$credentials@tcp(127.0.0.1:$address)/qan_fat" ;;
  esac
  [ -z "$params" ] || dsn+="?$params"
  login "$work/$name" "$dsn"
  wait "$relay_pid" || die "the relay failed (the login: $(cat "$work/$name/out")): $(cat "$work/relay.out")"
  relay_pid=""
  {
    echo "# $what"
    echo "# Recorded from MySQL $IDX_TEST_VERSION (scripts/test-server.sh --flavour mysql) by"
    echo "# scripts/capture-auth.sh on $(date -u +%Y-%m-%d): idxcheck export through the relay of"
    echo "# tests/tools/hostile_server/, cut after the server's OK or ERR that ends the login."
    echo "# The account and the server were throwaway ones."
    echo "# user: $user"
    echo "# password: $pw"
    echo "# network: $network"
    echo "# params: $params"
    # The login: everything up to the first OK or ERR of the server after
    # the client's first packet.
    awk '/^#/ { next }
      { print }
      $1 == "C" { client = 1 }
      $1 == "S" && client && ($3 ~ /^(00|ff)/) { exit }' "$rec"
  } >"$out/$name.txt"
  say "$name: $(grep -c '^[SC] ' "$out/$name.txt") packets"
}

wrong_password="not-$password"
# Full authentication first: nothing is in the server's cache yet.
capture caching_sha2_full_tls "caching_sha2_password, full authentication over TLS (the account not cached)" \
  idx_cap_tls "$password" tls "tls=skip-verify"
capture caching_sha2_full_socket "caching_sha2_password, full authentication over the local socket (not cached)" \
  idx_cap_socket "$password" unix ""
capture caching_sha2_full_rsa "caching_sha2_password, full authentication over plain TCP with the server's RSA key (not cached)" \
  idx_cap_rsa "$password" tcp ""
# A first login fills the cache; the next one takes the fast path.
login "$work/fill-fast" "idx_cap_fast:$password@tcp(127.0.0.1:$IDX_TEST_PORT)/qan_fat"
capture caching_sha2_fast "caching_sha2_password, fast path over plain TCP (after a first login filled the cache)" \
  idx_cap_fast "$password" tcp ""
capture caching_sha2_empty "caching_sha2_password, empty password over plain TCP" idx_cap_empty "" tcp ""
login "$work/fill-wrong" "idx_cap_wrong:$password@tcp(127.0.0.1:$IDX_TEST_PORT)/qan_fat"
capture caching_sha2_wrong "caching_sha2_password, wrong password over plain TCP (the account cached)" \
  idx_cap_wrong "$wrong_password" tcp ""
capture sha256_tls "sha256_password over TLS" idx_cap_sha256_tls "$password" tls "tls=skip-verify"
capture sha256_rsa "sha256_password over plain TCP with the server's RSA key" idx_cap_sha256_rsa "$password" tcp ""
capture sha256_empty "sha256_password, empty password over plain TCP" idx_cap_sha256_empty "" tcp ""

{
  echo "# The RSA private key of the throwaway MySQL $IDX_TEST_VERSION server that the captures here were"
  echo "# recorded from (made by the server at its start, removed with it): the tests decrypt the"
  echo "# encrypted passwords of the captures with it."
  cat "$IDX_TEST_SERVER_DIR/data/private_key.pem"
} >"$out/server-private-key.pem"
say "captures written to $out"
