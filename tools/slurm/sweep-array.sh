#!/usr/bin/env bash
# Runs a tarvelon-lab sweep on a Slurm cluster as a job array of N shards and
# a merge job after them, everything in one folder that every node sees:
#
#   tools/slurm/sweep-array.sh --shards N --out SHARED_DIR [--lab PATH]
#       [--cpus C] [--wait] [--no-requeue] [--journal-wait S] [--sbatch ARG]...
#       -- SWEEP-ARGUMENTS...
#
# Task K runs `sweep SWEEP-ARGUMENTS --shard K/N` with its journal in
# SHARED_DIR/shard-K.jsonl (--resume: a task that Slurm runs again goes on
# from its journal), its table in SHARED_DIR/shard-K.log. Tasks are requeued
# when their node fails (--no-requeue: not). A requeued copy that meets its
# first copy still running (a node cut off from the controller) waits up to
# S seconds (default 3600) for it to end, then goes on after it: the journal
# takes one copy at a time. The merge job runs once every task has ended, in
# whatever way (and none is queued again), and writes SHARED_DIR/results.csv and results.json (its table
# in merge.log) when every row is in some journal; otherwise it names the
# missing rows and fails. A row that fails is a result like any other (the
# sweep's status 1): it does not fail its task.
#
# Prints the array's and the merge's job ids. --wait then follows the run to
# its end: it releases a task that Slurm holds after a failed launch, prints
# a summary line (rows, tasks, requeues) and returns the merge job's status.
set -euo pipefail

usage() {
  sed -n '2,23s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

shards= out= lab=${TARVELON_LAB:-} cpus=1 wait=0 requeue=--requeue journal_wait=3600 sbatch_args=()
while (($# > 0)); do
  case $1 in
    --shards) shards=${2:?}; shift 2 ;;
    --out) out=${2:?}; shift 2 ;;
    --lab) lab=${2:?}; shift 2 ;;
    --cpus) cpus=${2:?}; shift 2 ;;
    --wait) wait=1; shift ;;
    --no-requeue) requeue=--no-requeue; shift ;;
    --journal-wait) journal_wait=${2:?}; shift 2 ;;
    --sbatch) sbatch_args+=("${2:?}"); shift 2 ;;
    --) shift; break ;;
    *) usage ;;
  esac
