#!/usr/bin/env bash
# Corpus scale, measured in one run, interleaved round by round:
#   - rows per second of one sweep on this machine against the same sweep
#     as 3 shards run side by side (each with a third of the threads), the
#     shards' journals then merged (the merge's time included);
#   - the journal's cost: the same sweep with and without --journal, in wall
#     time and in CPU time (user + system, which other work on the machine
#     disturbs less).
# Prints the median of each over the rounds. Needs /usr/bin/time and bc
# (tools/install-deps.sh bench).
#
#     bench/scale.sh [BUILD_DIR] [ROUNDS]      (default: build, 9 rounds)
#
# PICTURES names a folder of pictures (default: scikit-image's five colour
# photographs, Debian's python3-skimage, each twice under two names);
# SETTINGS the sweep's settings.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
rounds=${2:-9}
lab=$build/tarvelon-lab
[[ -x $lab ]] || { echo "scale: $lab is missing (build first)" >&2; exit 2; }
for p in /usr/bin/time bc; do
  command -v "$p" >/dev/null || { echo "scale: $p is missing (tools/install-deps.sh bench)" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pictures=${PICTURES:-}
if [[ -z $pictures ]]; then
  d=/usr/lib/python3/dist-packages/skimage/data
  pictures=$work/pictures
  mkdir -p "$pictures"
  for p in astronaut coffee chelsea motorcycle_left motorcycle_right; do
    cp "$d/$p.png" "$pictures/$p-a.png"
    cp "$d/$p.png" "$pictures/$p-b.png"
  done
fi
read -r -a settings <<<"${SETTINGS:---factors 0,2,4,8 --codec jpeg:30,60,90 --codec webp:30,60,90 --codec jxl:30,60 --codec avif:30,60}"
cores=$(nproc)
third=$(((cores + 2) / 3))

now() { date +%s.%N; }
elapsed() { echo "$(now) - $1" | bc -l; }

one=() shards=() plain=() journal=() plain_cpu=() journal_cpu=()
# Runs a sweep; its wall and CPU seconds in $wall and $cpu.
timed() {
  /usr/bin/time -f '%e %U %S' -o "$work/time" "$lab" sweep "$@" >/dev/null || (($? == 1))
  read -r wall user sys <"$work/time"
  cpu=$(echo "$user + $sys" | bc -l)
}
rows=
for ((r = 0; r < rounds; ++r)); do
  rm -f "$work"/*.jsonl
  t=$(now)
  "$lab" sweep "$pictures" "${settings[@]}" --jobs "$cores" --csv "$work/one.csv" >/dev/null || (($? == 1))
  one+=("$(elapsed "$t")")
  rows=$(($(wc -l <"$work/one.csv") - 1))

  t=$(now)
  pids=()
  for k in 0 1 2; do
    "$lab" sweep "$pictures" "${settings[@]}" --shard "$k/3" --jobs "$third" --journal "$work/s$k.jsonl" >/dev/null &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || (($? == 1)); done
  "$lab" merge "$work"/s{0,1,2}.jsonl --csv "$work/merged.csv" >/dev/null || (($? == 1))
  shards+=("$(elapsed "$t")")

  # With and without the journal, in turns first, so that neither gains
  # from going second.
  for side in $((r % 2)) $((1 - r % 2)); do
    if ((side == 0)); then
      timed "$pictures" "${settings[@]}" --jobs "$cores"
      plain+=("$wall") plain_cpu+=("$cpu")
    else
      timed "$pictures" "${settings[@]}" --jobs "$cores" --journal "$work/j$r.jsonl"
      journal+=("$wall") journal_cpu+=("$cpu")
    fi
  done
done

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
m_one=$(median "${one[@]}") m_shards=$(median "${shards[@]}")
m_plain=$(median "${plain[@]}") m_journal=$(median "${journal[@]}")
c_plain=$(median "${plain_cpu[@]}") c_journal=$(median "${journal_cpu[@]}")
echo "pictures: $(ls "$pictures" | wc -l), rows: $rows, cores: $cores, rounds: $rounds (medians)"
printf 'one sweep, %d threads:       %.2f s, %.1f rows/s\n' "$cores" "$m_one" "$(echo "$rows / $m_one" | bc -l)"
printf '3 shards of %d threads + merge: %.2f s, %.1f rows/s\n' "$third" "$m_shards" "$(echo "$rows / $m_shards" | bc -l)"
printf 'without --journal:            %.2f s, CPU %.2f s\n' "$m_plain" "$c_plain"
printf 'with --journal:               %.2f s (%+.1f %%), CPU %.2f s (%+.1f %%)\n' "$m_journal" \
  "$(echo "($m_journal / $m_plain - 1) * 100" | bc -l)" "$c_journal" "$(echo "($c_journal / $c_plain - 1) * 100" | bc -l)"
