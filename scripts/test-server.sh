#!/usr/bin/env bash
# A throwaway database server for the integration tests, the demo and the
# benchmark, in one of three flavours:
#
#   flavour      server                         packages
#   mariadb      MariaDB 10.11 (the default)    this machine's own
#   mariadb-11   MariaDB 11.8                   Debian 13 (trixie)
#   mysql        MySQL 9.7                      Debian unstable (sid)
#
#   scripts/test-server.sh start [--flavour F] [DIR]
#                                        start a fresh server in DIR (a new
#                                        temporary directory when omitted); on
#                                        success the only output on stdout is
#                                        the path of an env file to source
#   scripts/test-server.sh stop DIR      stop that server and remove DIR
#   scripts/test-server.sh run [--flavour F] -- COMMAND [ARG...]
#                                        COMMAND with a fresh server's
#                                        variables in its environment, the
#                                        server stopped when COMMAND ends
#                                        whatever its status; exits with
#                                        COMMAND's status (1 when the server
#                                        did not start or stop)
#
# The server is made from nothing each time: its own data directory, a
# loopback TCP port that was free, a local socket, a CA and a server
# certificate made here, and these accounts (host '%'):
#
#   role     variables                        mariadb, mariadb-11     mysql
#   ADMIN    IDX_TEST_ADMIN_USER/_PASSWORD    mysql_native_password   caching_sha2_password
#   NOPW     IDX_TEST_NOPW_USER/_PASSWORD     mysql_native_password   caching_sha2_password
#   SSL      IDX_TEST_SSL_USER/_PASSWORD      mysql_native_password   caching_sha2_password
#   OLD      IDX_TEST_OLD_USER/_PASSWORD      mysql_old_password      -
#   ED25519  IDX_TEST_ED25519_USER/_PASSWORD  ed25519                 -
#   PARSEC   IDX_TEST_PARSEC_USER/_PASSWORD   parsec (mariadb-11)     -
#   SHA256   IDX_TEST_SHA256_USER/_PASSWORD   -                       sha256_password
#
# ADMIN holds all privileges; NOPW has an empty password; SSL is REQUIRE SSL;
# OLD needs secure_auth=0, which the MariaDB servers run with. All but ADMIN
# have every privilege on the schema qan_fat and on the schemas whose names
# start with idx_test_ (and nothing else). Passwords are drawn afresh at every
# start. The OS user that ran "start" reaches the server as
# IDX_TEST_SOCKET_USER through the socket with socket authentication
# (unix_socket, or MySQL's auth_socket; that is root when run as root).
#
# mariadb-11 and mysql run from a Debian root that scripts/server-root.sh
# makes once per machine (a few minutes) in the user's cache directory; the
# server runs in it with chroot, so these two flavours need root, and their
# server directory lies inside the root (ROOT/srv/idxdb.XXXXXX; a DIR given
# must be there too). Their stock client runs from the root with the root's
# own libraries, through the wrapper DIR/client. The MySQL server runs with
# local_infile=ON (its default is OFF) and also listens on a second port, its
# administrative interface, which presents the certificate that the server
# made for itself at initialisation (signed by its own CA) instead of ours.
#
# The env file exports IDX_TEST_FLAVOUR, IDX_TEST_VERSION (SELECT VERSION()),
# IDX_TEST_SERVER_DIR, IDX_TEST_HOST (127.0.0.1), IDX_TEST_PORT,
# IDX_TEST_SOCKET, IDX_TEST_CA (the CA certificate, e.g. for SSL_CERT_FILE),
# IDX_TEST_CLIENT (the stock client of the flavour), IDX_TEST_ERROR_LOG (the
# server's error log), IDX_TEST_SOCKET_USER, the variables of the flavour's
# accounts above, and for mysql IDX_TEST_OWN_TLS_PORT and IDX_TEST_OWN_CA
# (the administrative port and the server's own CA certificate).
#
# Environment: IDX_TEST_SERVER_BASE (parent of the new directory when DIR is
# omitted, mariadb only; default /dev/shm when it has 2 GiB free, else TMPDIR
# or /tmp), IDX_TEST_SERVER_TIMEOUT (seconds to wait for the server, default
# 60), IDX_TEST_SERVER_ARGS (extra server options, split at blanks), and
# those of scripts/server-root.sh.
set -euo pipefail

