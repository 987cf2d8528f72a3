#!/usr/bin/env bash
# A throwaway MariaDB for the integration tests, the demo and the benchmark.
#
#   scripts/test-server.sh start [DIR]   start a fresh server in DIR (a new
#                                        temporary directory when omitted); on
#                                        success the only output on stdout is
#                                        the path of an env file to source
#   scripts/test-server.sh stop DIR      stop that server and remove DIR
#
# The server is made from nothing each time: its own data directory, a
# loopback TCP port that was free, a local socket, a CA and a server
# certificate made here, and these accounts (host '%'):
#
#   role     variables                     authentication
#   ADMIN    IDX_TEST_ADMIN_USER/_PASSWORD  mysql_native_password, all privileges
#   NOPW     IDX_TEST_NOPW_USER/_PASSWORD   mysql_native_password, empty password
#   SSL      IDX_TEST_SSL_USER/_PASSWORD    mysql_native_password, REQUIRE SSL
#   OLD      IDX_TEST_OLD_USER/_PASSWORD    mysql_old_password (server runs with secure_auth=0)
#   ED25519  IDX_TEST_ED25519_USER/_PASSWORD ed25519
#
# All but ADMIN have every privilege on the schema qan_fat and on the schemas
# whose names start with idx_test_ (and nothing else). Passwords are drawn
# afresh at every start. The OS user that ran "start" reaches the server as
# IDX_TEST_SOCKET_USER through the socket with unix_socket authentication
# (that is root when run as root).
#
# The env file exports IDX_TEST_SERVER_DIR, IDX_TEST_HOST (127.0.0.1),
# IDX_TEST_PORT, IDX_TEST_SOCKET, IDX_TEST_CA (the CA certificate, e.g. for
# SSL_CERT_FILE), IDX_TEST_CLIENT (the mariadb client binary),
# IDX_TEST_SOCKET_USER and the account variables above.
#
# Environment: IDX_TEST_SERVER_BASE (parent of the new directory when DIR is
# omitted; default /dev/shm when it has 2 GiB free, else TMPDIR or /tmp),
# IDX_TEST_SERVER_TIMEOUT (seconds to wait for the server, default 60),
# IDX_TEST_SERVER_ARGS (extra mariadbd options, split at blanks).
set -euo pipefail

readonly marker=".idx-test-server"
readonly socket_limit=107

say() { echo "test-server: $*" >&2; }
die() { say "$*"; exit 1; }

usage() {
  echo "usage: $0 start [DIR] | stop DIR" >&2
  exit 2
}

find_program() {
  local name="$1" dir
  if command -v "$name" >/dev/null 2>&1; then
    command -v "$name"
    return 0
  fi
  for dir in /usr/sbin /usr/local/sbin /usr/bin /usr/local/bin; do
    if [ -x "$dir/$name" ]; then
      echo "$dir/$name"
      return 0
    fi
  done
  return 1
}

# Single-quotes a value for a shell.
shell_quote() {
  local v="$1"
  printf "'%s'" "${v//\'/\'\\\'\'}"
}

port_in_use() {
  local port="$1"
  if command -v ss >/dev/null 2>&1; then
    [ -n "$(ss -Htan "( sport = :$port )" 2>/dev/null)" ]
  else
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null
  fi
}

pick_port() {
  local port tries=0
  while [ "$tries" -lt 200 ]; do
    port=$((20000 + RANDOM % 40000))
    if ! port_in_use "$port"; then
      echo "$port"
      return 0
    fi
    tries=$((tries + 1))
  done
  return 1
}

# Where a new server directory goes: IDX_TEST_SERVER_BASE when set, else a
# RAM disk with room to spare (an order of magnitude faster to initialise and
# fill than a disk that syncs), else TMPDIR, else /tmp. Short enough for the
# socket path either way.
pick_base() {
  local base
  if [ -n "${IDX_TEST_SERVER_BASE:-}" ]; then
    echo "$IDX_TEST_SERVER_BASE"
    return 0
  fi
  if [ -d /dev/shm ] && [ -w /dev/shm ] &&
    [ "$(df -Pk /dev/shm 2>/dev/null | awk 'NR == 2 { print $4 }')" -ge 2097152 ] 2>/dev/null; then
    echo /dev/shm
    return 0
  fi
  base="${TMPDIR:-/tmp}"
  if [ "${#base}" -gt 60 ] || [ ! -d "$base" ] || [ ! -w "$base" ]; then base=/tmp; fi
  echo "$base"
}

