# The statements that move the tables t<from + part>, t<from + part + 2>, ...
# up to t<to> from schema s to schema t, 200 renames a statement: the half of
# from..to that session `part` (0 or 1) moves.
#   awk -v from=N -v to=M -v part=P -v s=SOURCE -v t=TARGET -f move-tables.awk
BEGIN {
  n = 0
  for (i = from + part; i <= to; i += 2) {
    printf "%s%s.t%06d TO %s.t%06d", (n % 200 == 0 ? "RENAME TABLE " : ", "), s, i, t, i
    if (++n % 200 == 0) print ";"
  }
  if (n % 200 != 0) print ";"
}