readonly marker=".idx-test-server"
readonly socket_limit=107

say() { echo "test-server: $*" >&2; }
die() { say "$*"; exit 1; }

usage() {
  echo "usage: $0 start [--flavour mariadb|mariadb-11|mysql] [DIR] | stop DIR" >&2
  echo "       $0 run [--flavour mariadb|mariadb-11|mysql] -- COMMAND [ARG...]" >&2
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
  for file in "$dir/server.pid" "$dir/launcher.pid"; do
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

cmd_run() {
  local -a start_args=()
  while [ "$#" -gt 0 ] && [ "$1" != -- ]; do
    start_args+=("$1")
    shift
  done
  [ "$#" -ge 2 ] || usage
  shift
  local env_file status=0
  env_file="$("$here/test-server.sh" start "${start_args[@]}")" || die "the server did not start"
  run_dir="$(dirname "$env_file")"
  trap '"$here/test-server.sh" stop "$run_dir" || true' EXIT
  # shellcheck disable=SC1090
  (source "$env_file" && "$@") || status=$?
  trap - EXIT
  "$here/test-server.sh" stop "$run_dir" || die "the server in $run_dir did not stop"
  return "$status"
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

# --- The flavours --------------------------------------------------------
# prepare_flavour sets, for the flavour in $flavour:
#   root       the Debian root the server runs in (empty: this machine)
#   run        the prefix that runs the root's programs (chroot ROOT)
#   daemon     the server, install_db (MariaDB), inside_client, admin_tool:
#              paths as seen through run
#   family     mariadb or mysql
flavour=mariadb
root=""
run=()
daemon=""
install_db=""
inside_client=""
admin_tool=""
family=""

prepare_flavour() {
  command -v openssl >/dev/null 2>&1 || die "openssl not found"
  case "$flavour" in
    mariadb)
      family=mariadb
      daemon="$(find_program mariadbd)" || die "mariadbd not found (run scripts/install-deps.sh)"
      install_db="$(find_program mariadb-install-db)" || die "mariadb-install-db not found"
      inside_client="$(find_program mariadb)" || die "mariadb client not found"
      admin_tool="$(find_program mariadb-admin)" || die "mariadb-admin not found"
      return 0
      ;;
    mariadb-11)
      family=mariadb
      daemon=/usr/sbin/mariadbd
      install_db=/usr/bin/mariadb-install-db
      inside_client=/usr/bin/mariadb
      admin_tool=/usr/bin/mariadb-admin
      ;;
    mysql)
      family=mysql
      daemon=/usr/sbin/mysqld
      inside_client=/usr/bin/mysql
      admin_tool=/usr/bin/mysqladmin
      ;;
    *) die "unknown flavour '$flavour' (known: mariadb, mariadb-11, mysql)" ;;
  esac
  [ "$(id -u)" -eq 0 ] || die "the $flavour server runs in a Debian root with chroot, which needs root; run as root"
  root="$("$here/server-root.sh" "$flavour")" || die "the Debian root of the $flavour flavour could not be made"
  run=(chroot "$root")
  local program
  for program in "$daemon" "$install_db" "$inside_client" "$admin_tool"; do
    [ -z "$program" ] || [ -x "$root$program" ] || die "$root$program is missing: the $flavour root is broken (remove $root)"
  done
}

# A path below the root as the server sees it.
inside() { echo "${1#"$root"}"; }