# The pid of the server in DIR, when a process with that pid is a mariadbd.
server_pid() {
  local dir="$1" file pid
  for file in "$dir/mariadbd.pid" "$dir/launcher.pid"; do
    [ -s "$file" ] || continue
    pid="$(tr -dc '0-9' <"$file")"
    [ -n "$pid" ] || continue
    kill -0 "$pid" 2>/dev/null || continue
    if [ -r "/proc/$pid/comm" ] && ! grep -qE '^(mariadbd|mysqld)$' "/proc/$pid/comm"; then
      continue
    fi
    echo "$pid"
    return 0
  done
  return 1
}

stop_server() {
  local dir="$1" pid waited=0
  pid="$(server_pid "$dir")" || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  # A clean shutdown takes one to two seconds; give it up to 30.
  while kill -0 "$pid" 2>/dev/null; do
    if [ "$waited" -ge 300 ]; then
      say "server (pid $pid) did not stop in 30 s; killing it"
      kill -KILL "$pid" 2>/dev/null || true
      break
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  # Reap it when it is our own child (after a failed start).
  wait "$pid" 2>/dev/null || true
}

cmd_stop() {
  [ "$#" -eq 1 ] || usage
  local dir="$1"
  if [ ! -e "$dir" ]; then
    say "$dir does not exist; nothing to stop"
    return 0
  fi
  [ -f "$dir/$marker" ] || die "$dir was not made by this script; not touching it"
  stop_server "$dir"
  rm -rf -- "$dir"
}

