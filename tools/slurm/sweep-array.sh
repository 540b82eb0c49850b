#!/usr/bin/env bash
# Runs a tarvelon-lab sweep on a Slurm cluster as a job array of N shards and
# a merge job after them, everything in one folder that every node sees:
#
#   tools/slurm/sweep-array.sh --shards N --out SHARED_DIR [--lab PATH]
#       [--cpus C] [--wait] [--sbatch ARG]... -- SWEEP-ARGUMENTS...
#
# Task K runs `sweep SWEEP-ARGUMENTS --shard K/N` with its journal in
# SHARED_DIR/shard-K.jsonl (--resume: a task that Slurm runs again goes on
# from its journal), its table in SHARED_DIR/shard-K.log. The merge job runs
# after all of them have ended well (--dependency=afterok) and writes
# SHARED_DIR/results.csv and results.json (and its table in merge.log). A row
# that fails is a result like any other (the sweep's status 1): it does not
# fail its task. --wait returns when the merge job has ended, with its status.
# Prints the array's and the merge's job ids.
set -euo pipefail

usage() {
  sed -n '2,16s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

shards= out= lab=${TARVELON_LAB:-} cpus=1 wait=0 sbatch_args=()
while (($# > 0)); do
  case $1 in
    --shards) shards=${2:?}; shift 2 ;;
    --out) out=${2:?}; shift 2 ;;
    --lab) lab=${2:?}; shift 2 ;;
    --cpus) cpus=${2:?}; shift 2 ;;
    --wait) wait=1; shift ;;
    --sbatch) sbatch_args+=("${2:?}"); shift 2 ;;
    --) shift; break ;;
    *) usage ;;
  esac
done
[[ $shards =~ ^[1-9][0-9]*$ && -n $out && $cpus =~ ^[1-9][0-9]*$ && $# -gt 0 ]] || usage
if [[ -z $lab ]]; then
  lab=$(command -v tarvelon-lab || true)
  [[ -n $lab ]] || lab=$(cd "$(dirname "$0")/../.." && pwd)/build/tarvelon-lab
fi
[[ -x $lab ]] || { echo "sweep-array: no tarvelon-lab at $lab (--lab PATH)" >&2; exit 2; }
lab=$(cd "$(dirname "$lab")" && pwd)/$(basename "$lab")
mkdir -p "$out/jobs"
out=$(cd "$out" && pwd)

# The sweep's arguments, quoted for the job scripts.
args=$(printf ' %q' "$@")

cat >"$out/jobs/shard.sh" <<JOB
#!/usr/bin/env bash
set -uo pipefail
k=\$SLURM_ARRAY_TASK_ID n=\$SLURM_ARRAY_TASK_COUNT
echo "node \${SLURMD_NODENAME:-\$(hostname)} shard \$k/\$n" >&2
$(printf '%q' "$lab") sweep$args --shard "\$k/\$n" --journal "$out/shard-\$k.jsonl" --resume \\
  --jobs "\${SLURM_CPUS_PER_TASK:-$cpus}" >"$out/shard-\$k.log"
status=\$?
# Status 1: some row failed, and is in the journal like the others.
((status <= 1)) || exit \$status
JOB

cat >"$out/jobs/merge.sh" <<JOB
#!/usr/bin/env bash
set -uo pipefail
parts=()
for ((k = 0; k < $shards; ++k)); do parts+=("$out/shard-\$k.jsonl"); done
$(printf '%q' "$lab") merge "\${parts[@]}" --csv "$out/results.csv" --json "$out/results.json" >"$out/merge.log"
status=\$?
((status <= 1)) || exit \$status
JOB
chmod +x "$out/jobs/shard.sh" "$out/jobs/merge.sh"

array=$(sbatch --parsable --job-name=tarvelon-shards --array=0-$((shards - 1)) --cpus-per-task="$cpus" \
  --output="$out/jobs/shard-%a.out" "${sbatch_args[@]}" "$out/jobs/shard.sh")
array=${array%%;*}
wait_flag=()
((wait)) && wait_flag=(--wait)
echo "array $array"
merge=$(sbatch --parsable --job-name=tarvelon-merge --dependency="afterok:$array" --kill-on-invalid-dep=yes \
  --output="$out/jobs/merge.out" "${sbatch_args[@]}" "${wait_flag[@]}" "$out/jobs/merge.sh") || {
  status=$?
  echo "sweep-array: the merge job failed (status $status): see $out/jobs/" >&2
  exit "$status"
}
echo "merge ${merge%%;*}"
