#!/usr/bin/env bash
# What the metrics add to a sweep of fast codec rows: scikit-image's six
# colour photographs (Debian's python3-skimage) at JPEG qualities 10 to 90 by
# 10 (54 rows) on one thread (-j 1), with --metrics psnr and with the
# default metrics, run after run interleaved; prints the medians of RUNS of
# each sweep's wall time beside the rows' own coding time (the sum of their
# encode_ms and decode_ms, the library calls alone), and their ratio.
#
#     bench/metrics_cost.sh [RUNS] [BUILD_DIR]     (default: 5, build)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
lab=$(realpath "${2:-build}")/tarvelon-lab
[[ -x $lab ]] || { echo "metrics_cost: $lab is missing (build first)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data=/usr/lib/python3/dist-packages/skimage/data
photos=()
for p in astronaut coffee chelsea motorcycle_left motorcycle_right rocket; do
  if [[ -f $data/$p.png ]]; then cp "$data/$p.png" "$work/"; else
    /usr/bin/python3 -c "import skimage.io as i, sys; i.imsave(sys.argv[2], i.imread(sys.argv[1])[..., :3])" \
      "$data/$p.jpg" "$work/$p.png"
  fi
  photos+=("$work/$p.png")
done
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
printf 'load before: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
: >"$work/times"
for ((r = 0; r < runs; ++r)); do
  for set in psnr default; do
    args=()
    [[ $set == psnr ]] && args=(--metrics psnr)
    t0=$(date +%s%N)
    "$lab" sweep "${photos[@]}" --codec jpeg:10-90/10 -j 1 "${args[@]}" --csv "$work/$set.csv" >/dev/null
    t1=$(date +%s%N)
    coding=$(awk -F, 'NR == 1 {for (i = 1; i <= NF; ++i) c[$i] = i; next}
                      {s += $c["encode_ms"] + $c["decode_ms"]} END {print s / 1000}' "$work/$set.csv")
    echo "$set $(((t1 - t0) / 1000000)) $coding" >>"$work/times"
  done
done
printf 'load after:  %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-28s %10s %12s %8s\n' "54 jpeg rows, one thread" "wall (s)" "coding (s)" "ratio"
for set in psnr default; do
  w=$(awk -v s=$set '$1 == s {print $2 / 1000}' "$work/times" | median)
  c=$(awk -v s=$set '$1 == s {print $3}' "$work/times" | median)
  printf '%-28s %10.3f %12.3f %8.2f\n' "--metrics $set" "$w" "$c" "$(bc -l <<<"$w / $c")"
done
