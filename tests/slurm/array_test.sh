#!/usr/bin/env bash
# A sweep as a Slurm job array, really run: a cluster of one host with three
# node names (tests/slurm/cluster.sh), tools/slurm/sweep-array.sh over a few
# small pictures in three shards and a merge job, and the merged CSV and JSON
# against a sweep of the same arguments on this machine (every column but the
# timings); then a run whose task fails, whose merge names the rows missing.
# Every daemon started is stopped on the way out, failure included.
#
#   tests/slurm/array_test.sh TARVELON-LAB SOURCE-PICTURE
set -euo pipefail
lab=$1 source=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/cluster.sh"
trap cluster_down EXIT

cluster_up
shared=$CLUSTER_BASE/shared
mkdir -p "$shared/pictures"
# Crops of one photograph, of sizes that differ (so that the shards' costs do).
for geometry in 96x64+0+0 64x48+100+80 120x90+200+40 40x40+300+200; do
  convert "$source" -crop "$geometry" +repage "PNG24:$shared/pictures/crop-${geometry%%+*}.png"
done
args=("$shared/pictures" --factors 0,1,2,5 --codec jpeg:30,80 --codec webp:50)

"$here/../../tools/slurm/sweep-array.sh" --shards 3 --out "$shared/run" --lab "$lab" --wait -- "${args[@]}" ||
  { tail -n 5 "$shared"/run/jobs/*.out "$shared"/run/*.log >&2 2>/dev/null; exit 1; }

set +e
"$lab" sweep "${args[@]}" --csv "$shared/one.csv" --json "$shared/one.json" >/dev/null 2>"$shared/one.err"
status=$?
set -e
((status == 1)) || { echo "the one-machine sweep ended with $status, not 1 (factor 1 fails): $(cat "$shared/one.err")" >&2; exit 1; }

# The shards ran on more than one node of the cluster.
nodes=$(grep -h '^node ' "$shared"/run/jobs/shard-*.out | cut -d' ' -f2 | sort -u | wc -l)
((nodes >= 2)) || { echo "the shards all ran on one node: $(cat "$shared"/run/jobs/shard-*.out)" >&2; exit 1; }
/usr/bin/python3 "$here/same_rows.py" "$shared/one.csv" "$shared/one.json" "$shared/run" 28 --journals
for k in 0 1 2; do
  [[ -s $shared/run/shard-$k.jsonl ]] || { echo "shard $k wrote no journal" >&2; exit 1; }
done

# A task that fails (its journal cannot be made: a link to nowhere) still
# leaves the merge to run; it names the shard without a journal and the rows
# in none, and fails, and --wait returns its status.
mkdir -p "$shared/broken"
ln -s /nonexistent/shard-1.jsonl "$shared/broken/shard-1.jsonl"
status=0
"$here/../../tools/slurm/sweep-array.sh" --shards 3 --out "$shared/broken" --lab "$lab" --wait -- "${args[@]}" \
  >"$shared/broken.out" 2>"$shared/broken.err" || status=$?
((status == 2)) || { echo "sweep-array --wait ended with $status, not 2, with a task failed: $(cat "$shared/broken.err")" >&2; exit 1; }
grep -q "no journal from shard 1 of 3" "$shared/broken/jobs/merge.out" ||
  { echo "the merge did not name the shard without a journal: $(cat "$shared/broken/jobs/merge.out")" >&2; exit 1; }
grep -q "pairs in no part: " "$shared/broken.err" ||
  { echo "sweep-array did not say which rows are missing: $(cat "$shared/broken.err")" >&2; exit 1; }
grep -q "^sweep-array: 0 rows, 3 tasks, 0 requeues" "$shared/broken.out" ||
  { echo "no summary line: $(cat "$shared/broken.out")" >&2; exit 1; }
[[ ! -e $shared/broken/results.csv ]] || { echo "a merge of missing rows wrote results" >&2; exit 1; }
