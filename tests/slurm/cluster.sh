# A Slurm cluster of one host for tests, all of it in one temporary folder:
# munged, slurmctld and one slurmd per node name, on free ports. Sourced;
# cluster_up starts it (and fails with the log line of a daemon that does not
# come up), cluster_down stops every daemon cluster_up started, by the process
# ids it recorded; callers put cluster_down in an EXIT trap.
#
# Needs root (slurmd runs jobs as their users) and Debian's slurmctld, slurmd,
# slurm-client and munge (tools/install-deps.sh installs them).

CLUSTER_NODES=${CLUSTER_NODES:-3}
CLUSTER_CPUS=${CLUSTER_CPUS:-2}

cluster_fail() {
  echo "slurm cluster: $*" >&2
  exit 1
}

# The last meaningful lines of a daemon's log and of what it said on
# standard error, for a failure message.
cluster_log_tail() {
  local f
  for f in "$1" "${1%.log}.stderr"; do
    [[ -f $f ]] && grep -v -e 'PMIx' -e 'No such file or directory' "$f" | tail -n 3 | tr '\n' ' '
  done
  return 0
}

# N consecutive TCP ports that nothing listens on or holds right now.
cluster_free_ports() {
  python3 - "$1" <<'EOF'
import random, socket, sys
n = int(sys.argv[1])
for _ in range(200):
    base = random.randrange(20000, 60000 - n)
    socks = []
    try:
        for p in range(base, base + n):
            s = socket.socket()
            s.bind(("127.0.0.1", p))
            socks.append(s)
    except OSError:
        continue
    finally:
        for s in socks:
            s.close()
    print(base)
    sys.exit(0)
sys.exit("no free ports")
EOF
}

