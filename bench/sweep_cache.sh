#!/usr/bin/env bash
# A sweep against the same sweep again from its --cache folder, side by side
# in one run: scikit-image's six colour photographs (Debian's python3-skimage)
# at jpeg, webp, jxl and avif qualities 10 to 90 by 10 (the peer pipeline's
# settings, bench/peer_pipeline.sh). Each run starts from an empty cache
# folder, then runs the same command again; medians of RUNS of each.
#
#     bench/sweep_cache.sh [RUNS] [BUILD_DIR]     (default: 3, build)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
lab=$(realpath "${2:-build}")/tarvelon-lab
[[ -x $lab ]] || { echo "sweep_cache: $lab is missing (build first)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source bench/common.sh
skimage_photos "$work"
args=(sweep "${photos[@]}" --codec jpeg:10-90/10 --codec webp:10-90/10 --codec jxl:10-90/10
      --codec avif:10-90/10 --cache c)
seconds() { (cd "$work" && /usr/bin/time -f %e "$lab" "${args[@]}" 2>&1 >/dev/null | tail -n 1); }
first=() second=()
for ((r = 0; r < runs; ++r)); do
  rm -rf "$work/c"
  first+=("$(seconds)")
  second+=("$(seconds)")
done
f=$(printf '%s\n' "${first[@]}" | median)
s=$(printf '%s\n' "${second[@]}" | median)
echo "first run (empty cache): $f s; second run (every row cached): $s s; second / first: $(awk -v a="$s" -v b="$f" 'BEGIN {printf "%.4f", a / b}')"
