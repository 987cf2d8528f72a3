# shellcheck shell=bash
# Sourced by scripts/bench/flavour.sh: builds the two helpers whose C sources
# lie beside this file.
#
#   build_tools DIR   builds into DIR and sets
#                       event_loop  libyaml's event loop over a file
#                                   (yaml-event-loop.c)
#                       timer       TIMER OUT COMMAND...: runs COMMAND, then
#                                   writes "wall_ms cpu_ms peak_rss_kb status"
#                                   to OUT (timer.c)

build_tools() {
  local into="$1" sources
  sources="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
  mkdir -p "$into"
  event_loop="$into/yaml-event-loop"
  cc -O2 -o "$event_loop" "$sources/yaml-event-loop.c" -lyaml || fail "the event loop does not build"
  timer="$into/bench-timer"
  cc -O2 -o "$timer" "$sources/timer.c" || fail "the timer does not build"
}
