#!/usr/bin/env bash
# The Slurm recipe on a single-node Slurm started here for the test: munged, slurmctld and slurmd
# with their own key, configuration, ports and folders under the test's folder, all stopped at
# the end. A job array renders the slices (tools/farm/slice.sbatch), a job that depends on it
# joins them (tools/farm/join.sbatch), and the join equals the whole render.
source "$(dirname "$0")/common.sh"
for tool in munged slurmctld slurmd sbatch squeue scontrol sinfo scancel; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (tools/install_deps.sh installs munge and slurm-wlm)"
done
[ "$(id -u)" -eq 0 ] || skip "starting slurmd needs root"

slurm=$work/slurm
mkdir -p "$slurm/munge" "$slurm/state" "$slurm/spool" "$slurm/log"
chmod 0755 "$work" "$slurm"
chmod 0700 "$slurm/munge"
head -c 1024 /dev/urandom >"$slurm/munge/munge.key"
chmod 0600 "$slurm/munge/munge.key"
socket=$slurm/munge/socket
# Ports of this test's own, so that runs side by side do not meet.
port=$((20000 + ($$ % 10000) * 2))
host=$(hostname -s)
export SLURM_CONF=$slurm/slurm.conf
cat >"$SLURM_CONF" <<CONF
ClusterName=ebsfarmtest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$slurm/state
SlurmdSpoolDir=$slurm/spool
SlurmctldPidFile=$slurm/slurmctld.pid
SlurmdPidFile=$slurm/slurmd.pid
SlurmctldLogFile=$slurm/log/slurmctld.log
SlurmdLogFile=$slurm/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SlurmdParameters=config_overrides
ReturnToService=2
MinJobAge=600
NodeName=$host NodeAddr=127.0.0.1 CPUs=4 State=UNKNOWN
PartitionName=ebs Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF

# Each daemon runs in the foreground as this script's child, so it is stopped and reaped here.
daemons=()
stop_daemons() {
  scancel --quiet --user=root 2>/dev/null || true
  local pid
  for ((i = ${#daemons[@]} - 1; i >= 0; i--)); do
    pid=${daemons[i]}
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
cleanups+=(stop_daemons)
logs() { tail -n 20 "$slurm"/log/* >&2 || true; }

munged --foreground --force --socket="$socket" --key-file="$slurm/munge/munge.key" \
  --log-file="$slurm/log/munged.log" --pid-file="$slurm/munge/munged.pid" \
  --seed-file="$slurm/munge/seed" >"$slurm/log/munged.out" 2>&1 &
daemons+=($!)
for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.1; done
[ -S "$socket" ] || { logs; fail "munged did not start"; }
slurmctld -D >"$slurm/log/slurmctld.out" 2>&1 &
daemons+=($!)
slurmd -D >"$slurm/log/slurmd.out" 2>&1 &
daemons+=($!)
for _ in $(seq 600); do
  [ "$(sinfo -h -o %T 2>/dev/null)" = idle ] && break
  sleep 0.1
done
[ "$(sinfo -h -o %T 2>/dev/null)" = idle ] || { logs; fail "the Slurm node did not come up"; }

make_clip clip.mp4 24 3
run=(clip.mp4 --size 192x108 --start 0.5 --param "Speed=0@0s,1@2s")
render "${run[@]}" --out whole.mp4 2>/dev/null || fail "the whole render"
render "${run[@]}" --size 128x72 --out whole 2>/dev/null || fail "the whole PNG render"

# As the recipe says: the array, then the join that waits for it.
slices=$(sbatch --parsable --array=1-3 "$farm/slice.sbatch" 3 joined.mp4 "${run[@]}")
join=$(sbatch --parsable --dependency="afterok:$slices" "$farm/join.sbatch" joined.mp4)
pngs=$(sbatch --parsable --array=1-4 "$farm/slice.sbatch" 4 joined "${run[@]}" --size 128x72)
pngjoin=$(sbatch --parsable --dependency="afterok:$pngs" "$farm/join.sbatch" joined)
state() { scontrol show job "$1" 2>/dev/null | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p' | head -1; }
for _ in $(seq 3000); do
  case "$(state "$join") $(state "$pngjoin")" in
    "COMPLETED COMPLETED") break ;;
    *FAILED* | *CANCELLED* | *TIMEOUT*) break ;;
  esac
  sleep 0.2
done
for job in "$join" "$pngjoin"; do
  if [ "$(state "$job")" != COMPLETED ]; then
    cat ./*.log >&2 || true
    scontrol show job "$job" >&2 || true
    logs
    fail "the join job $job ended $(state "$job")"
  fi
done
[ "$(decoded whole.mp4 | wc -l)" -eq "$(decoded joined.mp4 | wc -l)" ] || fail "the joined mp4's frame count"
for entry in nb_frames duration; do
  [ "$(stream_entry whole.mp4 v "$entry")" = "$(stream_entry joined.mp4 v "$entry")" ] ||
    fail "the joined mp4's $entry differs from the whole run's"
done
same_pngs whole joined
[ ! -e joined.mp4.slices ] && [ ! -e joined.slices ] || fail "the join left the slices behind"
echo "passed"
