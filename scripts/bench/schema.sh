# shellcheck shell=bash disable=SC2154  # the variables of flavour.sh
# Sourced by scripts/bench/flavour.sh: filling the schema. qan_fat holds the
# tables t000001 to tNNNNNN; on a kept server the spare schema qan_fat_spare
# holds the ones after them, ready to be moved back. Statements go through
# admin_sql (server.sh); their files are written to $dir.
#
#   make_schemas             qan_fat and qan_fat_spare, where missing
#   tables_in SCHEMA         "count first last" of its tables' numbers
#   resize_schema N          qan_fat holds t000001 to tN afterwards

schema_scripts="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

make_schemas() {
  admin_sql -e "CREATE DATABASE IF NOT EXISTS qan_fat CHARACTER SET utf8mb4;
  CREATE DATABASE IF NOT EXISTS qan_fat_spare CHARACTER SET utf8mb4"
}

tables_in() {
  admin_sql -N -B -e "SELECT COUNT(*), COALESCE(MIN(CAST(SUBSTR(TABLE_NAME, 2) AS UNSIGNED)), 0),
    COALESCE(MAX(CAST(SUBSTR(TABLE_NAME, 2) AS UNSIGNED)), 0) FROM INFORMATION_SCHEMA.TABLES
    WHERE TABLE_SCHEMA = '$1'" | tr '\t' ' '
}

# run_sql_files FILE...: each file in a session of its own, at the same time.
run_sql_files() {
  local file pids=() pid status=0
  for file in "$@"; do
    admin_sql <"$file" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  return "$status"
}

# move_tables FROM TO SOURCE TARGET: tables FROM..TO from one schema to the
# other, two sessions each renaming its half in batches.
move_tables() {
  local from="$1" to="$2" source="$3" target="$4" part
  for part in 0 1; do
    awk -v from="$from" -v to="$to" -v part="$part" -v s="$source" -v t="$target" \
      -f "$schema_scripts/move-tables.awk" >"$dir/move-$part.sql"
  done
  run_sql_files "$dir/move-0.sql" "$dir/move-1.sql" || fail "moving tables to $target failed"
}

# add_tables FROM TO: new tables FROM..TO, two sessions each creating its half.
add_tables() {
  local from="$1" to="$2" part
  for part in 0 1; do
    awk -v from="$from" -v to="$to" -v part="$part" -f "$schema_scripts/add-tables.awk" >"$dir/schema-$part.sql"
  done
  run_sql_files "$dir/schema-0.sql" "$dir/schema-1.sql" || fail "building the schema failed"
}

# The tables are moved from or to the spare schema where it holds them, made
# where not.
resize_schema() {
  local n="$1" count first last spare_count spare_first spare_last
  read -r count first last <<<"$(tables_in qan_fat)"
  read -r spare_count spare_first spare_last <<<"$(tables_in qan_fat_spare)"
  local in_order=1
  [ "$count" -eq "$last" ] || in_order=0
  [ "$count" -eq 0 ] || [ "$first" -eq 1 ] || in_order=0
  if [ "$spare_count" -gt 0 ]; then
    [ "$spare_first" -eq $((last + 1)) ] || in_order=0
    [ "$spare_count" -eq $((spare_last - spare_first + 1)) ] || in_order=0
  fi
  [ "$in_order" -eq 1 ] || fail "qan_fat and qan_fat_spare do not hold t000001... in order: drop both schemas"
  if [ "$count" -gt "$n" ]; then
    move_tables $((n + 1)) "$count" qan_fat qan_fat_spare
  elif [ "$count" -lt "$n" ]; then
    if [ "$spare_count" -gt 0 ]; then
      move_tables $((count + 1)) $((spare_last < n ? spare_last : n)) qan_fat_spare qan_fat
      [ "$spare_last" -ge "$n" ] || add_tables $((spare_last + 1)) "$n"
    else
      add_tables $((count + 1)) "$n"
    fi
  fi
}
