#!/usr/bin/env bash
# The metrics of two builds side by side in one run: each build's
# bench/metrics_bench on one thread, run after run interleaved (OLD, NEW,
# OLD, ...), each run one repetition of every benchmark; prints each
# benchmark's median wall time per build and NEW / OLD, and the load.
#
#     bench/metrics_versus.sh OLD_BUILD_DIR NEW_BUILD_DIR [RUNS] [FILTER]
#
# (defaults: 7 runs, the one-thread benchmarks). CORES=3 pins both (taskset).
# The old build's bench/metrics_bench.cpp must be this one (it compiles
# against any build of the lab since the metrics had a MeasureOptions).
set -euo pipefail
old=$(realpath "$1")/bench/metrics_bench new=$(realpath "$2")/bench/metrics_bench
runs=${3:-7} filter=${4:-'/threads:1/'}
for b in "$old" "$new"; do [[ -x $b ]] || { echo "metrics_versus: $b is missing (build it)" >&2; exit 2; }; done
pin=()
[[ -n ${CORES:-} ]] && pin=(taskset -c "$CORES")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'load before: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
for ((i = 0; i < runs; ++i)); do
  for which in old new; do
    program=$old
    [[ $which == new ]] && program=$new
    "${pin[@]}" "$program" --benchmark_filter="$filter" --benchmark_format=csv 2>/dev/null |
      awk -F, -v w="$which" '/^"/ {gsub(/"/, "", $1); print w, $1, $3}' >>"$work/times"
  done
done
printf 'load after:  %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
source "$(dirname "$0")/common.sh"
printf '%-36s %10s %10s %8s\n' "benchmark (ms, medians of $runs)" old new "new/old"
for name in $(awk '{print $2}' "$work/times" | awk '!seen[$0]++'); do
  o=$(awk -v n="$name" '$1 == "old" && $2 == n {print $3}' "$work/times" | median)
  n=$(awk -v n="$name" '$1 == "new" && $2 == n {print $3}' "$work/times" | median)
  printf '%-36s %10.1f %10.1f %8.3f\n' "$name" "$o" "$n" "$(bc -l <<<"$n / $o")"
done
