# A Slurm cluster of several hosts for tests, each host a network namespace
# of its own: slurmctld in one (with its own host name, `ctl`), one slurmd in
# each of NETC_HOSTS others (`h1`...), all of them on a bridge in one more
# namespace, at 10.77.0.1 (the controller) and 10.77.0.1K (host K). Nothing
# gets an address, a link or a rule in the machine's own namespace. One
# munged serves them all (its socket is a file), and every host sees the same
# file system, as a cluster's shared one. Sourced:
#
#   netc_up              starts it; fails with the log lines of a daemon that does not come up
#   netc_down            stops and removes all of it (put it in an EXIT trap)
#   netc_ctl CMD...      runs a command in the controller's namespace, SLURM_CONF set
#   netc_kill_host K     SIGKILLs every process of host K (its slurmd and its tasks)
#   netc_cut K / netc_heal K   drops / lets through host K's traffic with the controller
#   netc_kill_ctl, netc_start_ctl   slurmctld killed, and started again from its saved state
#   netc_slow K SHARE    host K's processes held to one CPU and SHARE per cent of it
#   netc_fail_launch K   every job's launch on host K fails from now on
#
# Every name it makes (namespaces, the cgroup) begins with tvnc<PID>-, the
# test shell's process id: netc_up first removes what a run that was killed
# before its trap left (its process gone). Needs root and Debian's slurmctld,
# slurmd, slurm-client, munge, iproute2, util-linux and nftables
# (tools/install-deps.sh).
#
# Namespaces are entered with nsenter --net, not `ip netns exec`: that one
# also mounts a /sys of its own without /sys/fs/cgroup, where slurmd stops.

NETC_HOSTS=${NETC_HOSTS:-4}
NETC_CPUS=${NETC_CPUS:-3}
NETC_PREFIX=tvnc$$-

netc_fail() {
  echo "slurm cluster: $*" >&2
  exit 1
}

netc_log_tail() {
  local f
  for f in "$1" "${1%.log}.stderr"; do
    [[ -f $f ]] && grep -v -e 'PMIx' -e 'No such file or directory' "$f" | tail -n 3 | tr '\n' ' '
  done
  return 0
}

