# shellcheck shell=bash disable=SC2154  # the variables of flavour.sh
# Sourced by scripts/bench/flavour.sh: the four goals, each judged against
# its targets from the medians (measure.sh) and printed as a block of text.
#
#   goal1 TABLES   the check at TABLES against the stock client: wall at most
#                  1.05x, CPU and memory at most 1.2x
#   goal2 BYTES    the generated index.yml of BYTES: wall at most 1.3x the
#                  event loop's, memory at most 3x the file's size
#   goal3          growth, from $growth_from tables on, between each two
#                  sizes measured (the arrays rows_at, check_cpu, ... of
#                  flavour.sh)
#   goal4 TABLES   the gate at TABLES, in both modes, against one check:
#                  wall at most 1.1x (it logs in once and takes one snapshot,
#                  as the check does)

goal1() {
  local wall cpu rss
  wall="$(ratio "$(median check 1)" "$(median mariadb 1)")"
  cpu="$(ratio "$(median check 2)" "$(median mariadb 2)")"
  rss="$(ratio "$(median check 3)" "$(median mariadb 3)")"
  printf 'Goal 1, check at %d tables against the stock client:\n' "$1"
  printf '  wall   %5sx  (target <= 1.05x)  %s\n' "$wall" "$(at_most "$wall" 1.05)"
  printf '  CPU    %5sx  (target <= 1.20x)  %s\n' "$cpu" "$(at_most "$cpu" 1.20)"
  printf '  memory %5sx  (target <= 1.20x)  %s' "$rss" "$(at_most "$rss" 1.20)"
}

goal2() {
  local wall rss
  wall="$(ratio "$(median bigcheck 1)" "$(median loop 1)")"
  rss="$(ratio $(($(median bigcheck 3) * 1024)) "$1")"
  printf 'Goal 2, decoding the generated index.yml:\n'
  printf '  wall   %5sx the event loop  (target <= 1.30x)  %s\n' "$wall" "$(at_most "$wall" 1.30)"
  printf '  memory %5sx the file         (target <= 3.00x)  %s' "$rss" "$(at_most "$rss" 3.00)"
}

# Per 1,000 added rows, from 10,000 tables on (below that the client's slower
# start hides the check's cost per row), the check's CPU time and peak memory
# against a floor: the client's plus the event loop's over the same
# index.yml, which the check reads and the client does not. Time is CPU time:
# the wall time also holds the server's work, the same for both and varying
# from run to run. Then the check's memory at each larger size against the
# client's plus the file's size.
goal3() {
  local i a b ra rb pairs=0
  local cpu_check cpu_client cpu_loop cpu_floor rss_check rss_client rss_loop rss_floor cpu_ratio rss_ratio
  local rss_bound at_b
  printf 'Goal 3, growth from %d tables on, per 1,000 added rows against a floor (the client plus the event loop over index.yml):' "$growth_from"
  for ((i = 1; i < ${#sizes[@]}; i++)); do
    a="${sizes[i - 1]}" b="${sizes[i]}"
    [ "$a" -ge "$growth_from" ] || continue
    pairs=$((pairs + 1))
    ra="${rows_at[$a]}" rb="${rows_at[$b]}"
    cpu_check="$(slope "${check_cpu[$a]}" "${check_cpu[$b]}" "$ra" "$rb")"
    cpu_client="$(slope "${client_cpu[$a]}" "${client_cpu[$b]}" "$ra" "$rb")"
    cpu_loop="$(slope "${loop_cpu[$a]}" "${loop_cpu[$b]}" "$ra" "$rb")"
    cpu_floor="$(sum "$cpu_client" "$cpu_loop")"
    rss_check="$(slope "${check_rss[$a]}" "${check_rss[$b]}" "$ra" "$rb")"
    rss_client="$(slope "${client_rss[$a]}" "${client_rss[$b]}" "$ra" "$rb")"
    rss_loop="$(slope "${loop_rss[$a]}" "${loop_rss[$b]}" "$ra" "$rb")"
    rss_floor="$(sum "$rss_client" "$rss_loop")"
    cpu_ratio="$(ratio "$cpu_check" "$cpu_floor")" rss_ratio="$(ratio "$rss_check" "$rss_floor")"
    # The memory at b: the client's plus index.yml's size, in KiB.
    rss_bound="$(awk -v k="${client_rss[$b]}" -v y="${yaml_bytes[$b]}" 'BEGIN { printf "%.0f", k + y / 1024 }')"
    at_b="$(ratio "${check_rss[$b]}" "$rss_bound")"
    printf '\n  %d -> %d tables:' "$a" "$b"
    printf '\n    CPU    %6s ms against %s + %s = %s ms  %5sx  (target <= 1.20x)  %s' \
      "$cpu_check" "$cpu_client" "$cpu_loop" "$cpu_floor" "$cpu_ratio" "$(at_most "$cpu_ratio" 1.20)"
    printf '\n    memory %6s KiB against %s + %s = %s KiB  %5sx  (target <= 1.20x)  %s' \
      "$rss_check" "$rss_client" "$rss_loop" "$rss_floor" "$rss_ratio" "$(at_most "$rss_ratio" 1.20)"
    printf '\n    memory at %d tables: %.1f MiB against the client and index.yml %.1f MiB  %5sx  (target <= 1.20x)  %s' \
      "$b" "$(mib "${check_rss[$b]}")" "$(mib "$rss_bound")" "$at_b" "$(at_most "$at_b" 1.20)"
  done
  [ "$pairs" -gt 0 ] || printf '\n  (needs two sizes from %d tables on)' "$growth_from"
}

goal4() {
  local strict check_only
  strict="$(ratio "$(median gate 1)" "$(median check 1)")"
  check_only="$(ratio "$(median gatecheck 1)" "$(median check 1)")"
  printf '\n  %d tables:' "$1"
  printf '\n    gate / check               wall %5sx  (target <= 1.10x)  %s' "$strict" "$(at_most "$strict" 1.10)"
  printf '\n    gate --check-only / check  wall %5sx  (target <= 1.10x)  %s' "$check_only" "$(at_most "$check_only" 1.10)"
}
