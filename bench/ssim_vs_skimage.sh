#!/usr/bin/env bash
# The lab's compare (PSNR and SSIM, whole process: reading both pictures
# included) against scikit-image's structural_similarity alone (the call
# only, pictures already in memory) on the same SIDE x SIDE photograph pair,
# in one run: the median of RUNS each, and their ratio. scikit-image runs with
# the lab's SSIM: an 11 x 11 Gaussian window of sigma 1.5, population
# covariances, L = 255, each channel, the mean over the window positions that
# lie fully inside the picture (scikit-image filters the whole picture, then
# averages after cropping (11 - 1) / 2 = 5 pixels from each side: the same
# positions); the two SSIM values are printed too.
#
#     bench/ssim_vs_skimage.sh [BUILD_DIR] [RUNS] [SIDE]   (default: build, 5, 2048)
#
# Needs Debian's python3-skimage (tools/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
runs=${2:-5}
side=${3:-2048}
lab=$build/tarvelon-lab
python=/usr/bin/python3 # Debian's, which has scikit-image
for p in "$lab" "$python"; do
  [[ -x $p ]] || { echo "ssim_vs_skimage: $p is missing (build first; tools/install-deps.sh)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$python" bench/photo_pair.py "$side" "$work"

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# The lab, from start to exit, on the BMP pair and on the PNG pair.
lab_time() {
  local start end
  for ((i = 0; i < runs; ++i)); do
    start=$(date +%s%N)
    "$lab" compare "$work/a.$1" "$work/b.$1" --json >"$work/lab.json"
    end=$(date +%s%N)
    echo "$(( (end - start) / 1000 ))e-6"
  done | median
}
lab_bmp=$(lab_time bmp)
lab_png=$(lab_time png)
lab_ssim=$(sed 's/.*"ssim": \([^,}]*\).*/\1/' "$work/lab.json")

read -r sk_time sk_ssim < <("$python" - "$work/a.png" "$work/b.png" "$runs" <<'PY'
import statistics, sys, time
import skimage.io
from skimage.metrics import structural_similarity
a, b = skimage.io.imread(sys.argv[1]), skimage.io.imread(sys.argv[2])
times = []
for _ in range(int(sys.argv[3])):
    start = time.perf_counter()
    s = structural_similarity(a, b, gaussian_weights=True, sigma=1.5, use_sample_covariance=False,
                              data_range=255, channel_axis=2)
    times.append(time.perf_counter() - start)
print(statistics.median(times), repr(s))
PY
)

cores=$("$python" -c 'import os; print(len(os.sched_getaffinity(0)))')
printf '%s x %s photograph pair, %s cores, median of %s runs\n' "$side" "$side" "$cores" "$runs"
awk -v lb="$lab_bmp" -v lp="$lab_png" -v sk="$sk_time" -v ls="$lab_ssim" -v ss="$sk_ssim" 'BEGIN {
  printf "%-46s %9.3f s\n", "tarvelon-lab compare, BMP pair (whole run)", lb
  printf "%-46s %9.3f s\n", "tarvelon-lab compare, PNG pair (whole run)", lp
  printf "%-46s %9.3f s\n", "scikit-image structural_similarity (call)", sk
  printf "%-46s %9.3f\n", "ratio lab BMP / scikit-image", lb / sk
  printf "%-46s %9.3f\n", "ratio lab PNG / scikit-image", lp / sk
  printf "%-46s %.15f\n", "SSIM, lab", ls
  printf "%-46s %.15f\n", "SSIM, scikit-image", ss
  printf "%-46s %.2e\n", "difference", ls - ss }'