# A wrapper that runs the root's stock client from outside the root, with
# the root's own loader and libraries, so that it takes the paths of this
# machine (socket, certificates, files) as they are.
write_client_wrapper() {
  local wrapper="$1" loader libs
  loader="$(find "$root/usr/lib/x86_64-linux-gnu" "$root/lib64" -maxdepth 1 -name 'ld-linux*.so.2' 2>/dev/null | head -n 1)"
  [ -n "$loader" ] || die "no dynamic loader in $root: the $flavour root is broken (remove $root)"
  libs="$root/usr/lib/x86_64-linux-gnu:$root/lib/x86_64-linux-gnu"
  {
    echo '#!/bin/sh'
    echo "# The stock client of the $flavour root $root, run from outside it."
    if [ "$family" = mariadb ]; then
      # Its authentication plugins (parsec, ed25519) from the root too.
      echo "MARIADB_PLUGIN_DIR=$(shell_quote "$root/usr/lib/x86_64-linux-gnu/libmariadb3/plugin")"
      echo "export MARIADB_PLUGIN_DIR"
    fi
    echo "exec $(shell_quote "$loader") --library-path $(shell_quote "$libs") $(shell_quote "$root$inside_client") \"\$@\""
  } >"$wrapper"
  chmod 755 "$wrapper"
  "$wrapper" --version >/dev/null 2>&1 || die "the $flavour client does not run from outside its root ($wrapper)"
}

# Initialises the data directory DIR/data.
init_data() {
  local dir="$1" redo_size="$2"
  case "$flavour" in
    mariadb)
      # No --user here: it would chown and break on blanks.
      "$install_db" --no-defaults --datadir="$dir/data" --skip-test-db --skip-name-resolve \
        --auth-root-authentication-method=socket --auth-root-socket-user="$os_user" \
        --innodb-log-file-size="$redo_size" >"$dir/install.log" 2>&1
      ;;
    mariadb-11)
      # The root's host name does not resolve: --force goes on without it.
      "${run[@]}" "$install_db" --no-defaults --datadir="$(inside "$dir/data")" --skip-test-db \
        --skip-name-resolve --force --auth-root-authentication-method=socket --auth-root-socket-user="$os_user" \
        --innodb-log-file-size="$redo_size" >"$dir/install.log" 2>&1
      ;;
    mysql)
      # root@localhost gets an empty password, changed to socket
      # authentication with the accounts. The server also makes its own CA,
      # certificate and RSA key pair in the data directory.
      "${run[@]}" "$daemon" --no-defaults --initialize-insecure --user=root --datadir="$(inside "$dir/data")" \
        >"$dir/install.log" 2>&1
      ;;
  esac
}

# The server's command line for the ports in server_port and admin_port.
server_args=()
set_server_args() {
  local dir="$1" redo_size="$2" d
  d="$(inside "$dir")"
  server_args=(
    "${run[@]}" "$daemon" --no-defaults "${as_root[@]}"
    --datadir="$d/data" --tmpdir="$d/tmp" --port="$server_port" --bind-address=127.0.0.1
    --socket="$d/mysqld.sock" --pid-file="$d/server.pid" --log-error="$d/error.log" --skip-name-resolve
    --ssl-ca="$d/tls/ca.pem" --ssl-cert="$d/tls/server-cert.pem" --ssl-key="$d/tls/server-key.pem"
  )
  case "$flavour" in
    mariadb) server_args+=(--plugin-load-add=auth_ed25519 --innodb-log-file-size="$redo_size") ;;
    mariadb-11)
      server_args+=(--plugin-load-add=auth_ed25519 --plugin-load-add=auth_parsec --innodb-log-file-size="$redo_size")
      ;;
    mysql)
      server_args+=(
        --mysqlx=OFF --local-infile=ON --secure-file-priv="$d/tmp"
        --admin-address=127.0.0.1 --admin-port="$admin_port" --admin-ssl-ca="$d/data/ca.pem"
        --admin-ssl-cert="$d/data/server-cert.pem" --admin-ssl-key="$d/data/server-key.pem"
      )
      ;;
  esac
}

