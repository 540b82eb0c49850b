#!/usr/bin/env bash
# What the metrics add to a sweep of fast codec rows: scikit-image's six
# colour photographs (Debian's python3-skimage) at JPEG qualities 10 to 90 by
# 10 (54 rows) on one thread (-j 1), with --metrics psnr and with the
# default metrics, run after run interleaved; prints the medians of RUNS of
# each sweep's wall time beside the rows' own coding time (the sum of their
# encode_ms and decode_ms, the library calls alone), and their ratio.
#
#     bench/metrics_cost.sh [--qualities Q] [RUNS] [BUILD_DIR [BASE_BUILD_DIR]]
#
# Defaults: qualities 10-90/10, 5 runs, build. --qualities takes the list
# jpeg:Q takes (10-90: 486 rows, where the run's own fixed cost, the process
# and reading the pictures, weighs less). With BASE_BUILD_DIR, that build's
# sweeps run too, each run's turn beside this one's, and print beside them.
set -euo pipefail
cd "$(dirname "$0")/.."
qualities=10-90/10
if [[ ${1:-} == --qualities ]]; then
  qualities=${2:?metrics_cost: --qualities takes a list, e.g. 10-90}
  shift 2
fi
runs=${1:-5}
builds=("$(realpath "${2:-build}")")
[[ -n ${3:-} ]] && builds+=("$(realpath "$3")")
for b in "${builds[@]}"; do
  [[ -x $b/tarvelon-lab ]] || { echo "metrics_cost: $b/tarvelon-lab is missing (build first)" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source bench/common.sh
skimage_photos "$work"
printf 'load before: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
: >"$work/times"
rows=0
for ((r = 0; r < runs; ++r)); do
  for set in psnr default; do
    for ((b = 0; b < ${#builds[@]}; ++b)); do
      args=()
      [[ $set == psnr ]] && args=(--metrics psnr)
      t0=$(date +%s%N)
      "${builds[b]}/tarvelon-lab" sweep "${photos[@]}" --codec "jpeg:$qualities" -j 1 "${args[@]}" \
        --csv "$work/$set.csv" >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
      t1=$(date +%s%N)
      read -r rows coding < <(awk -F, 'NR == 1 {for (i = 1; i <= NF; ++i) c[$i] = i; next}
                                       {s += $c["encode_ms"] + $c["decode_ms"]} END {print NR - 1, s / 1000}' \
                                "$work/$set.csv")
      echo "$b $set $(((t1 - t0) / 1000000)) $coding" >>"$work/times"
    done
  done
done
printf 'load after:  %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-40s %10s %12s %8s\n' "$rows jpeg rows, one thread" "wall (s)" "coding (s)" "ratio"
for set in psnr default; do
  for ((b = 0; b < ${#builds[@]}; ++b)); do
    w=$(awk -v b=$b -v s=$set '$1 == b && $2 == s {print $3 / 1000}' "$work/times" | median)
    c=$(awk -v b=$b -v s=$set '$1 == b && $2 == s {print $4}' "$work/times" | median)
    label="--metrics $set"
    ((${#builds[@]} > 1)) && label+=" ($( ((b == 0)) && echo this || echo base) build)"
    printf '%-40s %10.3f %12.3f %8.2f\n' "$label" "$w" "$c" "$(bc -l <<<"$w / $c")"
  done
done
