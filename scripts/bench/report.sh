# shellcheck shell=bash disable=SC2154  # the variables of flavour.sh
# Sourced by scripts/bench/flavour.sh: the tables of medians (measure.sh) as
# the run prints them.
#
#   size_table TABLES ROWS BYTES   at one size: the export, the check, the
#                                  gate in its two modes, the client and
#                                  the event loop, the check against the
#                                  client, the export and each mode of the
#                                  gate against the check
#   file_table BYTES TABLES        the generated file: the check and the
#                                  event loop

# row LABEL NAME: the medians of NAME's wall, CPU and RSS.
# against LABEL NAME OTHER: NAME's medians over OTHER's.
row() {
  printf '  %-20s %9.1f %9.1f %9.1f\n' "$1" "$(median "$2" 1)" "$(median "$2" 2)" "$(mib "$(median "$2" 3)")"
}
against() {
  printf '  %-20s %9s %9s %9s\n' "$1" "$(ratio "$(median "$2" 1)" "$(median "$3" 1)")" \
    "$(ratio "$(median "$2" 2)" "$(median "$3" 2)")" "$(ratio "$(median "$2" 3)" "$(median "$3" 3)")"
}
head_row() { printf '  %-20s %9s %9s %9s\n' "" "wall ms" "CPU ms" "RSS MiB"; }

size_table() {
  printf '\n%d tables, %d rows, index.yml of %d bytes (medians of %d interleaved rounds; load %s)\n' \
    "$1" "$2" "$3" "$rounds" "$(cut -d' ' -f1-3 /proc/loadavg)"
  head_row
  row "idxcheck export" export
  row "idxcheck (check)" check
  row "idxcheck-gate" gate
  row "gate --check-only" gatecheck
  row "${client_label[0]} -N -B" mariadb
  row "yaml event loop" sizeloop
  against "check / client" check mariadb
  against "export / check" export check
  against "gate / check" gate check
  against "gate -c / check" gatecheck check
}

file_table() {
  printf '\nindex.yml of %d bytes, %d live tables (medians of %d interleaved rounds)\n' "$1" "$2" "$rounds"
  head_row
  row "idxcheck (check)" bigcheck
  row "yaml event loop" loop
}
