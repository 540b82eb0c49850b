#!/usr/bin/env bash
# The corpus sweep on a Slurm cluster of hosts in network namespaces
# (tests/slurm/netcluster.sh), measured in one run:
#   - one host of 3 CPUs;
#   - four such hosts: efficiency = one host's time / (4 × the cluster's);
#   - four hosts, one of them killed (SIGKILL, its slurmd and its task) a
#     third of the way in, its task requeued and redone on the others.
# Each time runs from the array's submission to the end of sweep-array.sh
# --wait (the merge written), Slurm's own start-up of every task included.
# A requeued task may start at once here (`scontrol update StartTime=now`)
# rather than after the two minutes Slurm holds it back by default.
# Each run's merged results are checked against the first's.
#
#     bench/cluster.sh [BUILD_DIR]      (as root; default: build)
#
# The corpus: 1008 crops of 256x256 of the CC0 photographs of Debian's
# libjxl-testdata (wesaturate/500px and jxl/flower); SETTINGS the sweep's
# settings, SHARDS the array's tasks (default 64); RUNS which runs, of
# `four killed one` (the default, all three).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
lab=$(realpath "${1:-build}")/tarvelon-lab
[[ -x $lab ]] || { echo "cluster: $lab is missing (build first)" >&2; exit 2; }
read -r -a settings <<<"${SETTINGS:---factors 0,2,4,8 --codec jpeg:30,60,90 --codec webp:30,60,90 --codec jxl:30,60 --codec avif:30,60 --butteraugli --repeat 3}"
shards=${SHARDS:-64}
runs=${RUNS:-four killed one}
source "$root/tests/slurm/netcluster.sh"

work=$(mktemp -d "/tmp/${NETC_PREFIX}bench-XXXXXX")
hurry_pid=
finish() {
  [[ -z $hurry_pid ]] || kill "$hurry_pid" 2>/dev/null || true
  netc_down
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT TERM
# A copy, so that the runs' script stays the same while they last.
cp "$root/tools/slurm/sweep-array.sh" "$work/sweep-array.sh"

testdata=/usr/share/libjxl-testdata
photos=("$testdata"/external/wesaturate/500px/*_srgb8.png "$testdata/jxl/flower/flower.png")
mkdir -p "$work/pictures"
k=0
for photo in "${photos[@]}"; do
  convert "$photo" +repage PNG24:"$work/photo.png"
  read -r w h < <(identify -format '%w %h\n' "$work/photo.png")
  for ((i = 0; i < 252; ++i)); do
    x=$((i * 97 % (w - 256))) y=$((i * 61 % (h - 256)))
    echo "$work/photo.png $x $y $work/pictures/crop-$k.png"
    k=$((k + 1))
  done >"$work/crops"
  xargs -P 4 -L 1 sh -c 'convert "$0" -crop "256x256+$1+$2" +repage "PNG24:$3"' <"$work/crops"
  rm "$work/crops"
done
echo "corpus: $(ls "$work/pictures" | wc -l) pictures of 256x256; settings: ${settings[*]}; $shards shards"

hurry() {
  while :; do
    netc_ctl squeue -h -r -t PD -o '%i %r' 2>/dev/null | awk '$2 == "BeginTime" { print $1 }' |
      while read -r j; do netc_ctl scontrol update JobId="$j" StartTime=now >/dev/null 2>&1; done
    sleep 1
  done
}

# One run on a cluster of $1 hosts, host 4 killed after $2 seconds (0: not);
# its seconds in $took.
timed_run() {
  local hosts=$1 kill_after=$2 t0 t1 out
  NETC_HOSTS=$hosts NETC_CPUS=3
  netc_up
  hurry &
  hurry_pid=$!
  out=$NETC_BASE/run
  t0=$(date +%s.%N)
  netc_ctl "$work/sweep-array.sh" --shards "$shards" --cpus 3 --out "$out" --lab "$lab" --wait \
    -- "$work/pictures" "${settings[@]}" >"$work/array.out" 2>"$work/array.err" &
  local array_pid=$!
  if ((kill_after > 0)); then
    sleep "$kill_after"
    netc_kill_host 4
    echo "  host h4 killed after $kill_after s" >&2
  fi
  wait "$array_pid" || { echo "cluster: the array failed: $(tail -n 3 "$work/array.err")" >&2; exit 1; }
  t1=$(date +%s.%N)
  grep '^sweep-array: ' "$work/array.out" | sed 's/^/  /' >&2
  if [[ -f $work/first.csv ]]; then
    /usr/bin/python3 "$root/tests/slurm/same_rows.py" "$work/first.csv" "$work/first.json" "$out" \
      "$(($(wc -l <"$work/first.csv") - 1))" --journals | sed 's/^/  /' >&2
  else
    cp "$out/results.csv" "$work/first.csv"
    cp "$out/results.json" "$work/first.json"
  fi
  kill "$hurry_pid" 2>/dev/null || true
  wait "$hurry_pid" 2>/dev/null || true
  hurry_pid=
  netc_down
  took=$(echo "$t1 - $t0" | bc)
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
four=${FOUR:-} killed= one=
if [[ " $runs " == *" four "* ]]; then
  timed_run 4 0
  four=$took
  echo "four hosts: $four s (load $(cut -d' ' -f1-3 /proc/loadavg))"
fi
if [[ " $runs " == *" killed "* ]]; then
  [[ -n $four ]] || { echo "cluster: the killed run needs the four hosts' time (run four, or FOUR=SECONDS)" >&2; exit 2; }
  timed_run 4 "$(echo "$four / 3" | bc)"
  killed=$took
  echo "four hosts, one killed a third of the way in: $killed s (load $(cut -d' ' -f1-3 /proc/loadavg))"
fi
if [[ " $runs " == *" one "* ]]; then
  timed_run 1 0
  one=$took
  echo "one host: $one s (load $(cut -d' ' -f1-3 /proc/loadavg))"
fi
[[ -z $one || -z $four ]] || echo "efficiency, four hosts: $(echo "scale=3; $one / (4 * $four)" | bc)"
[[ -z $one || -z $killed ]] || echo "efficiency, one of four killed: $(echo "scale=3; $one / (4 * $killed)" | bc)"