# Waits up to $2 seconds for the command $1 to succeed.
netc_wait() {
  local deadline=$((SECONDS + $2))
  until eval "$1" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

netc_ns() { echo "/var/run/netns/$NETC_PREFIX$1"; }

netc_in() {
  local ns=$1
  shift
  nsenter --net="$(netc_ns "$ns")" "$@"
}

netc_ctl() {
  netc_in ctl env SLURM_CONF="$NETC_BASE/slurm.conf" "$@"
}

# Every process of the namespaces named, SIGKILLed until none is left.
netc_kill_ns() {
  local ns pids tries
  for ns in "$@"; do
    [[ -e /var/run/netns/$ns ]] || continue
    for ((tries = 0; tries < 50; ++tries)); do
      pids=$(ip netns pids "$ns" 2>/dev/null)
      [[ -n $pids ]] || break
      kill -KILL $pids 2>/dev/null || true
      sleep 0.1
    done
  done
  return 0
}

# The cgroups that hold a slow host: one folder in cgroup v2, one a
# controller (cpu, cpuset) in v1.
netc_cgroups() {
  local prefix=${1:-$NETC_PREFIX}
  if [[ -f /sys/fs/cgroup/cgroup.controllers ]]; then
    echo "/sys/fs/cgroup/${prefix}slow"
  else
    echo "/sys/fs/cgroup/cpu/${prefix}slow /sys/fs/cgroup/cpuset/${prefix}slow"
  fi
}

# Removes one run's namespaces, munged, cgroup and folder: by the prefix
# $1 and the folder $2.
netc_remove() {
  local prefix=$1 base=$2 names ns
  names=$(ip netns list 2>/dev/null | awk '{print $1}' | grep "^$prefix" || true)
  netc_kill_ns $names
  # The daemons by their pid files too, should one have left its namespace
  # (only a process whose command line names this run's folder).
  local f pid
  for f in "$base"/run/slurm*.pid; do
    [[ -f $f ]] || continue
    pid=$(cat "$f")
    tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | grep -q -F "$base/" && kill -KILL "$pid" 2>/dev/null
  done
  if [[ -n $base && -f $base/run/munged.pid ]]; then
    munged --socket="$base/munge/munge.socket" --stop >/dev/null 2>&1 || kill -KILL "$(cat "$base/run/munged.pid")" 2>/dev/null
  fi
  for ns in $names; do ip netns del "$ns" 2>/dev/null; done
  for cg in $(netc_cgroups "$prefix"); do
    [[ -d $cg ]] || continue
    # Anything still in it goes back to the top first: it must never keep
    # the limit of a cgroup that is gone.
    for ((tries = 0; tries < 50; ++tries)); do
      for pid in $(cat "$cg/cgroup.procs" 2>/dev/null); do echo "$pid" >"${cg%/*}/cgroup.procs" 2>/dev/null; done
      rmdir "$cg" 2>/dev/null && break
      sleep 0.1
    done
  done
  [[ -n $base ]] && rm -rf "$base"
  return 0
}

# What runs whose shell is gone left behind (a test killed past its trap).
netc_remove_stale() {
  local ns pid base
  for ns in $(ip netns list 2>/dev/null | awk '{print $1}' | grep -o '^tvnc[0-9]*-' | sort -u); do
    pid=${ns#tvnc}
    pid=${pid%-}
    kill -0 "$pid" 2>/dev/null && continue
    base=$(ls -d /tmp/tvnc"$pid"-* 2>/dev/null | head -n 1)
    (set +e; netc_remove "$ns" "$base")
  done
  for base in /tmp/tvnc[0-9]*-*; do
    [[ -d $base ]] || continue
    pid=${base#/tmp/tvnc}
    pid=${pid%%-*}
    kill -0 "$pid" 2>/dev/null || (set +e; netc_remove "tvnc$pid-" "$base")
  done
  return 0
}

netc_start_ctl() {
  local init=${1:-}
  netc_in ctl unshare --uts sh -c "hostname ctl && exec slurmctld -f '$NETC_BASE/slurm.conf' $init" \
    2>>"$NETC_BASE/log/slurmctld.stderr" ||
    netc_fail "slurmctld did not start: $(netc_log_tail "$NETC_BASE/log/slurmctld.log")"
  netc_wait "netc_ctl scontrol ping | grep -q UP" 20 ||
    netc_fail "slurmctld does not answer: $(netc_log_tail "$NETC_BASE/log/slurmctld.log")"
}

netc_start_host() {
  local k=$1
  netc_in "h$k" slurmd -f "$NETC_BASE/slurm.conf" -N "h$k" 2>>"$NETC_BASE/log/slurmd-h$k.stderr" ||
    netc_fail "slurmd h$k did not start: $(netc_log_tail "$NETC_BASE/log/slurmd-h$k.log")"
}

netc_up() {
  [[ $(id -u) -eq 0 ]] || netc_fail "needs root (namespaces, and slurmd runs the jobs as their users)"
  local p
  for p in ip nsenter unshare nft munged mungekey slurmctld slurmd sinfo sbatch scontrol squeue; do
    command -v "$p" >/dev/null ||
      netc_fail "$p is missing: install slurmctld slurmd slurm-client munge iproute2 nftables (tools/install-deps.sh)"
  done
  netc_remove_stale
  NETC_BASE=$(mktemp -d "/tmp/${NETC_PREFIX}XXXXXX")
  chmod 755 "$NETC_BASE"
  local b=$NETC_BASE k
  mkdir -p "$b/munge" "$b/state" "$b/log" "$b/run"
  chmod 755 "$b/munge"
  mungekey --create --keyfile="$b/munge/munge.key" >/dev/null || netc_fail "mungekey failed"
  chmod 400 "$b/munge/munge.key"
  local socket=$b/munge/munge.socket
  munged --socket="$socket" --key-file="$b/munge/munge.key" --pid-file="$b/run/munged.pid" \
    --log-file="$b/log/munged.log" --seed-file="$b/munge/seed" 2>"$b/log/munged.stderr" ||
    netc_fail "munged did not start: $(netc_log_tail "$b/log/munged.log")"
  netc_wait "munge -S '$socket' -n | unmunge -S '$socket'" 10 ||
    netc_fail "munged does not answer: $(netc_log_tail "$b/log/munged.log")"

  # The bridge in a namespace of its own, each host's link a veth pair made
  # there with its other end moved into the host.
  ip netns add "${NETC_PREFIX}net" || netc_fail "cannot make a network namespace"
  ip -n "${NETC_PREFIX}net" link add br0 type bridge
  ip -n "${NETC_PREFIX}net" link set br0 up
  local names=(ctl) addr
  for ((k = 1; k <= NETC_HOSTS; ++k)); do names+=("h$k"); done
  for p in "${names[@]}"; do
    ip netns add "$NETC_PREFIX$p"
    ip -n "${NETC_PREFIX}net" link add "v$p" type veth peer name eth0 netns "$NETC_PREFIX$p"
    ip -n "${NETC_PREFIX}net" link set "v$p" master br0 up
    if [[ $p == ctl ]]; then addr=10.77.0.1; else addr=10.77.0.1${p#h}; fi
    ip -n "$NETC_PREFIX$p" addr add "$addr/24" dev eth0
    ip -n "$NETC_PREFIX$p" link set eth0 up
    ip -n "$NETC_PREFIX$p" link set lo up
  done

  # cred_expire: a requeued task may start again once its last attempt's
  # credential has expired, 120 s by default; 5 s here. (Letting it start
  # sooner, by `scontrol update StartTime=now`, races with the end of that
  # attempt: its launch is then refused, "Job credential revoked", and the
  # task fails.)
  local mem=$((NETC_CPUS * 256))
  {
    cat <<EOF
ClusterName=tvnc$$
SlurmctldHost=ctl(10.77.0.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket,cred_expire=5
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
JobRequeue=1
SlurmdTimeout=${NETC_SLURMD_TIMEOUT:-10}
SlurmctldTimeout=10
MessageTimeout=5
SchedulerParameters=sched_interval=1,bf_interval=1
Prolog=$b/prolog.sh
EOF
    for ((k = 1; k <= NETC_HOSTS; ++k)); do
      echo "NodeName=h$k NodeAddr=10.77.0.1$k CPUs=$NETC_CPUS RealMemory=$mem"
    done
    echo "PartitionName=main Nodes=h[1-$NETC_HOSTS] Default=YES State=UP"
  } >"$b/slurm.conf"
  for ((k = 1; k <= NETC_HOSTS; ++k)); do mkdir -p "$b/spool/slurmd-h$k"; done
  # A job's launch on a host fails while the host's file is there (netc_fail_launch).
  printf '#!/bin/sh\n[ ! -e %q/fail-launch-"$SLURMD_NODENAME" ]\n' "$b" >"$b/prolog.sh"
  chmod 755 "$b/prolog.sh"

  netc_start_ctl -i
  for ((k = 1; k <= NETC_HOSTS; ++k)); do netc_start_host "$k"; done
  netc_wait_idle "$NETC_HOSTS"
}

# Waits for N hosts to be idle.
netc_wait_idle() {
  local idle="[[ \$(netc_ctl sinfo -h -N -o %T | sort -u) == idle && \$(netc_ctl sinfo -h -N -o %N | wc -l) -eq $1 ]]"
  if ! netc_wait "$idle" 30; then
    echo "slurm cluster: hosts not idle: $(netc_ctl sinfo -h -N -o '%N %T %E' 2>&1 | tr '\n' ';')" >&2
    for l in "$NETC_BASE"/log/slurm*.log; do echo "  $(basename "$l"): $(netc_log_tail "$l")" >&2; done
    exit 1
  fi
}

netc_down() {
  [[ -n ${NETC_BASE:-} ]] || return 0
  # In a shell of its own without errexit: whatever fails on the way (a
  # process gone already), the rest is still removed.
  (
    set +e
    [[ -z ${NETC_CONFINE_PID:-} ]] || kill "$NETC_CONFINE_PID" 2>/dev/null
    # A clean shutdown first, so that the daemons save their state and go;
    # whatever is left after a few seconds is killed with its namespace.
    timeout 5 nsenter --net="$(netc_ns ctl)" env SLURM_CONF="$NETC_BASE/slurm.conf" scontrol shutdown >/dev/null 2>&1
    deadline=$((SECONDS + 5))
    while ((SECONDS < deadline)); do
      busy=0
      for ns in $(ip netns list 2>/dev/null | awk '{print $1}' | grep "^$NETC_PREFIX"); do
        [[ -n $(ip netns pids "$ns" 2>/dev/null) ]] && busy=1
      done
      ((busy)) || break
      sleep 0.2
    done
    netc_remove "$NETC_PREFIX" "$NETC_BASE"
  )
  NETC_CONFINE_PID=
  NETC_BASE=
}

# The launch of every job on host K fails from now on (its prolog fails).
netc_fail_launch() {
  touch "$NETC_BASE/fail-launch-h$1"
}

netc_kill_host() {
  netc_kill_ns "${NETC_PREFIX}h$1"
}

netc_cut() {
  local h=h$1
  netc_in "$h" nft -f - <<'EOF'
table inet cut {
  chain in { type filter hook input priority 0; ip saddr 10.77.0.1 drop; }
  chain out { type filter hook output priority 0; ip daddr 10.77.0.1 drop; }
}
EOF
}

netc_heal() {
  netc_in "h$1" nft delete table inet cut
}

# slurmctld alone: the clients in its namespace (a --wait) live on.
netc_kill_ctl() {
  local pid
  pid=$(cat "$NETC_BASE/run/slurmctld.pid")
  kill -KILL "$pid"
  while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
}

# Host K's processes (its slurmd and every task it starts from now on) held
# to one CPU, the machine's last, and to SHARE per cent of it: a cpuset and a
# CPU quota. On a machine that is busy the quota may never bite, but the
# one CPU is still shared with whatever else runs there. slurmstepd leaves
# the cgroup it was started in (for the top one), so a loop moves every
# process of the host into them again every 50 ms: a task runs unlimited for
# at most that long.
netc_slow() {
  local k=$1 share=$2 cg cpu
  cpu=$(($(nproc) - 1))
  local groups=($(netc_cgroups))
  for cg in "${groups[@]}"; do mkdir -p "$cg" || netc_fail "cannot make the cgroup $cg"; done
  if [[ -f /sys/fs/cgroup/cgroup.controllers ]]; then
    echo "+cpu +cpuset" >/sys/fs/cgroup/cgroup.subtree_control 2>/dev/null
    echo "$((share * 1000)) 100000" >"$cg/cpu.max" && echo "$cpu" >"$cg/cpuset.cpus" ||
      netc_fail "cannot limit $cg (cpu.max, cpuset.cpus)"
  else
    echo 100000 >"${groups[0]}/cpu.cfs_period_us" && echo "$((share * 1000))" >"${groups[0]}/cpu.cfs_quota_us" &&
      echo "$cpu" >"${groups[1]}/cpuset.cpus" && cat /sys/fs/cgroup/cpuset/cpuset.mems >"${groups[1]}/cpuset.mems" ||
      netc_fail "cannot limit ${groups[*]} (cpu.cfs_quota_us, cpuset.cpus)"
  fi
  (
    while :; do
      for pid in $(ip netns pids "${NETC_PREFIX}h$k" 2>/dev/null); do
        for cg in "${groups[@]}"; do echo "$pid" >"$cg/cgroup.procs" 2>/dev/null || true; done
      done
      sleep 0.05
    done
  ) &
  NETC_CONFINE_PID=$!
}
