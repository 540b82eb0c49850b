#!/usr/bin/env bash
# HEIC rows that start side by side in a new process: no x265 encoder opens
# while the process's first is still opening (x265 fills its table of
# kernels then, and an encoder opened meanwhile would call entries not yet
# set). x265_open_shim holds the first open 200 ms and counts the others
# opened during it.
#
#   tests/lab/codecs/heic_first_encode_test.sh TARVELON-LAB SHIM PICTURE
set -euo pipefail
lab=$1 shim=$2 picture=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
X265_OPENS_LOG=$work/opens LD_PRELOAD=$shim \
  "$lab" sweep "$picture" --codec heic:10-80/10 --metrics psnr --jobs 8 --csv "$work/rows.csv" >/dev/null
read -r opens during <"$work/opens" || { echo "the shim wrote no count" >&2; exit 1; }
((opens == 8)) || { echo "$opens x265 encoders opened for 8 rows (the shim not in the path?)" >&2; exit 1; }
((during == 0)) || { echo "$during of $opens x265 encoders opened while the first was opening" >&2; exit 1; }
echo "8 rows, 8 encoders, none opened during the first"