make_tls() {
  local tls="$1"
  mkdir -p "$tls"
  cat >"$tls/openssl.cnf" <<'EOF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = idxcheck test
[ca_ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[server_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF
  {
    openssl req -config "$tls/openssl.cnf" -x509 -newkey rsa:2048 -nodes -sha256 -days 30 \
      -subj "/CN=idxcheck test CA" -extensions ca_ext \
      -keyout "$tls/ca-key.pem" -out "$tls/ca.pem"
    openssl req -config "$tls/openssl.cnf" -new -newkey rsa:2048 -nodes -sha256 \
      -subj "/CN=localhost" -keyout "$tls/server-key.pem" -out "$tls/server.csr"
    openssl x509 -req -sha256 -days 30 -in "$tls/server.csr" \
      -CA "$tls/ca.pem" -CAkey "$tls/ca-key.pem" -set_serial "0x$(openssl rand -hex 8)" \
      -extfile "$tls/openssl.cnf" -extensions server_ext -out "$tls/server-cert.pem"
  } >"$tls/openssl.log" 2>&1 || { cat "$tls/openssl.log" >&2; die "could not make the certificates"; }
}

# State for the clean-up of a failed start.
start_dir=""
start_ok=0
start_made_dir=0

on_start_exit() {
  [ "$start_ok" -eq 1 ] && return 0
  [ -n "$start_dir" ] || return 0
  if [ -f "$start_dir/$marker" ]; then
    stop_server "$start_dir"
    if [ "$start_made_dir" -eq 1 ]; then
      rm -rf -- "$start_dir"
    else
      find "$start_dir" -mindepth 1 -delete 2>/dev/null || true
    fi
  fi
}

show_error_log() {
  local log="$1"
  if [ -s "$log" ]; then
    say "--- server error log ($log) ---"
    tail -n 40 "$log" >&2
    say "--- end of error log ---"
  fi
}

cmd_start() {
  [ "$#" -le 1 ] || usage
  local started_at
  started_at="$(date +%s%N)"

  local mariadbd install_db client admin
  mariadbd="$(find_program mariadbd)" || die "mariadbd not found (run scripts/install-deps.sh)"
  install_db="$(find_program mariadb-install-db)" || die "mariadb-install-db not found"
  client="$(find_program mariadb)" || die "mariadb client not found"
  admin="$(find_program mariadb-admin)" || die "mariadb-admin not found"
  command -v openssl >/dev/null 2>&1 || die "openssl not found"

  # The directory.
  trap on_start_exit EXIT
  local dir
  if [ "$#" -eq 1 ]; then
    dir="$1"
    if [ -e "$dir" ]; then
      [ -d "$dir" ] || die "$dir exists and is not a directory"
      [ -z "$(ls -A "$dir")" ] || die "$dir is not empty"
    else
      mkdir -p "$dir"
      start_made_dir=1
    fi
    dir="$(cd "$dir" && pwd)"
  else
    local base
    base="$(pick_base)"
    dir="$(mktemp -d "$base/idxdb.XXXXXX")"
    start_made_dir=1
  fi
  start_dir="$dir"
  touch "$dir/$marker"
  chmod 700 "$dir"

  local sock="$dir/mysqld.sock"
  [ "${#sock}" -le "$socket_limit" ] ||
    die "socket path $sock is ${#sock} bytes, more than $socket_limit; use a shorter DIR"

  local os_user
  os_user="$(id -un)"
  local -a as_root=()
  if [ "$(id -u)" -eq 0 ]; then as_root=(--user=root); fi

  # Certificates.
  make_tls "$dir/tls"

  # Data directory. No --user here: it would chown and break on blanks. A
  # small redo log keeps a server on a RAM disk small.
  local redo_size=16M
  mkdir -p "$dir/tmp"
  "$install_db" --no-defaults --datadir="$dir/data" --skip-test-db --skip-name-resolve \
    --auth-root-authentication-method=socket --auth-root-socket-user="$os_user" \
    --innodb-log-file-size="$redo_size" \
    >"$dir/install.log" 2>&1 || { cat "$dir/install.log" >&2; die "mariadb-install-db failed"; }

  # Server: a few tries, in case another process takes the port first.
  local timeout="${IDX_TEST_SERVER_TIMEOUT:-60}"
  local -a extra=()
  if [ -n "${IDX_TEST_SERVER_ARGS:-}" ]; then
    read -r -a extra <<<"$IDX_TEST_SERVER_ARGS"
  fi
  local port pid ready=0 deadline
  for _ in 1 2 3 4 5; do
    port="$(pick_port)" || die "no free loopback port found"
    : >"$dir/error.log"
    rm -f "$dir/mariadbd.pid"
    "$mariadbd" --no-defaults "${as_root[@]}" \
      --datadir="$dir/data" --tmpdir="$dir/tmp" \
      --port="$port" --bind-address=127.0.0.1 --socket="$sock" \
      --pid-file="$dir/mariadbd.pid" --log-error="$dir/error.log" \
      --skip-name-resolve --plugin-load-add=auth_ed25519 --innodb-log-file-size="$redo_size" \
      --ssl-ca="$dir/tls/ca.pem" --ssl-cert="$dir/tls/server-cert.pem" \
      --ssl-key="$dir/tls/server-key.pem" \
      "${extra[@]}" </dev/null >"$dir/mariadbd.out" 2>&1 &
    pid=$!
    echo "$pid" >"$dir/launcher.pid"

    deadline=$(($(date +%s) + timeout))
    while :; do
      if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid" 2>/dev/null || true
        break
      fi
      if [ -S "$sock" ] &&
        timeout 5 "$admin" --no-defaults --socket="$sock" --user="$os_user" --connect-timeout=1 \
          ping >/dev/null 2>&1; then
        ready=1
        break
      fi
      if [ "$(date +%s)" -ge "$deadline" ]; then
        show_error_log "$dir/error.log"
        die "the server did not answer within $timeout s"
      fi
      sleep 0.1
    done
    [ "$ready" -eq 1 ] && break
    if grep -qiE 'address already in use|bind on tcp/ip port' "$dir/error.log"; then
      say "port $port was taken; trying another"
      continue
    fi
    show_error_log "$dir/error.log"
    cat "$dir/mariadbd.out" >&2 || true
    die "the server exited during start-up"
  done
  [ "$ready" -eq 1 ] || { show_error_log "$dir/error.log"; die "the server could not bind a port"; }

  # Accounts. Hex passwords need no quoting in SQL, a shell or a DSN.
  local admin_pw ssl_pw old_pw ed_pw
  admin_pw="$(openssl rand -hex 12)"
  ssl_pw="$(openssl rand -hex 12)"
  old_pw="$(openssl rand -hex 12)"
  ed_pw="$(openssl rand -hex 12)"
  local sql
  sql="$(
    cat <<EOF
-- Accounts of other hosts or nameless ones would take precedence over '%'.
DELETE FROM mysql.global_priv WHERE User = '';
-- The machine's host name is of no use with skip-name-resolve (and warns).
DELETE FROM mysql.proxies_priv WHERE Host NOT IN ('localhost', '127.0.0.1', '::1');
FLUSH PRIVILEGES;
SET GLOBAL secure_auth = 0;
CREATE USER 'idx_admin'@'%' IDENTIFIED VIA mysql_native_password USING PASSWORD('$admin_pw');
GRANT ALL PRIVILEGES ON *.* TO 'idx_admin'@'%' WITH GRANT OPTION;
CREATE USER 'idx_nopw'@'%' IDENTIFIED VIA mysql_native_password USING PASSWORD('');
CREATE USER 'idx_ssl'@'%' IDENTIFIED VIA mysql_native_password USING PASSWORD('$ssl_pw') REQUIRE SSL;
SET SESSION old_passwords = 1;
CREATE USER 'idx_old'@'%' IDENTIFIED BY '$old_pw';
SET SESSION old_passwords = 0;
CREATE USER 'idx_ed25519'@'%' IDENTIFIED VIA ed25519 USING PASSWORD('$ed_pw');
EOF
    for u in idx_nopw idx_ssl idx_old idx_ed25519; do
      echo "GRANT ALL PRIVILEGES ON \`qan_fat\`.* TO '$u'@'%';"
      echo "GRANT ALL PRIVILEGES ON \`idx\\_test\\_%\`.* TO '$u'@'%';"
    done
  )"
  "$client" --no-defaults --socket="$sock" --user="$os_user" --batch \
    <<<"$sql" >"$dir/accounts.log" 2>&1 || {
    cat "$dir/accounts.log" >&2
    die "could not create the test accounts"
  }
  local plugin
  plugin="$("$client" --no-defaults --socket="$sock" --user="$os_user" -N -B \
    -e "SELECT plugin FROM mysql.user WHERE User = 'idx_old'")"
  [ "$plugin" = "mysql_old_password" ] || die "idx_old got plugin '$plugin', not mysql_old_password"

  # The env file.
  local env="$dir/env.sh"
  {
    echo "# Throwaway MariaDB started by scripts/test-server.sh; stop it with:"
    echo "#   scripts/test-server.sh stop $(shell_quote "$dir")"
    local name value
    for name in IDX_TEST_SERVER_DIR IDX_TEST_HOST IDX_TEST_PORT IDX_TEST_SOCKET IDX_TEST_CA \
      IDX_TEST_CLIENT IDX_TEST_SOCKET_USER \
      IDX_TEST_ADMIN_USER IDX_TEST_ADMIN_PASSWORD IDX_TEST_NOPW_USER IDX_TEST_NOPW_PASSWORD \
      IDX_TEST_SSL_USER IDX_TEST_SSL_PASSWORD IDX_TEST_OLD_USER IDX_TEST_OLD_PASSWORD \
      IDX_TEST_ED25519_USER IDX_TEST_ED25519_PASSWORD; do
      case "$name" in
        IDX_TEST_SERVER_DIR) value="$dir" ;;
        IDX_TEST_HOST) value="127.0.0.1" ;;
        IDX_TEST_PORT) value="$port" ;;
        IDX_TEST_SOCKET) value="$sock" ;;
        IDX_TEST_CA) value="$dir/tls/ca.pem" ;;
        IDX_TEST_CLIENT) value="$client" ;;
        IDX_TEST_SOCKET_USER) value="$os_user" ;;
        IDX_TEST_ADMIN_USER) value="idx_admin" ;;
        IDX_TEST_ADMIN_PASSWORD) value="$admin_pw" ;;
        IDX_TEST_NOPW_USER) value="idx_nopw" ;;
        IDX_TEST_NOPW_PASSWORD) value="" ;;
        IDX_TEST_SSL_USER) value="idx_ssl" ;;
        IDX_TEST_SSL_PASSWORD) value="$ssl_pw" ;;
        IDX_TEST_OLD_USER) value="idx_old" ;;
        IDX_TEST_OLD_PASSWORD) value="$old_pw" ;;
        IDX_TEST_ED25519_USER) value="idx_ed25519" ;;
        IDX_TEST_ED25519_PASSWORD) value="$ed_pw" ;;
      esac
      echo "export $name=$(shell_quote "$value")"
    done
  } >"$env"
  chmod 600 "$env"

  start_ok=1
  local ms=$((($(date +%s%N) - started_at) / 1000000))
  say "MariaDB ready in ${ms} ms: 127.0.0.1:$port, socket $sock, pid $(cat "$dir/mariadbd.pid" 2>/dev/null || echo "$pid")"
  echo "$env"
}

[ "$#" -ge 1 ] || usage
command="$1"
shift
case "$command" in
  start) cmd_start "$@" ;;
  stop) cmd_stop "$@" ;;
  *) usage ;;
esac
