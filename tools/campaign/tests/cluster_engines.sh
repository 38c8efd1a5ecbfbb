#!/bin/sh
# cluster_engines.sh ENGINE BUILD_DIR
#
# The campaign's shards run by GNU parallel (parallel) or by Dask workers
# (dask) as the documentation runs them: four shards of seeds 1:40, then
# `summarize --expect 4` exits 0 with coverage byte for byte one process's.
# As root the run gets a network namespace of its own holding only the
# loopback device; otherwise Dask is told to listen on 127.0.0.1 only.
# Exit status 77 (skipped) without the engine.
set -u
engine=$1 b=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
case $engine in
parallel) command -v parallel >/dev/null || { echo "SKIP: no GNU parallel (tools/setup.sh installs it)"; exit 77; } ;;
dask) /usr/bin/python3 -c 'import distributed' 2>/dev/null ||
    { echo "SKIP: no python3-distributed (tools/setup.sh installs it)"; exit 77; } ;;
esac
if [ -z "${QV_NET_INSIDE-}" ] && [ "$(id -u)" -eq 0 ] && command -v ip >/dev/null &&
    unshare --net --pid --fork --kill-child --mount-proc true 2>/dev/null; then
    QV_NET_INSIDE=1 exec unshare --net --pid --fork --kill-child --mount-proc sh "$0" "$@"
fi
if [ -n "${QV_NET_INSIDE-}" ]; then
    ip link set lo up && ip addr add 127.0.0.2/8 dev lo || { echo "FAIL: no loopback network"; exit 1; }
fi
. "$here/cluster_common.sh"
trap 'rm -rf "$work"' EXIT
trap 'exit 2' INT TERM
cd "$work" || exit 1
export QUORVIK_CAMPAIGN="$campaign"
case $engine in
parallel)
    # The line of docs/random.md, at four shards of seeds 1:40.
    # shellcheck disable=SC2086
    mkdir -p results && seq 4 | parallel --will-cite --jobs 2 $campaign --seeds 1:40 --shard {}/4 \
        --jobs 1 --resume --keep-going --work results/{} \
        -- "$b/quorvik" -l {bound} -f {image} '>' results/{}.log '2>&1'
    echo "parallel: status $?"
    $campaign summarize results --expect 4 >summary.log 2>&1
    rc=$?
    ;;
dask)
    /usr/bin/python3 "$src/tools/campaign/cluster/dask_campaign.py" --workers 2 --seeds 1:40 --shards 4 \
        --results results -- "$b/quorvik" -l {bound} -f {image} >summary.log 2>&1
    rc=$?
    ;;
esac
cat summary.log
[ "$rc" -eq 0 ] || { fail "summary: status $rc, expected 0"; cat results/*.log; }
one_process 1:40 one
cmp results/coverage.cov one/coverage.cov || fail "merged coverage differs from one process's"
exit "$failed"