# The SQL that makes the accounts; passwords in the pw_* variables.
account_sql() {
  local -a users=(idx_nopw idx_ssl)
  if [ "$family" = mysql ]; then
    users+=(idx_sha256)
    cat <<SQL
CREATE USER 'idx_admin'@'%' IDENTIFIED WITH caching_sha2_password BY '$pw_admin';
GRANT ALL PRIVILEGES ON *.* TO 'idx_admin'@'%' WITH GRANT OPTION;
CREATE USER 'idx_nopw'@'%' IDENTIFIED WITH caching_sha2_password BY '';
CREATE USER 'idx_ssl'@'%' IDENTIFIED WITH caching_sha2_password BY '$pw_ssl' REQUIRE SSL;
CREATE USER 'idx_sha256'@'%' IDENTIFIED WITH sha256_password BY '$pw_sha256';
INSTALL PLUGIN auth_socket SONAME 'auth_socket.so';
CREATE USER IF NOT EXISTS '$os_user'@'localhost';
ALTER USER '$os_user'@'localhost' IDENTIFIED WITH auth_socket;
GRANT ALL PRIVILEGES ON *.* TO '$os_user'@'localhost' WITH GRANT OPTION;
SQL
  else
    users+=(idx_old idx_ed25519)
    cat <<SQL
-- Accounts of other hosts or nameless ones would take precedence over '%'.
DELETE FROM mysql.global_priv WHERE User = '';
-- The machine's host name is of no use with skip-name-resolve (and warns).
DELETE FROM mysql.proxies_priv WHERE Host NOT IN ('localhost', '127.0.0.1', '::1');
FLUSH PRIVILEGES;
SET GLOBAL secure_auth = 0;
CREATE USER 'idx_admin'@'%' IDENTIFIED VIA mysql_native_password USING PASSWORD('$pw_admin');
GRANT ALL PRIVILEGES ON *.* TO 'idx_admin'@'%' WITH GRANT OPTION;
CREATE USER 'idx_nopw'@'%' IDENTIFIED VIA mysql_native_password USING PASSWORD('');
CREATE USER 'idx_ssl'@'%' IDENTIFIED VIA mysql_native_password USING PASSWORD('$pw_ssl') REQUIRE SSL;
SET SESSION old_passwords = 1;
CREATE USER 'idx_old'@'%' IDENTIFIED BY '$pw_old';
SET SESSION old_passwords = 0;
CREATE USER 'idx_ed25519'@'%' IDENTIFIED VIA ed25519 USING PASSWORD('$pw_ed25519');
SQL
    if [ "$flavour" = mariadb-11 ]; then
      users+=(idx_parsec)
      echo "CREATE USER 'idx_parsec'@'%' IDENTIFIED VIA parsec USING PASSWORD('$pw_parsec');"
    fi
  fi
  local u
  for u in "${users[@]}"; do
    echo "GRANT ALL PRIVILEGES ON \`qan_fat\`.* TO '$u'@'%';"
    echo "GRANT ALL PRIVILEGES ON \`idx\\_test\\_%\`.* TO '$u'@'%';"
  done
}

