#!/usr/bin/env bash
# Times two builds of the console on one picture, interleaved run by run, and
# prints the median of each: what a change costs or gains, measured side by
# side under the same load. Each run is preceded by sync, as in whole_run.sh.
#
#     bench/versus.sh OLD_CONSOLE NEW_CONSOLE [RUNS] [FACTOR] [SIDE]
#
# (defaults: 9 runs, factor 2, 4096 × 4096). CORES=0,1 pins both (taskset).
# Needs bench/make_picture in build/ (or BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
old=$(realpath "$1") new=$(realpath "$2")
runs=${3:-9} factor=${4:-2} side=${5:-4096}
make_picture=$(realpath "${BUILD_DIR:-build}")/bench/make_picture
[[ -x $make_picture ]] || { echo "versus: $make_picture is missing (build first)" >&2; exit 2; }
pin=()
[[ -n ${CORES:-} ]] && pin=(taskset -c "$CORES")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$make_picture" "$side" "$side" "$work/test.bmp"
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
printf 'load: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
: >"$work/old" && : >"$work/new"
for ((i = 0; i < runs; ++i)); do
  for which in old new; do
    program=$old
    [[ $which == new ]] && program=$new
    sync
    start=$(date +%s%N)
    (cd "$work" && "${pin[@]}" "$program" <<<"$side $side $factor" >/dev/null)
    end=$(date +%s%N)
    echo $(((end - start) / 1000)) >>"$work/$which"
  done
done
o=$(median <"$work/old") n=$(median <"$work/new")
awk -v o="$o" -v n="$n" 'BEGIN { printf "old %.1f ms, new %.1f ms, new / old %.2f\n", o / 1000, n / 1000, n / o }'
printf 'load afterwards: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
