#!/usr/bin/env bash
# Builds the console and starts it in the scratch folder run/, which holds a
# copy of the bundled sample as test.bmp.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target tarvelon >/dev/null
mkdir -p run
cp samples/chelsea.bmp run/test.bmp
echo "run/test.bmp is the sample: width 451, height 300. Try spreading factor 0, then 2."
echo
status=0
(cd run && ../build/tarvelon) || status=$?
echo
echo "Status $status. The reconstruction is $(pwd)/run/out.bmp"
