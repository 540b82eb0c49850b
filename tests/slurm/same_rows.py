# The cluster's merged results against the one-machine sweep's: every column
# of the CSV and of the JSON's rows alike but the timings (the JSON's "lab"
# object, where and when it ran, is not a row). With --journals, the
# shards' journals together hold each row exactly once: a requeued copy
# wrote none that its first copy had written.
#
#   python3 same_rows.py ONE.csv ONE.json RUN-DIR ROWS [--journals]
import csv, glob, json, re, sys

one_csv, one_json, run, rows = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
timing = re.compile(r"(_ms|_mpx_s)$")

def strip(records):
    return [{k: v for k, v in r.items() if not timing.search(k)} for r in records]

def rows_of(j):
    return j["rows"] if isinstance(j, dict) else j

a_csv = strip(list(csv.DictReader(open(one_csv))))
b_csv = strip(list(csv.DictReader(open(f"{run}/results.csv"))))
a_json = strip(rows_of(json.load(open(one_json))))
b_json = strip(rows_of(json.load(open(f"{run}/results.json"))))
if len(a_csv) != rows:
    sys.exit(f"the one-machine sweep has {len(a_csv)} rows, not {rows}")
for name, a, b in (("CSV", a_csv, b_csv), ("JSON", a_json, b_json)):
    if a != b:
        at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
        sys.exit(f"the merged {name} differs from the one-machine sweep's at row {at} ({len(b)} rows, {len(a)} there)")
if "--journals" in sys.argv:
    seen = {}
    for path in sorted(glob.glob(f"{run}/shard-*.jsonl")):
        for n, line in enumerate(open(path)):
            if n == 0:
                continue
            key = json.dumps(strip([json.loads(line)])[0], sort_keys=True)
            if key in seen:
                sys.exit(f"a row twice in the journals: {seen[key]} and {path}:{n + 1}")
            seen[key] = f"{path}:{n + 1}"
    if len(seen) != rows:
        sys.exit(f"the journals hold {len(seen)} rows, not {rows}")
print(f"{rows} rows alike in the merged CSV and JSON" + (", each once in the journals" if "--journals" in sys.argv else ""))
