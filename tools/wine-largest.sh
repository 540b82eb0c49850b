#!/usr/bin/env bash
# Measures the largest square picture each Windows console takes under wine
# (ends with status 0) at factor 0, whose window is one row deep, at factor
# 65535, whose window covers any picture the size check lets through (so that
# no row ever leaves it and none need be kept), and at the factor whose window
# keeps the most rows, (side - 3) / 4: about half the picture. Bisects
# the side from MAX_SIDE down, each run on a sparse test.bmp in a fresh
# folder, each limited in time. A measuring tool for docs/windows.md, not a
# test.
#
#   tools/wine-largest.sh [BUILD...]        builds: win64 win32 (default both)
#
# RESOLUTION (default 1): stop once the largest side taken and the smallest
# refused are this close. RUN_SECONDS (default 120): a longer run counts as
# refused (status 124). MAX_SIDE (default 32768) bounds the search, and with
# it the disk that out.bmp takes (3 bytes a pixel).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
resolution=${RESOLUTION:-1}
run_seconds=${RUN_SECONDS:-120}
max_side=${MAX_SIDE:-32768}
source tools/wine-common.sh

builds=("$@")
((${#builds[@]} > 0)) || builds=("${wine_builds[@]}")
for b in "${builds[@]}"; do
  [[ -n ${wine_exe[$b]:-} ]] || { echo "wine-largest: unknown build '$b'" >&2; exit 2; }
done
tools/install-deps.sh windows
wine_build_presets

work=$(mktemp -d)
trap 'wine_stop; rm -rf "$work"' EXIT
wine_prefixes "$work" "${builds[@]}" >&2

# probe BUILD FACTOR SIDE: the console's exit status on a SIDE x SIDE picture;
# its message, if any, in said.
probe() {
  local b=$1 factor=$2 side=$3 d=$work/run status=0 start=$SECONDS
  [[ $factor != widest ]] || factor=$(((side - 3) / 4))
  rm -rf "$d"
  mkdir "$d"
  sparse_bmp "$side" "$side" "$d/test.bmp"
  (cd "$d" && wine_run "$b" "$run_seconds" <<<"$side $side $factor" >/dev/null 2>"$d/err") ||
    status=$?
  said=$(head -n 1 "$d/err")
  printf '   %s factor %s: %5d x %-5d status %3d in %3d s  %s\n' "$b" "$factor" "$side" "$side" \
    "$status" $((SECONDS - start)) "$said" >&2
  rm -rf "$d"
  return "$status"
}

results=()
for b in "${builds[@]}"; do
  for factor in 0 65535 widest; do
    # taken: the largest side that ended with status 0; refused: the smallest
    # that did not, with its status and message.
    taken=0 refused=$((max_side + 1)) why=untried status=0
    probe "$b" "$factor" "$max_side" || status=$?
    if ((status == 0)); then
      taken=$max_side
    else
      refused=$max_side why="$status: $said"
    fi
    while ((refused - taken > resolution)); do
      side=$(((taken + refused) / 2))
      status=0
      probe "$b" "$factor" "$side" || status=$?
      if ((status == 0)); then
        taken=$side
      else
        refused=$side why="$status: $said"
      fi
    done
    results+=("$(printf '%-6s %6s %14s   %s (%s)' "$b" "$factor" "$taken x $taken" "$refused" "$why")")
  done
done

printf '%-6s %6s %14s   %s\n' build factor "largest taken" "smallest refused (status: message)"
printf '%s\n' "${results[@]}"
