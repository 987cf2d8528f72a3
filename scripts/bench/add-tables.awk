# The statements that make the tables t<from + part>, t<from + part + 2>, ...
# up to t<to> in qan_fat: the half of from..to that session `part` (0 or 1)
# makes. Each table has a primary key and four secondary indexes.
#   awk -v from=N -v to=M -v part=P -f add-tables.awk
BEGIN {
  print "USE qan_fat;"
  for (i = from + part; i <= to; i += 2) {
    printf "CREATE TABLE t%06d (id BIGINT NOT NULL PRIMARY KEY, user_id BIGINT NOT NULL, " \
           "code VARCHAR(32) NOT NULL, status TINYINT NOT NULL, created_at DATETIME NOT NULL, " \
           "UNIQUE KEY uk_code (code), KEY idx_user (user_id), " \
           "KEY idx_user_time (user_id, created_at), " \
           "KEY idx_status_time_code (status, created_at, code)) ENGINE = InnoDB;\n", i
  }
}
