#!/usr/bin/env bash
# Two builds of the lab on the same sweeps, interleaved run by run, medians
# of the wall times (/usr/bin/time, tools/install-deps.sh bench):
#   - 8 photographs of 2048 x 2048 as PNG at one JPEG setting, and the same
#     pictures as BMP, whose reading costs next to nothing: what reading the
#     pictures adds to the rows;
#   - with MIXED=1, a 4096 x 4096 PNG before the eight 2048 x 2048 PNGs at
#     the same setting: the large one's reading against the others' rows;
#   - with BIG=1, one 4096 x 4096 photograph at the scheme's factors 0 and 2
#     (two rows, each mostly libjxl writing the coded form: a minute or more).
#
#     bench/sweep_speed.sh OLD_BUILD NEW_BUILD [RUNS]     (default 5 runs)
#
# The photographs are bench/photo_pair.py's (Debian's python3-skimage). CORES
# pins every run to those cores (taskset), e.g. CORES=2-14.
set -euo pipefail
cd "$(dirname "$0")/.."
old=$(realpath "$1")/tarvelon-lab
new=$(realpath "$2")/tarvelon-lab
runs=${3:-5}
for lab in "$old" "$new"; do
  [[ -x $lab ]] || { echo "sweep_speed: $lab is missing (build first)" >&2; exit 2; }
done
pin=()
[[ -n ${CORES:-} ]] && pin=(taskset -c "$CORES")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 bench/photo_pair.py 2048 "$work" >/dev/null
for i in 1 2 3 4 5 6 7 8; do
  cp "$work/a.png" "$work/p$i.png"
  cp "$work/a.bmp" "$work/p$i.bmp"
done
cases=("png:p1.png p2.png p3.png p4.png p5.png p6.png p7.png p8.png --codec jpeg:50"
       "bmp:p1.bmp p2.bmp p3.bmp p4.bmp p5.bmp p6.bmp p7.bmp p8.bmp --codec jpeg:50")
if [[ ${BIG:-0} == 1 || ${MIXED:-0} == 1 ]]; then
  mkdir -p "$work/big"
  /usr/bin/python3 bench/photo_pair.py 4096 "$work/big" >/dev/null
fi
[[ ${MIXED:-0} == 1 ]] &&
  cases+=("mixed:big/a.png p1.png p2.png p3.png p4.png p5.png p6.png p7.png p8.png --codec jpeg:50")
[[ ${BIG:-0} == 1 ]] && cases+=("4096:big/a.png --factors 0,2")

# seconds LAB ARGS...: one run's wall time.
seconds() {
  local lab=$1
  shift
  (cd "$work" && /usr/bin/time -f %e "${pin[@]}" "$lab" sweep "$@" 2>&1 >/dev/null | tail -n 1)
}
source bench/common.sh

declare -A times
for ((r = 0; r < runs; ++r)); do
  for c in "${cases[@]}"; do
    read -r -a args <<<"${c#*:}"
    times[old:${c%%:*}]+="$(seconds "$old" "${args[@]}") "
    times[new:${c%%:*}]+="$(seconds "$new" "${args[@]}") "
  done
done
printf '%-6s %10s %10s %8s\n' case old new new/old
for c in "${cases[@]}"; do
  k=${c%%:*}
  o=$(tr ' ' '\n' <<<"${times[old:$k]}" | grep . | median)
  n=$(tr ' ' '\n' <<<"${times[new:$k]}" | grep . | median)
  printf '%-6s %9.2fs %9.2fs %8.2f\n' "$k" "$o" "$n" "$(bc -l <<<"$n / $o")"
done
