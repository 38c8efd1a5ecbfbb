#!/bin/sh
# cluster_slurm.sh CASE BUILD_DIR
#
# The Slurm job-array example (tools/campaign/cluster/*.sbatch) run as the
# documentation runs it, on a Slurm of one node brought up for the test:
#   clean   four array tasks against quorvik; the summary job (afterany)
#           exits 0 and its merged coverage is byte for byte one process's
#   faulty  the planted-ADC device: the summary exits 1 naming the lowest
#           seed that differs, worked out here seed by seed
#   cancel  a task cancelled while it runs: the summary exits 2 naming its
#           shard and merges nothing; that task run again, the summary
#           exits 0 with one process's coverage
# munged, slurmctld and slurmd run in new network and PID namespaces: the
# network holds only the loopback device, and when this script ends, however
# it ends, the kernel ends every daemon with it. Their state lives in a
# temporary folder. Exit status 77 (skipped) without Slurm or root.
set -u
case_=$1 b=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${QV_SLURM_INSIDE-}" ]; then
    for tool in munged slurmctld slurmd sbatch unshare ip; do
        command -v "$tool" >/dev/null || { echo "SKIP: no $tool (tools/setup.sh installs Slurm)"; exit 77; }
    done
    [ "$(id -u)" -eq 0 ] || { echo "SKIP: a private Slurm needs root"; exit 77; }
    unshare --net --pid --fork --kill-child --mount-proc true 2>/dev/null ||
        { echo "SKIP: no network and PID namespaces here, so no Slurm cut off from the network"; exit 77; }
    # --kill-child: if this script is killed, the namespace's first process
    # goes too, and the kernel takes every process in it down with it.
    QV_SLURM_INSIDE=1 exec unshare --net --pid --fork --kill-child --mount-proc sh "$0" "$@"
fi

. "$here/cluster_common.sh"
s=$(mktemp -d)
chmod 700 "$s"
pids=""
stop() {
    # shellcheck disable=SC2086
    [ -n "$pids" ] && kill $pids 2>/dev/null
    [ -f "$s/munged.pid" ] && kill "$(cat "$s/munged.pid")" 2>/dev/null
    wait
    rm -rf "$s" "$work"
}
trap stop EXIT
trap 'exit 2' INT TERM

# Only 127.0.0.1 and one more loopback address: glibc's getaddrinfo
# (AI_ADDRCONFIG) resolves nothing on a host whose only address is
# 127.0.0.1.
ip link set lo up && ip addr add 127.0.0.2/8 dev lo || { echo "FAIL: no loopback network"; exit 1; }
dd if=/dev/urandom of="$s/munge.key" bs=1024 count=1 2>/dev/null
chmod 400 "$s/munge.key"
munged --force --key-file="$s/munge.key" --socket="$s/munge.sock" --pid-file="$s/munged.pid" \
    --log-file="$s/munged.log" --seed-file="$s/munge.seed" || { echo "FAIL: munged"; exit 1; }
host=$(hostname -s)
# More CPUs than the machine has would drain the node.
cpus=$(nproc)
[ "$cpus" -gt 2 ] && cpus=2
mkdir "$s/ctld" "$s/d"
cat >"$s/slurm.conf" <<EOF
ClusterName=quorvik-test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=16817
SlurmdPort=16818
AuthType=auth/munge
AuthInfo=socket=$s/munge.sock
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$s/ctld
SlurmdSpoolDir=$s/d
SlurmctldPidFile=$s/ctld.pid
SlurmdPidFile=$s/d.pid
SlurmctldLogFile=$s/ctld.log
SlurmdLogFile=$s/d.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MpiDefault=none
NodeName=node1 NodeHostname=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=test Nodes=node1 Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF="$s/slurm.conf"
slurmctld -D -f "$SLURM_CONF" >"$s/ctld.out" 2>&1 &
pids="$pids $!"
slurmd -D -f "$SLURM_CONF" -N node1 >"$s/d.out" 2>&1 &
pids="$pids $!"
up=0
for _ in $(seq 100); do
    [ "$(sinfo -h -o %T 2>/dev/null)" = idle ] && { up=1; break; }
    sleep 0.2