done
[[ $shards =~ ^[1-9][0-9]*$ && -n $out && $cpus =~ ^[1-9][0-9]*$ && $journal_wait =~ ^[0-9]+$ && $# -gt 0 ]] || usage
if [[ -z $lab ]]; then
  lab=$(command -v tarvelon-lab || true)
  [[ -n $lab ]] || lab=$(cd "$(dirname "$0")/../.." && pwd)/build/tarvelon-lab
fi
[[ -x $lab ]] || { echo "sweep-array: no tarvelon-lab at $lab (--lab PATH)" >&2; exit 2; }
lab=$(cd "$(dirname "$lab")" && pwd)/$(basename "$lab")
mkdir -p "$out/jobs"
out=$(cd "$out" && pwd)
rm -f "$out/jobs/merge.status" "$out/jobs/summary" "$out/jobs/attempts"

# The sweep's arguments, quoted for the job scripts.
args=$(printf ' %q' "$@")

# Each attempt of a task says where it ran and which attempt it is
# (SLURM_RESTART_COUNT: 0 the first time, one more a requeue), in its own
# output (appended to, so that every attempt's lines stay) and in
# jobs/attempts, from which the summary counts the requeues.
cat >"$out/jobs/shard.sh" <<JOB
#!/usr/bin/env bash
set -uo pipefail
k=\$SLURM_ARRAY_TASK_ID n=\$SLURM_ARRAY_TASK_COUNT attempt=\${SLURM_RESTART_COUNT:-0}
node=\${SLURMD_NODENAME:-\$(hostname)}
echo "node \$node shard \$k/\$n attempt \$attempt" >&2
echo "\$k \$attempt \$node" >>"$out/jobs/attempts"
$(printf '%q' "$lab") sweep$args --shard "\$k/\$n" --journal "$out/shard-\$k.jsonl" --resume \\
  --journal-wait $journal_wait --jobs "\${SLURM_CPUS_PER_TASK:-$cpus}" >"$out/shard-\$k.log"
status=\$?
# Status 1: some row failed, and is in the journal like the others.
((status <= 1)) || exit \$status
JOB

# Every journal there is, whatever its task's end: merge checks that they hold
# every row of the run once (naming the rows in none otherwise, status 2).
# afterany lets the merge job start as soon as each task has ended once, a
# task that is being requeued too (its attempt ended, the next not yet
# queued): so it waits for the array ($1) to have left the queue.
cat >"$out/jobs/merge.sh" <<JOB
#!/usr/bin/env bash
set -uo pipefail
if command -v squeue >/dev/null; then
  while :; do
    if queued=\$(squeue -h -r -j "\$1" -o %i 2>&1); then
      [[ -z \$queued ]] && break
    elif [[ \$queued == *"Invalid job id"* ]]; then
      break
    fi
    sleep 1
  done
fi
parts=() none=()
for ((k = 0; k < $shards; ++k)); do
  if [[ -s "$out/shard-\$k.jsonl" ]]; then parts+=("$out/shard-\$k.jsonl"); else none+=("\$k"); fi
done
if ((\${#none[@]} > 0)); then
  echo "sweep-array: no journal from shard \${none[*]} of $shards (the task never ran a row)" >&2
fi
if ((\${#parts[@]} == 0)); then
  status=2
else
  $(printf '%q' "$lab") merge "\${parts[@]}" --csv "$out/results.csv" --json "$out/results.json" >"$out/merge.log"
  status=\$?
fi
rows=0
((status <= 1)) && rows=\$((\$(wc -l <"$out/results.csv") - 1))
requeues=\$(awk '\$2 > m[\$1] { m[\$1] = \$2 } END { s = 0; for (k in m) s += m[k]; print s }' "$out/jobs/attempts" 2>/dev/null)
echo "\$rows rows, $shards tasks, \${requeues:-0} requeues" >"$out/jobs/summary"
echo "\$status" >"$out/jobs/merge.status"
((status <= 1)) || exit \$status
JOB
chmod +x "$out/jobs/shard.sh" "$out/jobs/merge.sh"

array=$(sbatch --parsable --job-name=tarvelon-shards --array=0-$((shards - 1)) --cpus-per-task="$cpus" \
  "$requeue" --open-mode=append --output="$out/jobs/shard-%a.out" "${sbatch_args[@]}" "$out/jobs/shard.sh")
array=${array%%;*}
echo "array $array"
merge=$(sbatch --parsable --job-name=tarvelon-merge --dependency="afterany:$array" \
  --output="$out/jobs/merge.out" "${sbatch_args[@]}" "$out/jobs/merge.sh" "$array")
merge=${merge%%;*}
echo "merge $merge"
((wait)) || exit 0

# Following the run: the merge job's state, and any task that Slurm holds
# after a failed launch ("launch failed requeued held": it found a copy of
# the task still running on the node it chose, and drained that node).
# Nothing else would run such a task again. The controller may be away for
# a while (restarted): up to 10 minutes of unanswered questions are waited out.
released=0 unanswered=0
while :; do
  if ! state=$(scontrol -o show job "$merge" 2>&1); then
    if [[ $state == *"Invalid job id"* ]]; then
      break # ended, and forgotten already
    fi
    ((++unanswered <= 300)) || { echo "sweep-array: the controller has not answered for 10 minutes: $state" >&2; exit 3; }
    sleep 2
    continue
  fi
  unanswered=0
  state=$(sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p' <<<"$state")
  case $state in
    PENDING | RUNNING | CONFIGURING | COMPLETING | REQUEUED | REQUEUE_HOLD | REQUEUE_FED | RESIZING | SUSPENDED | STOPPED | SIGNALING) ;;
    *) break ;;
  esac
  while read -r id what; do
    [[ $what == *"launch failed requeued held"* || $what == REQUEUE_HOLD* ]] || continue
    if scontrol release "$id" >/dev/null 2>&1; then
      echo "sweep-array: task $id was held after a failed launch ($what): released it" >&2
      ((++released))
    fi
  done < <(squeue -h -r -j "$array,$merge" -t PD -o '%i %T %r' 2>/dev/null | awk '{ id = $1; $1 = ""; print id, substr($0, 2) }')
  sleep 2
done

if [[ ! -f $out/jobs/merge.status ]]; then
  echo "sweep-array: the merge job $merge ended ($state) without merging: see $out/jobs/merge.out" >&2
  exit 3
fi
status=$(cat "$out/jobs/merge.status")
echo "sweep-array: $(cat "$out/jobs/summary"), $released released after a failed launch"
# The merge's status 1 (a row failed) is a result like the others: as the
# merge job's own, 0.
((status > 1)) || exit 0
echo "sweep-array: the merge failed (status $status): $(tail -n 2 "$out/jobs/merge.out" | tr '\n' ' ')" >&2
exit "$status"
