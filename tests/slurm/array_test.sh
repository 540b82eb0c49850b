#!/usr/bin/env bash
# A sweep as a Slurm job array, really run: a cluster of one host with three
# node names (tests/slurm/cluster.sh), tools/slurm/sweep-array.sh over a few
# small pictures in three shards and a merge job, and the merged CSV and JSON
# against a sweep of the same arguments on this machine (every column but the
# timings). Every daemon started is stopped on the way out, failure included.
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
python3 - "$shared" <<'PY'
import csv, json, re, sys
d = sys.argv[1]
timing = re.compile(r"(_ms|_mpx_s)$")
def strip(rows):
    return [{k: v for k, v in r.items() if not timing.search(k)} for r in rows]
def rows_of(j):
    return j["rows"] if isinstance(j, dict) else j
one_csv = strip(list(csv.DictReader(open(f"{d}/one.csv"))))
run_csv = strip(list(csv.DictReader(open(f"{d}/run/results.csv"))))
one_json = strip(rows_of(json.load(open(f"{d}/one.json"))))
run_json = strip(rows_of(json.load(open(f"{d}/run/results.json"))))
if len(one_csv) != 4 * 7:
    sys.exit(f"the one-machine sweep has {len(one_csv)} rows, not 28")
for name, a, b in (("CSV", one_csv, run_csv), ("JSON", one_json, run_json)):
    if a != b:
        diff = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
        sys.exit(f"the merged {name} differs from the one-machine sweep's at row {diff}")
print(f"28 rows alike in the merged CSV and JSON")
PY
for k in 0 1 2; do
  [[ -s $shared/run/shard-$k.jsonl ]] || { echo "shard $k wrote no journal" >&2; exit 1; }
done
