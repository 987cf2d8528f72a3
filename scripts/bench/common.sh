# shellcheck shell=bash
# Sourced by scripts/bench.sh and scripts/bench/flavour.sh: the arguments and
# settings of a run, and the progress lines.
#
#   bench_settings "$@"   sets sizes (the TABLES given, an array), rounds and
#                         yaml_mb; exits 2 when one is not as it must be
#   step TEXT...          a progress line
#   fail TEXT...          "bench: TEXT" on standard error, exit 1
#   now_ns; ms_since NS   the clock in nanoseconds; milliseconds since NS

bench_settings() {
  sizes=("$@")
  rounds="${IDX_BENCH_ROUNDS:-5}"
  yaml_mb="${IDX_BENCH_YAML_MB:-50}"
  local previous=0 n
  for n in "${sizes[@]}"; do
    if ! [[ "$n" =~ ^[1-9][0-9]*$ ]] || [ "$n" -le "$previous" ]; then
      echo "usage: $0 [TABLES...] (ascending positive numbers)" >&2
      exit 2
    fi
    previous="$n"
  done
  [[ "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "bench: IDX_BENCH_ROUNDS must be a positive number" >&2; exit 2; }
  [[ "$yaml_mb" =~ ^[1-9][0-9]*$ ]] || { echo "bench: IDX_BENCH_YAML_MB must be a positive number" >&2; exit 2; }
}

step() { printf '\n==> %s\n' "$*"; }
fail() {
  echo "bench: $*" >&2
  exit 1
}
now_ns() { date +%s%N; }
ms_since() { echo $((($(now_ns) - $1) / 1000000)); }