# The env file's variables of this flavour, as "NAME VALUE" lines.
env_lines() {
  local dir="$1" client="$2" version="$3"
  printf '%s\n' \
    "IDX_TEST_FLAVOUR $flavour" "IDX_TEST_VERSION $version" "IDX_TEST_SERVER_DIR $dir" \
    "IDX_TEST_HOST 127.0.0.1" "IDX_TEST_PORT $server_port" "IDX_TEST_SOCKET $dir/mysqld.sock" \
    "IDX_TEST_CA $dir/tls/ca.pem" "IDX_TEST_CLIENT $client" "IDX_TEST_ERROR_LOG $dir/error.log" \
    "IDX_TEST_SOCKET_USER $os_user" \
    "IDX_TEST_ADMIN_USER idx_admin" "IDX_TEST_ADMIN_PASSWORD $pw_admin" \
    "IDX_TEST_NOPW_USER idx_nopw" "IDX_TEST_NOPW_PASSWORD " \
    "IDX_TEST_SSL_USER idx_ssl" "IDX_TEST_SSL_PASSWORD $pw_ssl"
  if [ "$family" = mysql ]; then
    printf '%s\n' "IDX_TEST_SHA256_USER idx_sha256" "IDX_TEST_SHA256_PASSWORD $pw_sha256" \
      "IDX_TEST_OWN_TLS_PORT $admin_port" "IDX_TEST_OWN_CA $dir/data/ca.pem"
  else
    printf '%s\n' "IDX_TEST_OLD_USER idx_old" "IDX_TEST_OLD_PASSWORD $pw_old" \
      "IDX_TEST_ED25519_USER idx_ed25519" "IDX_TEST_ED25519_PASSWORD $pw_ed25519"
  fi
  if [ "$flavour" = mariadb-11 ]; then
    printf '%s\n' "IDX_TEST_PARSEC_USER idx_parsec" "IDX_TEST_PARSEC_PASSWORD $pw_parsec"
  fi
}

# --- start -----------------------------------------------------------------
os_user=""
as_root=()
server_port=""
admin_port=""
pw_admin="" pw_ssl="" pw_old="" pw_ed25519="" pw_parsec="" pw_sha256=""

