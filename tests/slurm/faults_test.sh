#!/usr/bin/env bash
# A sweep as a Slurm job array on a cluster of four hosts in network
# namespaces (tests/slurm/netcluster.sh), each case a fault of a real
# cluster, each on a cluster of its own that is removed after it:
#
#   kill      a host's slurmd and its running task SIGKILLed mid-row: the task
#             is requeued onto another host and goes on from its journal;
#   cut       a host cut off from the controller past SlurmdTimeout while its
#             task runs, then healed: the requeued copy, on another host,
#             waits for the first copy's journal lock and goes on after it
#             (the first is paused until the second says it waits, so that
#             they meet whatever the machine's speed);
#   ctl       slurmctld SIGKILLed and started again from its saved state while
#             the array runs;
#   requeue   a running task requeued twice by `scontrol requeue`;
#   held      a task's launch failing on a host (its prolog fails): Slurm
#             holds the task, and sweep-array.sh --wait releases it;
#   slow      one host held to one CPU for its three: the run, in many more
#             shards than hosts, ends within 1.25 times the time the same
#             work takes on the other three hosts alone, both timed here.
#
# Each ends with the merged CSV and JSON equal to a one-machine sweep's of the
# same arguments (but the timings) and each row once in the journals.
# Slurm holds a requeued task back until the credential of its last attempt
# has expired: two minutes by default, 5 s on this cluster (cred_expire).
#
#   tests/slurm/faults_test.sh TARVELON-LAB SOURCE-PICTURE [CASE...]
set -euo pipefail
lab=$1 source=$2
shift 2
cases=("$@")
((${#cases[@]} > 0)) || cases=(kill cut ctl requeue held slow)
here=$(cd "$(dirname "$0")" && pwd)
array_sh=$here/../../tools/slurm/sweep-array.sh
source "$here/netcluster.sh"

work=$(mktemp -d "/tmp/${NETC_PREFIX}work-XXXXXX")
run= case= runs=0
finish() {
  netc_down
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT TERM

fail() {
  echo "$case: $*" >&2
  local f
  for f in "$run"/jobs/*.out "$run"/jobs/attempts "$work/array.err" "${NETC_BASE:-}/log/slurmctld.log"; do
    [[ -f $f ]] || continue
    echo "--- $f" >&2
    grep -v -e 'weight 0' -e PMIx -e 'state file' -e 'NOTE: Trying' "$f" | tail -n 12 >&2 || true
  done
  [[ -z ${NETC_BASE:-} ]] || netc_ctl sinfo -N -h -o '%N %T %E' >&2 || true
  exit 1
}

# Waits up to $2 seconds for the command $1, or fails saying $3.
await() {
  netc_wait "$1" "$2" || fail "$3"
}

# Crops of one photograph of sizes that differ (so that the shards' costs
# do), the rows made slow enough (each coded many times) that a fault lands
# in the middle of a task.
pictures() {
  local dir=$1 n=$2 k
  mkdir -p "$dir"
  for ((k = 0; k < n; ++k)); do
    convert "$source" -crop "$((64 + 8 * (k % 5)))x$((48 + 8 * (k % 3)))+$((k * 23 % 300))+$((k * 37 % 200))" +repage \
      "PNG24:$dir/crop-$k.png"
  done
}
pictures "$work/few" 4
few=("$work/few" --factors 0,1,2,5 --codec jpeg:30,80 --codec webp:50 --repeat 150)
few_rows=$((4 * 7))
# For the slow host: 27 crops of one size at four factors, so that the 27
# shards of 4 rows each cost about the same.
mkdir -p "$work/even"
for ((k = 0; k < 27; ++k)); do
  convert "$source" -crop "80x60+$((k * 13 % 360))+$((k * 29 % 230))" +repage "PNG24:$work/even/crop-$k.png"
done
even=("$work/even" --factors 0,2,4,8 --repeat 60)
even_rows=$((27 * 4))

# The one-machine sweeps, the reference of every case.
reference() {
  local set=$1 status=0
  local -n a=$set
  "$lab" sweep "${a[@]}" --csv "$work/$set.csv" --json "$work/$set.json" >/dev/null 2>"$work/$set.err" || status=$?
  ((status <= 1)) || { echo "the one-machine sweep ended with $status: $(tail -n 2 "$work/$set.err")" >&2; exit 1; }
}
reference few
reference even

# Starts the array over the set $1 in $2 shards of $3 CPUs each (and the
# sbatch options after), in the background.
submit() {
  local set=$1 shards=$2 cpus=$3 more=() o
  for o in "${@:4}"; do more+=(--sbatch "$o"); done
  local -n a=$set
  run=$NETC_BASE/run-$((++runs))
  rm -f "$work/array.out" "$work/array.err"
  netc_ctl "$array_sh" --shards "$shards" --cpus "$cpus" --out "$run" --lab "$lab" --wait "${more[@]}" -- "${a[@]}" \
    >"$work/array.out" 2>"$work/array.err" &
  array_pid=$!
  await "test -s '$work/array.out'" 30 "the array was not submitted: $(cat "$work/array.err")"
  array=$(awk '$1 == "array" { print $2 }' "$work/array.out")
}

# Waits for the array's --wait to end well, and checks the results.
results() {
  local set=$1 rows=$2
  local status=0
  wait "$array_pid" || status=$?
  ((status == 0)) || fail "sweep-array.sh --wait ended with $status: $(cat "$work/array.err")"
  /usr/bin/python3 "$here/same_rows.py" "$work/$set.csv" "$work/$set.json" "$run" "$rows" --journals ||
    fail "the results are not the one-machine sweep's"
  summary=$(grep '^sweep-array: ' "$work/array.out") || fail "no summary line: $(cat "$work/array.out")"
  echo "$case: $summary"
}

lines() { [[ -f $1 ]] && wc -l <"$1" || echo 0; }
# The host that attempt $2 of task $1 ran on.
host_of() { awk -v k="$1" -v a="$2" '$1 == k && $2 == a { print $3; exit }' "$run/jobs/attempts" 2>/dev/null; }

# One task a host (--exclusive), each on one thread, so that a task lasts.
case_kill() {
  submit few 4 1 --exclusive
  await "[[ \$(lines '$run/shard-0.jsonl') -ge 2 ]]" 60 "task 0 wrote no row"
  local host
  host=$(host_of 0 0)
  [[ $(lines "$run/shard-0.jsonl") -lt $((1 + 7)) ]] || fail "task 0 ended before its host could be killed"
  netc_kill_host "${host#h}"
  results few $few_rows
  local again
  again=$(host_of 0 1)
  [[ -n $again && $again != "$host" ]] || fail "task 0 was not run again on another host (first on $host)"
  [[ $summary == *", 4 tasks, "[1-9]*" requeues"* ]] || fail "the summary counts no requeue: $summary"
}

case_cut() {
  submit few 4 1 --exclusive
  await "[[ \$(lines '$run/shard-0.jsonl') -ge 2 ]]" 60 "task 0 wrote no row"
  local host pid first=
  host=$(host_of 0 0)
  for pid in $(ip netns pids "${NETC_PREFIX}$host"); do
    [[ $(cat "/proc/$pid/comm" 2>/dev/null) == tarvelon-lab ]] &&
      tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q "shard-0.jsonl" && first=$pid
  done
  [[ -n $first ]] || fail "task 0's sweep is not running on $host"
  kill -STOP "$first"
  netc_cut "${host#h}"
  await "grep -q 'in use by another run: waiting up to' '$run/jobs/shard-0.out'" 90 \
    "no requeued copy of task 0 met the first one's journal lock"
  netc_heal "${host#h}"
  kill -CONT "$first"
  results few $few_rows
  grep -q "in use by another run, which ended after .* s: this run goes on after it" "$run/jobs/shard-0.out" ||
    fail "the requeued copy did not go on after the first one"
}

# A launch that fails (host h1's prolog fails): Slurm drains the host and
# holds the task ("launch failed requeued held"), and --wait releases it.
case_held() {
  netc_fail_launch 1
  submit few 4 1 --exclusive
  results few $few_rows
  grep -q "task ${array}_[0-9]* was held after a failed launch" "$work/array.err" ||
    fail "--wait released no task: $(cat "$work/array.err")"
  [[ $summary == *", 1 released after a failed launch" ]] || fail "the summary counts no release: $summary"
}

# Killed once its state is saved with the tasks running (slurmctld saves it
# some seconds after a change: killed before, it forgets the jobs since).
case_ctl() {
  submit few 8 3
  await "[[ \$(cat '$run'/shard-*.jsonl 2>/dev/null | wc -l) -ge 6 ]]" 60 "no task wrote a row"
  local running
  running=$(date +%s)
  await "(( \$(stat -c %Y '$NETC_BASE/state/job_state') > $running ))" 60 "slurmctld did not save its state"
  netc_kill_ctl
  sleep 2
  netc_start_ctl
  results few $few_rows
}

case_requeue() {
  submit few 4 1
  local attempt had
  for attempt in 0 1; do
    await "[[ -n \$(host_of 0 $attempt) ]]" 60 "attempt $attempt of task 0 did not start"
    had=$(lines "$run/shard-0.jsonl")
    ((had > 0)) || had=1
    await "[[ \$(lines '$run/shard-0.jsonl') -gt $had ]]" 60 "attempt $attempt of task 0 wrote no row"
    netc_ctl scontrol requeue "${array}_0" || fail "scontrol requeue ${array}_0 failed"
  done
  results few $few_rows
  [[ -n $(host_of 0 2) ]] || fail "task 0 did not run a third time"
  [[ $summary == *", 4 tasks, 2 requeues"* ]] || fail "the summary does not count the two requeues: $summary"
}

# The work in 27 shards of one CPU: three times as many as the three hosts'
# nine slots, so that a host that frees up takes the next one, and the slow
# host's last shards (three times as long) end by the time the others do.
# Fixed shards, one a host, would take three times as long as a fast host's.
case_slow() {
  netc_ctl scontrol update NodeName=h4 State=DRAIN Reason=reference || fail "cannot drain h4"
  # A first job, so that neither run pays for the cluster's first scheduling.
  netc_ctl sbatch --wait --output=/dev/null --wrap true >/dev/null || fail "a first job did not run"
  local t0 t1 t2
  # Each run from its submission to the merge's end (its status file written).
  t0=$(date +%s.%N)
  submit even 27 1
  results even $even_rows
  t1=$(stat -c %.9Y "$run/jobs/merge.status")
  # One CPU for its three: a third of what a host gets. On a machine of
  # fewer cores than the cluster has, a third of what each of the other
  # hosts gets of it (they share its cores), so that each of its slots is
  # three times slower than theirs there too.
  local cores share=100
  cores=$(nproc)
  ((cores >= NETC_CPUS * NETC_HOSTS)) || share=$((100 * cores / (NETC_HOSTS - 1) / 3))
  netc_slow 4 "$share"
  netc_ctl scontrol update NodeName=h4 State=RESUME || fail "cannot resume h4"
  local t1b
  t1b=$(date +%s.%N)
  submit even 27 1
  results even $even_rows
  t2=$(stat -c %.9Y "$run/jobs/merge.status")
  local on_h4
  on_h4=$(grep -c ' h4$' "$run/jobs/attempts" || true)
  ((on_h4 > 0)) || fail "the slow host ran no shard"
  /usr/bin/python3 - "$t0" "$t1" "$t1b" "$t2" "$on_h4" <<'PY' || fail "the slow host held the run up"
import sys
t0, t1, t1b, t2 = map(float, sys.argv[1:5])
alone, slow = t1 - t0, t2 - t1b
print(f"slow: three hosts alone {alone:.1f} s, with the slow fourth {slow:.1f} s ({slow / alone:.2f} times;"
      f" {sys.argv[5]} shards on the slow one)")
sys.exit(0 if slow <= 1.25 * alone else 1)
PY
}

for case in "${cases[@]}"; do
  start=$SECONDS
  netc_up
  "case_$case"
  netc_down
  echo "$case: passed in $((SECONDS - start)) s"
done