done
[ "$up" -eq 1 ] || { echo "FAIL: Slurm did not come up"; tail -20 "$s"/*.log "$s"/*.out; exit 1; }

# The status a job ended with, once it has.
job_status() {
    for _ in $(seq 600); do
        line=$(scontrol -o show job "$1" 2>/dev/null)
        case $line in
        *JobState=COMPLETED* | *JobState=FAILED* | *JobState=CANCELLED* | *JobState=TIMEOUT* | *JobState=NODE_FAIL*)
            echo "$line" | sed 's/.*ExitCode=\([0-9]*\):.*/\1/'
            return ;;
        esac
        sleep 0.2
    done
    echo "timeout"
}

cd "$work" || exit 1
sb=$src/tools/campaign/cluster
export QUORVIK_CAMPAIGN="$campaign"
show() {
    cat "$work"/summary-*.log
}

case $case_ in
clean)
    jid=$(sbatch --parsable --array=1-4 "$sb/campaign.sbatch" 1:40 4 results -- "$b/quorvik" -l {bound} -f {image})
    sid=$(sbatch --parsable --dependency=afterany:"$jid" "$sb/summarize.sbatch" results 4)
    rc=$(job_status "$sid")
    show
    [ "$rc" = 0 ] || fail "summary: status $rc, expected 0"
    one_process 1:40 one
    cmp results/coverage.cov one/coverage.cov || fail "merged coverage differs from one process's"
    ;;
faulty)
    want=$(lowest_faulty_seed 1 40)
    jid=$(sbatch --parsable --array=1-4 "$sb/campaign.sbatch" 1:40 4 results -- $faulty {image} {bound})
    sid=$(sbatch --parsable --dependency=afterany:"$jid" "$sb/summarize.sbatch" results 4)
    rc=$(job_status "$sid")
    show
    [ "$rc" = 1 ] || fail "summary: status $rc, expected 1"
    grep -q "^campaign: MISMATCH at seed $want: different FLAGS at adc$" "$work"/summary-*.log ||
        fail "the summary does not name seed $want"
    grep -q ' adc ' results/shrunk.lst || fail "no shrunk program with its adc"
    ;;
cancel)
    # Seed 15 of shard 2 (seeds 11-20) waits while the gate exists.
    gate=$work/gate
    touch "$gate"
    dut="sh $here/gated_dut.sh $gate 15 $b/quorvik"
    # shellcheck disable=SC2086
    jid=$(sbatch --parsable --array=1-4 "$sb/campaign.sbatch" 1:40 4 results -- $dut {seed} {image} {bound})
    sid=$(sbatch --parsable --dependency=afterany:"$jid" "$sb/summarize.sbatch" results 4)
    for _ in $(seq 300); do
        [ -e "$gate.reached" ] && break
        sleep 0.2
    done
    [ -e "$gate.reached" ] || fail "shard 2 never reached its gate"
    scancel "${jid}_2"
    rc=$(job_status "$sid")
    show
    [ "$rc" = 2 ] || fail "summary with a task cancelled: status $rc, expected 2"
    grep -q '^quorvik-campaign summarize: shard 2/4 did not finish' "$work"/summary-*.log ||
        fail "the summary does not name shard 2"
    [ ! -e results/coverage.cov ] || fail "coverage merged without shard 2"
    rm -f "$gate" "$work"/summary-*.log
    # shellcheck disable=SC2086
    jid=$(sbatch --parsable --array=2 "$sb/campaign.sbatch" 1:40 4 results -- $dut {seed} {image} {bound})
    sid=$(sbatch --parsable --dependency=afterany:"$jid" "$sb/summarize.sbatch" results 4)
    rc=$(job_status "$sid")
    show
    [ "$rc" = 0 ] || fail "summary after the rerun: status $rc, expected 0"
    one_process 1:40 one
    cmp results/coverage.cov one/coverage.cov || fail "merged coverage after the rerun differs from one process's"
    ;;
*)
    fail "no case $case_"
    ;;
esac
[ "$failed" -eq 0 ] || { tail -5 "$s"/*.log; cat "$work"/campaign-*.log; }
exit "$failed"
