# shellcheck shell=bash
# Sourced by scripts/bench/flavour.sh: the room that the tables take.
#
#   choose_server_base LARGEST   a server started for LARGEST tables goes to
#                                TMPDIR's disk when /dev/shm lacks the room
#   check_room LARGEST HELD      fails before filling when the server's file
#                                system lacks the room for the tables not yet
#                                HELD (in qan_fat and qan_fat_spare)

# Each table takes about 140 KB of the server's data directory (InnoDB, five
# indexes, measured): 50,000 tables about 7 GB, 100,000 about 14 GB.
readonly kb_per_table=150

choose_server_base() {
  # test-server.sh puts a MariaDB on /dev/shm when it has 2 GiB free; the
  # largest schema may need more than that: then on TMPDIR's disk. (The
  # other flavours' servers lie in their Debian roots.)
  if [ -z "${IDX_TEST_SERVER_BASE:-}" ] &&
    [ "$(df -Pk /dev/shm 2>/dev/null | awk 'NR == 2 { print $4 }')" -lt $(($1 * kb_per_table + 2097152)) ] 2>/dev/null; then
    export IDX_TEST_SERVER_BASE="${TMPDIR:-/tmp}"
  fi
}

check_room() {
  local largest="$1" held="$2" need_kb room_kb
  [ "$held" -lt "$largest" ] || return 0
  need_kb=$(((largest - held) * kb_per_table))
  room_kb="$(df -Pk "$IDX_TEST_SERVER_DIR" | awk 'NR == 2 { print $4 }')"
  [ "$room_kb" -ge "$need_kb" ] || fail "$largest tables need about $((need_kb / 1048576 + 1)) GiB more room in \
$IDX_TEST_SERVER_DIR than its file system has ($((room_kb / 1048576)) GiB); start the server elsewhere \
(IDX_TEST_SERVER_BASE=/a/disk/with/room)"
}
