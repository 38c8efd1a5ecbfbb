#!/usr/bin/python3
"""A campaign's shards as Dask tasks, then its summary.

    dask_campaign.py [--scheduler ADDRESS | --workers N] --seeds FIRST:COUNT --shards N
                     --results DIR [--option OPTION]... -- DEVICE COMMAND...

Each task runs `quorvik-campaign --shard K/N` into DIR/K on a Dask worker
(the worker needs the tools and DIR at the same paths, as a shared file
system gives them); when all have ended, however they ended,
`quorvik-campaign summarize DIR --expect N` judges them and its exit status
is this script's. Without --scheduler the workers are a local cluster of N
processes that listen on 127.0.0.1 only. The campaign is
`quorvik-campaign` on PATH unless QUORVIK_CAMPAIGN names it (a command
line, split at spaces). A task run again resumes its shard or says it
finished already, so running the script again after a lost worker reruns
only what is missing.
"""

import argparse
import os
import shlex
import subprocess
import sys


def run_shard(campaign, seeds, k, n, results, options, device):
    """One shard; its exit status and the last lines it printed."""
    work = os.path.join(results, str(k))
    argv = campaign + ["--seeds", seeds, "--shard", f"{k}/{n}", "--jobs", "1", "--keep-going", "--resume",
                       "--work", work] + options + ["--"] + device
    with open(work + ".log", "wb") as log:
        return subprocess.run(argv, stdout=log, stderr=subprocess.STDOUT).returncode


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--scheduler", help="the address of a running Dask scheduler (tcp://host:8786)")
    p.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                   help="without --scheduler: local worker processes (default: every core)")
    p.add_argument("--seeds", required=True, help="FIRST:COUNT, as quorvik-campaign takes it")
    p.add_argument("--shards", type=int, required=True, help="the number of shards N")
    p.add_argument("--results", required=True, help="the folder for the shards' folders")
    p.add_argument("--option", action="append", default=[], help="an option for every shard (repeatable)")
    p.add_argument("device", nargs=argparse.REMAINDER, help="-- DEVICE COMMAND...")
    a = p.parse_args()
    device = a.device[1:] if a.device[:1] == ["--"] else a.device
    if not device or a.shards < 1:
        p.error("a device command after -- and --shards of at least 1 are needed")
    campaign = shlex.split(os.environ.get("QUORVIK_CAMPAIGN", "quorvik-campaign"))
    results = os.path.abspath(a.results)
    os.makedirs(results, exist_ok=True)

    from dask.distributed import Client, LocalCluster, wait
    if a.scheduler:
        client = Client(a.scheduler)
        cluster = None
    else:
        cluster = LocalCluster(n_workers=a.workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                               dashboard_address=None)
        client = Client(cluster)
    try:
        # pure=False: a shard run again must run again, not come from a cache.
        futures = [client.submit(run_shard, campaign, a.seeds, k, a.shards, results, a.option, device, pure=False)
                   for k in range(1, a.shards + 1)]
        wait(futures)
        for k, f in enumerate(futures, 1):
            ended = f"status {f.result()}" if f.status == "finished" else f"a task that {f.status}"
            print(f"dask_campaign: shard {k}/{a.shards}: {ended}", file=sys.stderr)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    # The summary, not the tasks' statuses, is the verdict: it also catches
    # a shard whose task was lost without a status.
    return subprocess.run(campaign + ["summarize", results, "--expect", str(a.shards)]).returncode


if __name__ == "__main__":
    sys.exit(main())
