#!/usr/bin/python3
"""campaign_scale.py BUILD_DIR CORES [SEEDS [RATE_SEEDS [ROUNDS]]]

The campaign at length and width, quorvik itself as the device, every
process pinned to the processors CORES (taskset -c syntax, e.g. 0-9):

1. --seeds 1:SEEDS (default 100000) --jobs N (N = the number of CORES):
   its exit status, the runs result.json counts, the peak memory of the
   campaign's process tree sampled every 50 ms (the largest single process,
   and the sum of the processes' proportional shares, PSS, which counts a
   page shared by the forked workers once), and what --work holds besides
   the merged coverage and its reports.
2. seeds/s of --jobs N over 1:RATE_SEEDS (default 20000) against N one-job
   shards (--shard K/N --jobs 1, N processes at once) over the same seeds on
   the same processors, ROUNDS (default 3) pairs taken in turn; the shards'
   rate is RATE_SEEDS over the wall time until the last one ends.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CAMPAIGN = os.path.join(HERE, "..", "tools", "campaign", "quorvik-campaign")


def tree(pid):
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        try:
            for t in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{t}/children") as f:
                    todo += [int(x) for x in f.read().split()]
        except OSError:
            pass
    return out


def field(path, name):
    try:
        with open(path) as f:
            for line in f:
                if line.startswith(name):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def sampled(argv):
    """Runs argv; (status, wall seconds, peak single RSS KiB, peak PSS sum KiB)."""
    t0 = time.monotonic()
    p = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    rss = pss = 0
    while p.poll() is None:
        procs = tree(p.pid)
        rss = max([rss] + [field(f"/proc/{q}/status", "VmRSS:") for q in procs])
        pss = max(pss, sum(field(f"/proc/{q}/smaps_rollup", "Pss:") for q in procs))
        time.sleep(0.05)
    return p.returncode, time.monotonic() - t0, rss, pss


def main():
    b, cores = sys.argv[1], sys.argv[2]
    seeds = int(sys.argv[3]) if len(sys.argv) > 3 else 100000
    rate_seeds = int(sys.argv[4]) if len(sys.argv) > 4 else 20000
    rounds = int(sys.argv[5]) if len(sys.argv) > 5 else 3
    n = len(os.sched_getaffinity(0)) if cores == "all" else sum(
        (int(r.split("-")[1]) - int(r.split("-")[0]) + 1) if "-" in r else 1 for r in cores.split(","))
    pin = ["taskset", "-c", cores]
    q = [os.path.join(b, "quorvik"), "-l", "{bound}", "-f", "{image}"]
    camp = pin + ["/usr/bin/python3", CAMPAIGN, "--bin", b, "--progress", "0"]
    with tempfile.TemporaryDirectory() as w:
        work = os.path.join(w, "long")
        rc, wall, rss, pss = sampled(camp + ["--seeds", f"1:{seeds}", "--jobs", str(n), "--work", work, "--"] + q)
        with open(os.path.join(work, "result.json")) as f:
            r = json.load(f)
        left = 0
        for root, dirs, files in os.walk(work):
            for name in files:
                if root != work or name not in ("coverage.cov", "coverage.txt", "coverage.html"):
                    left += os.path.getsize(os.path.join(root, name))
        print(f"--seeds 1:{seeds} --jobs {n} on cores {cores}: exit {rc}, {r['runs']} runs counted, "
              f"{wall:.1f} s ({seeds / wall:.0f} seeds/s), peak memory {rss / 1024:.1f} MiB in one process, "
              f"{pss / 1024:.1f} MiB PSS over all, {left} bytes in --work besides the coverage and its reports")
        ratios = []
        for i in range(rounds):
            t0 = time.monotonic()
            one = subprocess.run(camp + ["--seeds", f"1:{rate_seeds}", "--jobs", str(n), "--work",
                                         os.path.join(w, "wide"), "--"] + q,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            t1 = time.monotonic()
            shards = [subprocess.Popen(camp + ["--seeds", f"1:{rate_seeds}", "--shard", f"{k}/{n}", "--jobs", "1",
                                               "--work", os.path.join(w, "shards", str(k)), "--"] + q,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                      for k in range(1, n + 1)]
            statuses = [s.wait() for s in shards]
            t2 = time.monotonic()
            a, s = rate_seeds / (t1 - t0), rate_seeds / (t2 - t1)
            ratios.append(a / s)
            print(f"round {i + 1}: --jobs {n} {a:.0f} seeds/s (exit {one.returncode}), {n} one-job shards "
                  f"{s:.0f} seeds/s (exits {sorted(set(statuses))}): {100 * a / s:.0f} %")
        ratios.sort()
        print(f"median: --jobs {n} reaches {100 * ratios[len(ratios) // 2]:.0f} % of {n} one-job shards' rate")


if __name__ == "__main__":
    main()
