# shellcheck shell=bash
# Sourced by scripts/bench/flavour.sh: the arithmetic of the tables and goals.
#
#   ratio A B              A / B to two places, "inf" when B is 0
#   at_most VALUE LIMIT    "met" or "MISSED"
#   slope V1 V2 R1 R2      a value at two sizes of R1 and R2 rows: its growth
#                          per 1,000 added rows, to two places
#   sum A B                A + B to two places
#   mib KIB                KiB in MiB

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "inf" }'; }
at_most() { awk -v v="$1" -v l="$2" 'BEGIN { print (v != "inf" && v <= l) ? "met" : "MISSED" }'; }
slope() {
  awk -v v1="$1" -v v2="$2" -v r1="$3" -v r2="$4" 'BEGIN { printf "%.2f", (v2 - v1) * 1000 / (r2 - r1) }'
}
sum() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a + b }'; }
mib() { awk -v k="$1" 'BEGIN { print k / 1024 }'; }
