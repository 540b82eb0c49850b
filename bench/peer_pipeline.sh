#!/usr/bin/env bash
# The lab's sweep against the pipeline a researcher scripts without it, side
# by side in one run on the same photographs and settings: each codec's own
# command-line encoder and decoder (cjpeg/djpeg, cwebp/dwebp, cjxl/djxl,
# avifenc/avifdec, with the options the lab's keys are tested to match,
# tests/lab/codecs/codec_tools_test.cpp) under `xargs -P` on every core, then
# PSNR and SSIM (scikit-image) and MS-SSIM (the numpy reference of the lab's
# tests, tests/lab/metrics/msssim_reference.py) in a pool of one Python
# process a core; and `tarvelon-lab sweep` of the same pairs, from each build
# given (an earlier one beside the present, say). Prints each one's wall
# time, medians of RUNS, interleaved run by run, and the ratios.
#
#     bench/peer_pipeline.sh [RUNS] [BUILD_DIR...]     (default: 3, build)
#
# Photographs: scikit-image's six colour PNGs (Debian's python3-skimage);
# settings: jpeg, webp, jxl and avif at qualities 10 to 90 by 10.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-3}
shift || true
builds=("${@:-build}")
labs=()
for b in "${builds[@]}"; do labs+=("$(realpath "$b")/tarvelon-lab"); done
python=/usr/bin/python3
for p in "${labs[@]}" "$python" cjpeg djpeg cwebp dwebp cjxl djxl avifenc avifdec; do
  command -v "$p" >/dev/null || { echo "peer_pipeline: $p is missing (build; tools/install-deps.sh)" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/photos"
source bench/common.sh
skimage_photos "$work/photos"
# cjpeg reads PPM; from here on the photographs by name.
for p in "${photos[@]}"; do
  "$python" -c "import skimage.io as i, sys; from PIL import Image; Image.fromarray(i.imread(sys.argv[1])[..., :3]).save(sys.argv[2])" \
    "$p" "${p%.png}.ppm"
done
photos=("${photos[@]##*/}")
photos=("${photos[@]%.png}")
qualities=(10 20 30 40 50 60 70 80 90)
codecs=(jpeg webp jxl avif)

# The metrics of every pair in a pool of one Python process a core, each
# loaded once, as a researcher's script runs them: PSNR and SSIM from
# scikit-image, MS-SSIM from the lab tests' numpy reference.
cat >"$work/metrics.py" <<PY
import multiprocessing
import sys
import numpy as np
import skimage.io
from skimage.metrics import peak_signal_noise_ratio, structural_similarity
ref = {}
exec(open("$root/tests/lab/metrics/msssim_reference.py").read().rsplit("main()", 1)[0], ref)

def measure(line):
    original, decoded, label = line.split()
    a = skimage.io.imread(original)[..., :3]
    b = skimage.io.imread(decoded)[..., :3]
    psnr = peak_signal_noise_ratio(a, b, data_range=255)
    ssim = structural_similarity(a, b, channel_axis=2, gaussian_weights=True, sigma=1.5,
                                 use_sample_covariance=False, data_range=255)
    ms = ref["ms_ssim"](a.transpose(2, 0, 1).astype(np.float64), b.transpose(2, 0, 1).astype(np.float64))
    return ",".join([label, repr(psnr), repr(ssim), repr(float(ms.mean()) if ms is not None else None)])

if __name__ == "__main__":
    with multiprocessing.Pool(int(sys.argv[1])) as pool:
        for row in pool.map(measure, open(sys.argv[2]).read().splitlines(), chunksize=1):
            print(row)
PY

# One job: photo codec quality -> its encoded file, decoded, measured.
cat >"$work/job.sh" <<'SH'
#!/usr/bin/env bash
set -euo pipefail
work=$1 photo=$2 codec=$3 q=$4
in=$work/photos/$photo
out=$work/peer/$photo-$codec-$q
case $codec in
  jpeg) enc=$out.jpg decoded=$out.ppm
        cjpeg -baseline -quality "$q" -outfile "$enc" "$in.ppm"; djpeg -outfile "$decoded" "$enc" ;;
  webp) enc=$out.webp decoded=$out.png
        cwebp -quiet -q "$q" "$in.png" -o "$enc"; dwebp -quiet "$enc" -o "$decoded" ;;
  jxl) enc=$out.jxl decoded=$out.png
       cjxl --quiet -q "$q" "$in.png" "$enc" 2>/dev/null; djxl --quiet "$enc" "$decoded" 2>/dev/null ;;
  avif) enc=$out.avif decoded=$out.png
        qz=$(((100 - q) * 63 / 100 + ((100 - q) * 63 % 100 >= 50)))
        avifenc -j 1 --min "$qz" --max "$qz" "$in.png" "$enc" >/dev/null
        avifdec -j 1 "$enc" "$decoded" >/dev/null ;;
esac
echo "$in.png $decoded $photo,$codec,$q,$(stat -c %s "$enc")"
SH
chmod +x "$work/job.sh"

peer() {
  rm -rf "$work/peer"
  mkdir -p "$work/peer"
  for p in "${photos[@]}"; do for c in "${codecs[@]}"; do for q in "${qualities[@]}"; do
    echo "$p $c $q"
  done; done; done | xargs -P "$(nproc)" -n 3 "$work/job.sh" "$work" >"$work/pairs"
  "$python" "$work/metrics.py" "$(nproc)" "$work/pairs" >"$work/peer.csv"
}
sweep() { # LAB
  local args=() p c
  for p in "${photos[@]}"; do args+=("$work/photos/$p.png"); done
  for c in "${codecs[@]}"; do args+=(--codec "$c:10-90/10"); done
  "$1" sweep "${args[@]}" --csv "$work/lab.csv" >/dev/null 2>&1
}
wall() { local t0 t1; t0=$(date +%s.%N); "$@"; t1=$(date +%s.%N); bc -l <<<"$t1 - $t0"; }

declare -A times
for ((r = 0; r < runs; ++r)); do
  times[peer]+="$(wall peer) "
  for i in "${!labs[@]}"; do times[$i]+="$(wall sweep "${labs[$i]}") "; done
done
of() { tr ' ' '\n' <<<"${times[$1]}" | grep . | median; }
p=$(of peer)
printf 'pairs %d (%d photographs, %d settings), %d cores, %d runs\n' "$(wc -l <"$work/peer.csv")" \
  "${#photos[@]}" $((${#codecs[@]} * ${#qualities[@]})) "$(nproc)" "$runs"
printf '%-40s %8.2f s\n' "peer pipeline" "$p"
for i in "${!labs[@]}"; do
  l=$(of "$i")
  printf '%-40s %8.2f s   / peer %.3f\n' "sweep, ${builds[$i]}" "$l" "$(bc -l <<<"$l / $p")"
done