cmd_start() {
  local started_at
  started_at="$(date +%s%N)"
  local -a rest=()
  while [ "$#" -gt 0 ]; do
    case "$1" in
      --flavour=*) flavour="${1#--flavour=}" ;;
      --flavour)
        [ "$#" -ge 2 ] || usage
        flavour="$2"
        shift
        ;;
      -*) usage ;;
      *) rest+=("$1") ;;
    esac
    shift
  done
  [ "${#rest[@]}" -le 1 ] || usage
  prepare_flavour

  # The directory: for a flavour of a root, inside the root, where the
  # server sees it.
  trap on_start_exit EXIT
  local dir
  if [ "${#rest[@]}" -eq 1 ]; then
    dir="${rest[0]}"
    if [ -e "$dir" ]; then
      [ -d "$dir" ] || die "$dir exists and is not a directory"
      [ -z "$(ls -A "$dir")" ] || die "$dir is not empty"
    else
      mkdir -p "$dir"
      start_made_dir=1
    fi
    dir="$(cd "$dir" && pwd)"
    if [ -n "$root" ] && [ "${dir#"$root"/}" = "$dir" ]; then
      [ "$start_made_dir" -eq 0 ] || rmdir "$dir"
      die "the $flavour server's directory must lie inside its root $root"
    fi
  else
    local base
    if [ -n "$root" ]; then
      base="$root/srv"
      mkdir -p "$base"
    else
      base="$(pick_base)"
    fi
    dir="$(mktemp -d "$base/idxdb.XXXXXX")"
    start_made_dir=1
  fi
  start_dir="$dir"
  touch "$dir/$marker"
  chmod 700 "$dir"

  local sock="$dir/mysqld.sock"
  [ "${#sock}" -le "$socket_limit" ] ||
    die "socket path $sock is ${#sock} bytes, more than $socket_limit; use a shorter DIR (or cache directory)"

  os_user="$(id -un)"
  if [ "$(id -u)" -eq 0 ]; then as_root=(--user=root); fi

  local client="$inside_client"
  if [ -n "$root" ]; then
    client="$dir/client"
    write_client_wrapper "$client"
  fi

  # Certificates, and the data directory. A small redo log keeps a server on
  # a RAM disk small.
  make_tls "$dir/tls"
  local redo_size=16M
  mkdir -p "$dir/tmp"
  init_data "$dir" "$redo_size" || { cat "$dir/install.log" >&2; die "initialising the $flavour data directory failed"; }

  # Server: a few tries, in case another process takes a port first.
  local timeout="${IDX_TEST_SERVER_TIMEOUT:-60}"
  local -a extra=()
  if [ -n "${IDX_TEST_SERVER_ARGS:-}" ]; then
    read -r -a extra <<<"$IDX_TEST_SERVER_ARGS"
  fi
  local pid ready=0 deadline
  for _ in 1 2 3 4 5; do
    server_port="$(pick_port)" || die "no free loopback port found"
    admin_port="$(pick_port)" || die "no free loopback port found"
    [ "$admin_port" != "$server_port" ] || continue
    : >"$dir/error.log"
    rm -f "$dir/server.pid"
    set_server_args "$dir" "$redo_size"
    "${server_args[@]}" "${extra[@]}" </dev/null >"$dir/server.out" 2>&1 &
    pid=$!
    echo "$pid" >"$dir/launcher.pid"

    deadline=$(($(date +%s) + timeout))
    while :; do
      if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid" 2>/dev/null || true
        break
      fi
      if [ -S "$sock" ] &&
        timeout 5 "${run[@]}" "$admin_tool" --no-defaults --socket="$(inside "$sock")" --user="$os_user" \
          --connect-timeout=1 ping >/dev/null 2>&1; then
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
      say "port $server_port or $admin_port was taken; trying others"
      continue
    fi
    show_error_log "$dir/error.log"
    cat "$dir/server.out" >&2 || true
    die "the server exited during start-up"
  done
  [ "$ready" -eq 1 ] || { show_error_log "$dir/error.log"; die "the server could not bind a port"; }

  # Accounts. Hex passwords need no quoting in SQL, a shell or a DSN. The
  # first login is as root through the socket: socket authentication on
  # MariaDB, the empty password of --initialize-insecure on MySQL.
  pw_admin="$(openssl rand -hex 12)"
  pw_ssl="$(openssl rand -hex 12)"
  pw_old="$(openssl rand -hex 12)"
  pw_ed25519="$(openssl rand -hex 12)"
  pw_parsec="$(openssl rand -hex 12)"
  pw_sha256="$(openssl rand -hex 12)"
  local -a admin_login=("${run[@]}" "$inside_client" --no-defaults --socket="$(inside "$sock")" --batch)
  account_sql | "${admin_login[@]}" --user="$os_user" >"$dir/accounts.log" 2>&1 || {
    cat "$dir/accounts.log" >&2
    die "could not create the test accounts"
  }
  local version
  version="$("${admin_login[@]}" --user="$os_user" -N -e 'SELECT VERSION()' 2>"$dir/accounts.log")" || {
    cat "$dir/accounts.log" >&2
    die "the socket account $os_user cannot log in"
  }
  if [ "$family" = mariadb ]; then
    local plugin
    plugin="$("${admin_login[@]}" --user="$os_user" -N -e "SELECT plugin FROM mysql.user WHERE User = 'idx_old'")"
    [ "$plugin" = "mysql_old_password" ] || die "idx_old got plugin '$plugin', not mysql_old_password"
  fi

  # The env file.
  local env="$dir/env.sh"
  {
    echo "# Throwaway $flavour server started by scripts/test-server.sh; stop it with:"
    echo "#   scripts/test-server.sh stop $(shell_quote "$dir")"
    local name value
    while read -r name value; do
      echo "export $name=$(shell_quote "$value")"
    done < <(env_lines "$dir" "$client" "$version")
  } >"$env"
  chmod 600 "$env"

  start_ok=1
  local ms=$((($(date +%s%N) - started_at) / 1000000))
  say "$flavour $version ready in ${ms} ms: 127.0.0.1:$server_port, socket $sock, pid $(cat "$dir/server.pid" 2>/dev/null || echo "$pid")"
  echo "$env"
}

[ "$#" -ge 1 ] || usage
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
command="$1"
shift
case "$command" in
  start) cmd_start "$@" ;;
  stop) cmd_stop "$@" ;;
  run) cmd_run "$@" ;;
  *) usage ;;
esac
