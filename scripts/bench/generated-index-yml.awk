# An index.yml of about MB million bytes: tables that are not live
# (gone_t0000001...), four indexes each, as the export writes them (about 137
# bytes a table).
#   awk -v mb=MB -f generated-index-yml.awk
BEGIN {
  n = int(mb * 1000000 / 137)
  print "TABLE_INDEX:"
  for (i = 1; i <= n; i++) {
    printf "  gone_t%07d:\n    idx_status_time_code: code,created_at,status\n", i
    printf "    idx_user: user_id\n    idx_user_time: created_at,user_id\n    uk_code: code\n"
  }
}
