#!/usr/bin/env bash
# Times the whole console run against its two floors, interleaved run by run
# on generated pictures, and reports the median time of each, the ratios and
# the peak resident memory of all three:
#   - the copy floor (bench/copy_floor.cpp): test.bmp read once and out.bmp
#     written, 64 KiB at a time, what any run must do at least; and the same
#     written whole as the console writes out.bmp (a new file, synced,
#     renamed over it: the column "whole"), what any run that keeps the
#     previous out.bmp safe must do at least;
#   - the buffer floor (bench/floor.cpp): the reads, a value buffer of
#     12 bytes a pixel and the writes, without the codec.
#
#     bench/whole_run.sh [BUILD_DIR] [RUNS]      (default: build, 7 runs)
#
# CORES=0,1 runs all three pinned to those cores (taskset); SIDES and FACTORS
# choose the pictures (default: 4096 and factors 0 2 8 1000 65535). Each run
# finds the previous run's out.bmp in place, as a user's next run would, but
# written to the disk first (sync, outside the timing): otherwise each program
# would wait for the writes the one before it left, and the buffer floor's
# leave the most. Needs /usr/bin/time (tools/install-deps.sh bench).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
runs=${2:-7}
sides=(${SIDES:-4096})
factors=(${FACTORS:-0 2 8 1000 65535})
console=$build/tarvelon
copy_floor=$build/bench/tarvelon_copy_floor
floor=$build/bench/tarvelon_floor
make_picture=$build/bench/make_picture
for p in "$console" "$copy_floor" "$floor" "$make_picture" /usr/bin/time; do
  [[ -x $p ]] || { echo "whole_run: $p is missing (build first; tools/install-deps.sh bench)" >&2; exit 2; }
done
pin=()
if [[ -n ${CORES:-} ]]; then
  command -v taskset >/dev/null || { echo "whole_run: CORES needs taskset (util-linux)" >&2; exit 2; }
  pin=(taskset -c "$CORES")
fi

work=$(mktemp -d)
# The peak memory goes to a file in memory where there is one, so that
# writing it never waits for the disk.
mem=$(mktemp -p /dev/shm 2>/dev/null || mktemp)
trap 'rm -rf "$work" "$mem"' EXIT

# One timed run: prints "microseconds peak_kB". The clock is read around
# /usr/bin/time, whose own cost is the same for every program.
timed() {
  local start end
  sync
  start=$(date +%s%N)
  "${pin[@]}" /usr/bin/time -f %M -o "$mem" "$@" >/dev/null
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 )) $(cat "$mem")"
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

printf '%s, %s cores usable%s, %s runs a figure; load: %s\n' "$(uname -m)" \
  "$("${pin[@]}" nproc)" "${CORES:+ (CORES=$CORES)}" "$runs" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-10s %6s %8s %8s %8s %8s %8s %8s %8s %8s %8s %8s %8s\n' size factor console copy whole \
  buffer "c/copy" "c/whole" "c/buffer" console_M copy_M buffer_M "mem c/b"
for side in "${sides[@]}"; do
  "$make_picture" "$side" "$side" "$work/test.bmp"
  for factor in "${factors[@]}"; do
    : >"$work/c" && : >"$work/k" && : >"$work/w" && : >"$work/f"
    for ((i = 0; i < runs; ++i)); do
      (cd "$work" && timed "$console" <<<"$side $side $factor") >>"$work/c"
      (cd "$work" && timed "$copy_floor") >>"$work/k"
      (cd "$work" && timed "$copy_floor" whole) >>"$work/w"
      (cd "$work" && timed "$floor" "$side" "$side") >>"$work/f"
    done
    ct=$(cut -d' ' -f1 "$work/c" | median); kt=$(cut -d' ' -f1 "$work/k" | median)
    wt=$(cut -d' ' -f1 "$work/w" | median); ft=$(cut -d' ' -f1 "$work/f" | median)
    cm=$(cut -d' ' -f2 "$work/c" | median); km=$(cut -d' ' -f2 "$work/k" | median)
    fm=$(cut -d' ' -f2 "$work/f" | median)
    awk -v s="${side}x$side" -v k="$factor" -v ct="$ct" -v kt="$kt" -v wt="$wt" -v ft="$ft" \
        -v cm="$cm" -v km="$km" -v fm="$fm" 'BEGIN {
      printf "%-10s %6d %6.1fms %6.1fms %6.1fms %6.1fms %8.2f %8.2f %8.2f %8.1f %8.1f %8.1f %8.3f\n",
             s, k, ct / 1000, kt / 1000, wt / 1000, ft / 1000, ct / kt, ct / wt, ct / ft,
             cm / 1024, km / 1024, fm / 1024, cm / fm }'
  done
done
printf 'load afterwards: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
