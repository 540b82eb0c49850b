#!/usr/bin/env bash
# Times the whole console run against the floor (bench/floor.cpp: the same
# reads, buffer and writes without the codec), pairwise interleaved, on
# generated pictures, and reports the median time of each, their ratio and the
# peak resident memory of both.
#
#     bench/whole_run.sh [BUILD_DIR] [RUNS]      (default: build, 7 runs)
#
# Needs /usr/bin/time (tools/install-deps.sh bench).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
runs=${2:-7}
console=$build/tarvelon
floor=$build/bench/tarvelon_floor
make_picture=$build/bench/make_picture
for p in "$console" "$floor" "$make_picture" /usr/bin/time; do
  [[ -x $p ]] || { echo "whole_run: $p is missing (build first; tools/install-deps.sh bench)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One timed run: prints "seconds peak_kB". The clock is read around
# /usr/bin/time, whose own cost is the same for both programs.
timed() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$work/mem" "$@" >/dev/null
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 )) $(cat "$work/mem")"
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

printf '%s, %s cores, %s runs a figure\n' "$(uname -m)" "$(nproc)" "$runs"
printf '%-11s %6s %10s %10s %7s %11s %11s %7s\n' size factor console_ms floor_ms ratio console_MiB floor_MiB ratio
for side in 4096 2048; do
  "$make_picture" "$side" "$side" "$work/test.bmp"
  for factor in 0 2 1000 65535; do
    : >"$work/c" && : >"$work/f"
    for ((i = 0; i < runs; ++i)); do
      (cd "$work" && timed "$console" <<<"$side $side $factor") >>"$work/c"
      (cd "$work" && timed "$floor" "$side" "$side") >>"$work/f"
    done
    ct=$(cut -d' ' -f1 "$work/c" | median); ft=$(cut -d' ' -f1 "$work/f" | median)
    cm=$(cut -d' ' -f2 "$work/c" | median); fm=$(cut -d' ' -f2 "$work/f" | median)
    awk -v s="${side}x$side" -v k="$factor" -v ct="$ct" -v ft="$ft" -v cm="$cm" -v fm="$fm" 'BEGIN {
      printf "%-11s %6d %10.1f %10.1f %7.2f %11.1f %11.1f %7.3f\n",
             s, k, ct / 1000, ft / 1000, ct / ft, cm / 1024, fm / 1024, cm / fm }'
  done
done