# Waits up to $2 seconds for the command $1 to succeed: a bound for a daemon
# that never comes up, generous enough for a loaded machine.
cluster_wait() {
  local deadline=$((SECONDS + $2))
  until eval "$1" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

cluster_pids=()

cluster_up() {
  [[ $(id -u) -eq 0 ]] || cluster_fail "needs root (slurmd runs the jobs as their users)"
  for p in munged mungekey slurmctld slurmd sinfo sbatch scontrol; do
    command -v "$p" >/dev/null || cluster_fail "$p is missing: install slurmctld slurmd slurm-client munge (tools/install-deps.sh)"
  done
  CLUSTER_BASE=$(mktemp -d /tmp/slurm-cluster.XXXXXX)
  chmod 755 "$CLUSTER_BASE"
  local b=$CLUSTER_BASE host
  host=$(hostname -s)
  mkdir -p "$b/munge" "$b/state" "$b/log" "$b/run"
  chmod 755 "$b/munge"
  mungekey --create --keyfile="$b/munge/munge.key" >/dev/null || cluster_fail "mungekey failed"
  chmod 400 "$b/munge/munge.key"
  CLUSTER_MUNGE_SOCKET=$b/munge/munge.socket
  munged --socket="$CLUSTER_MUNGE_SOCKET" --key-file="$b/munge/munge.key" --pid-file="$b/run/munged.pid" \
    --log-file="$b/log/munged.log" --seed-file="$b/munge/seed" 2>"$b/log/munged.stderr" ||
    cluster_fail "munged did not start: $(cluster_log_tail "$b/log/munged.log")"
  cluster_pids+=("$(cat "$b/run/munged.pid")")
  cluster_wait "munge -S '$CLUSTER_MUNGE_SOCKET' -n | unmunge -S '$CLUSTER_MUNGE_SOCKET'" 60 ||
    cluster_fail "munged does not answer: $(cluster_log_tail "$b/log/munged.log")"

  local ctl_port node_port
  ctl_port=$(cluster_free_ports 1) || cluster_fail "no free port"
  node_port=$(cluster_free_ports "$CLUSTER_NODES") || cluster_fail "no free ports"
  local mem=$((CLUSTER_CPUS * 256))
  export SLURM_CONF=$b/slurm.conf
  cat >"$SLURM_CONF" <<EOF
ClusterName=test$$
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctl_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$CLUSTER_MUNGE_SOCKET
StateSaveLocation=$b/state
SlurmdSpoolDir=$b/spool/slurmd-%n
SlurmctldPidFile=$b/run/slurmctld.pid
SlurmdPidFile=$b/run/slurmd-%n.pid
SlurmctldLogFile=$b/log/slurmctld.log
SlurmdLogFile=$b/log/slurmd-%n.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
SwitchType=switch/none
ReturnToService=2
NodeName=n[1-$CLUSTER_NODES] NodeHostname=$host NodeAddr=127.0.0.1 Port=$node_port-$((node_port + CLUSTER_NODES - 1)) CPUs=$CLUSTER_CPUS RealMemory=$mem
PartitionName=main Nodes=n[1-$CLUSTER_NODES] Default=YES State=UP
EOF
  for ((k = 1; k <= CLUSTER_NODES; ++k)); do mkdir -p "$b/spool/slurmd-n$k"; done

  slurmctld -f "$SLURM_CONF" -i 2>"$b/log/slurmctld.stderr" || cluster_fail "slurmctld did not start: $(cluster_log_tail "$b/log/slurmctld.log")"
  cluster_wait "test -s '$b/run/slurmctld.pid'" 60 ||
    cluster_fail "slurmctld did not start: $(cluster_log_tail "$b/log/slurmctld.log")"
  cluster_pids+=("$(cat "$b/run/slurmctld.pid")")
  for ((k = 1; k <= CLUSTER_NODES; ++k)); do
    slurmd -f "$SLURM_CONF" -N "n$k" 2>"$b/log/slurmd-n$k.stderr" ||
      cluster_fail "slurmd n$k did not start: $(cluster_log_tail "$b/log/slurmd-n$k.log")"
    cluster_wait "test -s '$b/run/slurmd-n$k.pid'" 60 ||
      cluster_fail "slurmd n$k did not start: $(cluster_log_tail "$b/log/slurmd-n$k.log")"
    cluster_pids+=("$(cat "$b/run/slurmd-n$k.pid")")
  done
  local idle="[[ \$(sinfo -h -N -o %T | sort -u) == idle && \$(sinfo -h -N -o %N | wc -l) -eq $CLUSTER_NODES ]]"
  if ! cluster_wait "$idle" 120; then
    echo "slurm cluster: nodes not idle: $(sinfo -h -N -o '%N %T %E' 2>&1 | tr '\n' ';')" >&2
    for l in "$b"/log/slurm*.log; do echo "  $(basename "$l"): $(cluster_log_tail "$l")" >&2; done
    exit 1
  fi
}

cluster_down() {
  [[ -n ${CLUSTER_BASE:-} ]] || return 0
  local b=$CLUSTER_BASE
  scontrol shutdown >/dev/null 2>&1 || true
  local deadline=$((SECONDS + 15)) pid alive
  while ((SECONDS < deadline)); do
    alive=0
    # Not munged yet: the others need it to say goodbye.
    for pid in "${cluster_pids[@]:1}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    ((alive)) || break
    sleep 0.2
  done
  for pid in "${cluster_pids[@]:1}"; do kill -KILL "$pid" 2>/dev/null || true; done
  if ((${#cluster_pids[@]} > 0)); then
    munged --socket="$CLUSTER_MUNGE_SOCKET" --stop >/dev/null 2>&1 || kill -KILL "${cluster_pids[0]}" 2>/dev/null || true
    for ((k = 0; k < 50; ++k)); do kill -0 "${cluster_pids[0]}" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "${cluster_pids[0]}" 2>/dev/null || true
  fi
  cluster_pids=()
  rm -rf "$b"
  CLUSTER_BASE=
}
