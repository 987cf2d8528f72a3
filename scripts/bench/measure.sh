# shellcheck shell=bash disable=SC2154,SC2034  # the variables of flavour.sh
# Sourced by scripts/bench/flavour.sh: timing. Each command runs under the
# timer (tools.sh), its times appended to $dir/NAME.times, one line a run:
# "wall_ms cpu_ms peak_rss_kb status".
#
#   run_timed NAME DIR INPUT COMMAND...   one run in DIR, standard input from
#                                         INPUT, output to $dir/NAME.out, .err
#   median NAME FIELD                     the median of one field (1 wall,
#                                         2 CPU, 3 RSS) of NAME.times
#   worst NAME                            the worst exit status in NAME.times
#   no_findings NAME WHAT                 sets problems=1 when the run wrote a
#                                         report line or a log line
#   time_rounds                           $rounds rounds of the export (in
#                                         $exports, over a copy of
#                                         $work/index.yml), the check, the
#                                         gate in its two modes, the client
#                                         and the event loop over
#                                         $work/index.yml, interleaved
#   generate_big_file                     $big/index.yml of about $yaml_mb MB
#   time_big_file_rounds                  $rounds rounds of the check and the
#                                         event loop over $big/index.yml

measure_scripts="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

run_timed() {
  local name="$1" in_dir="$2" input="$3"
  shift 3
  (cd "$in_dir" && "$timer" "$dir/$name.usage" "$@") <"$input" >"$dir/$name.out" 2>"$dir/$name.err" ||
    echo "0 0 0 255" >"$dir/$name.usage"
  cat "$dir/$name.usage" >>"$dir/$name.times"
}

median() { awk -v f="$2" '{ print $f }' "$dir/$1.times" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
worst() { awk '$4 > s { s = $4 } END { print s + 0 }' "$dir/$1.times"; }

# A slow statement's trace on standard output is no finding.
no_findings() {
  if grep -q '^\[ ' "$dir/$1.out" || [ -s "$dir/$1.err" ]; then
    echo "bench: the check $2 reported something" >&2
    grep -m 5 '^\[ ' "$dir/$1.out" >&2 || true
    head -n 5 "$dir/$1.err" >&2
    problems=1
  fi
}

# Sets problems=1 unless the gate's run NAME said in line (status 0, the one
# verdict line).
gate_in_line() {
  if [ "$(tail -n 1 "$dir/$1.times" | cut -d' ' -f4)" -ne 0 ] || [ "$(wc -l <"$dir/$1.out")" -ne 1 ] ||
    ! grep -q '^idxcheck-gate: in line: ' "$dir/$1.out"; then
    echo "bench: the gate ($1) did not find the unchanged schema in line:" >&2
    head -n 3 "$dir/$1.out" "$dir/$1.err" >&2
    problems=1
  fi
}

# The last wall time of NAME.
last_wall() { tail -n 1 "$dir/$1.times" | cut -d' ' -f1; }

time_rounds() {
  local round
  rm -f "$dir"/export.times "$dir"/check.times "$dir"/gate.times "$dir"/gatecheck.times "$dir"/mariadb.times \
    "$dir"/sizeloop.times
  for round in $(seq 1 "$rounds"); do
    rm -f "$exports"/index.yml*
    cp "$work/index.yml" "$exports/index.yml"
    run_timed export "$exports" /dev/null "$idxcheck" export
    run_timed check "$work" /dev/null "$idxcheck"
    no_findings check "on an unchanged schema"
    run_timed gate "$work" /dev/null "$gate"
    gate_in_line gate
    run_timed gatecheck "$work" /dev/null "$gate" --check-only
    gate_in_line gatecheck
    run_timed mariadb "$work" /dev/null "${mariadb_query[@]}" -e "$statement"
    run_timed sizeloop "$work" /dev/null "$event_loop" "$work/index.yml"
    printf 'round %d: export %s ms, check %s ms, gate %s ms, gate --check-only %s ms, %s %s ms, event loop %s ms\n' \
      "$round" "$(last_wall export)" "$(last_wall check)" "$(last_wall gate)" "$(last_wall gatecheck)" \
      "${client_label[0]}" "$(last_wall mariadb)" "$(last_wall sizeloop)"
  done
  [ "$(worst export)" -eq 0 ] || { echo "bench: idxcheck export failed in a round" >&2; problems=1; }
  cmp -s "$exports/index.yml" "$work/index.yml" || { echo "bench: the exports differ" >&2; problems=1; }
  [ "$(worst check)" -eq 0 ] || { echo "bench: idxcheck exited with status $(worst check)" >&2; problems=1; }
  [ "$(worst sizeloop)" -eq 0 ] || { echo "bench: the event loop failed on the export" >&2; problems=1; }
}

generate_big_file() {
  awk -v mb="$yaml_mb" -f "$measure_scripts/generated-index-yml.awk" >"$big/index.yml"
}

time_big_file_rounds() {
  local round
  rm -f "$dir"/bigcheck.times "$dir"/loop.times
  for round in $(seq 1 "$rounds"); do
    run_timed bigcheck "$big" /dev/null "$idxcheck"
    no_findings bigcheck "of the generated file"
    run_timed loop "$big" /dev/null "$event_loop" "$big/index.yml"
    printf 'round %d: check %s ms, event loop %s ms\n' "$round" "$(last_wall bigcheck)" "$(last_wall loop)"
  done
  if [ "$(worst bigcheck)" -ne 0 ] || [ "$(worst loop)" -ne 0 ]; then
    echo "bench: the check or the event loop failed on the generated file" >&2
    problems=1
  fi
}
