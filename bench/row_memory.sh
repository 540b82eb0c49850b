#!/usr/bin/env bash
# The peak memory of one sweep row, per setting, in bytes a pixel: the figures
# behind the sweep's memory model (src/lab/run/memory_budget.hpp, docs/lab.md's
# Memory). Each setting is swept alone with --jobs 1 on a SIDE x SIDE
# photograph (bench/photo_pair.py); its largest resident size (GNU time's %M)
# less that of a sweep whose one row fails at once (factor 1: the program
# loaded and the picture read) is the row's peak. Printed beside the model's
# figure (src/lab/run/memory_budget.cpp: the setting's, plus Butteraugli's), which
# must stay above it.
#
#     bench/row_memory.sh [BUILD_DIR] [SIDE]   (default: build, 2048)
#
# Needs GNU time and Debian's python3-skimage (tools/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
side=${2:-2048}
lab=$build/tarvelon-lab
python=/usr/bin/python3 # Debian's, which has scikit-image
for p in "$lab" "$python" /usr/bin/time; do
  [[ -x $p ]] || { echo "row_memory: $p is missing (build first; tools/install-deps.sh)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$python" bench/photo_pair.py "$side" "$work" >/dev/null
pixels=$((side * side))

peak_kib() { # the sweep's largest resident size, KiB
  /usr/bin/time -f %M -o "$work/kib" "$lab" sweep "$work/a.png" --jobs 1 "$@" >/dev/null 2>&1 || true
  tail -n 1 "$work/kib" # after "Command exited with non-zero status" when the row failed
}
base=$(peak_kib --factors 1)
printf '%dx%d, %d MiB before any row\n' "$side" "$side" $((base / 1024))
printf '%-28s %10s %14s %8s\n' setting "peak MiB" "bytes a pixel" model
row() { # label, model bytes a pixel, sweep arguments
  local label=$1 model=$2
  shift 2
  local kib
  kib=$(peak_kib "$@")
  awk -v l="$label" -v k="$kib" -v b="$base" -v n="$pixels" -v m="$model" \
    'BEGIN { printf "%-28s %10.0f %14.1f %8d\n", l, (k - b) / 1024, (k - b) * 1024 / n, m }'
}
row "scheme" 136 --factors 2
row "jpeg" 23 --codec jpeg:50
row "webp" 23 --codec webp:50
row "jxl" 100 --codec jxl:50
row "avif" 60 --codec avif:50
row "avif, rav1e" 60 --codec avif:50:codec=rav1e
row "avif, svt" 108 --codec avif:50:yuv=420,codec=svt
row "jp2" 30 --codec jp2:35
row "jp2, irreversible" 30 --codec jp2:35:irreversible=1
row "heic" 50 --codec heic:50
row "heic, lossless" 50 --codec heic:50:lossless=1
row "jpeg, 2 generations" 27 --codec jpeg:50 --generations 2
row "scheme, Butteraugli" 466 --factors 2 --butteraugli
row "jpeg, Butteraugli" 353 --codec jpeg:50 --butteraugli
row "jxl, Butteraugli" 430 --codec jxl:50 --butteraugli
