#!/usr/bin/env python3
"""The checking and the arithmetic of bench/run.sh.

  summarize.py check  WORK FAST PRINTF PRINTF_LOOPS ALL_LOOPS WORKLOAD...
  summarize.py report WORK ROUNDS PRINTF_LOOPS WORKLOAD...

check runs each workload once under both quorvik builds and simavr and
stops the benchmark (exit status 1) unless every simulated result equals
the host build's and the two quorvik builds print the same bytes; it keeps
the instruction and byte counts in WORK/check.json for report, which turns
the timing rounds into WORK/results.md.
"""
import hashlib
import json
import os
import platform
import re
import statistics
import subprocess
import sys


def stream(cmd):
    """Runs cmd; answers (bytes, lines, md5, last 8 KiB) of its stdout."""
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    md5, size, lines, tail = hashlib.md5(), 0, 0, b""
    while True:
        block = p.stdout.read(1 << 20)
        if not block:
            break
        md5.update(block)
        size += len(block)
        lines += block.count(b"\n")
        tail = (tail + block)[-8192:]
    err = p.stderr.read()
    if p.wait() != 0:
        sys.exit(f"bench: {' '.join(cmd)} failed: {err.decode(errors='replace')}")
    return size, lines, md5.hexdigest(), tail.decode()


def ram_from_report(text):
    """The RAM bytes 0x0040-0x013f from the final report's dump; a ' * '
    row stands for rows equal to the 16 bytes before them."""
    dump = text.split("*** ram dump ***\n", 1)[1].split("****************", 1)[0]
    ram, last, rows = {}, [0] * 16, {}
    for line in dump.splitlines():
        if line.strip() == "*":
            continue
        addr, _, rest = line.partition(":")
        rows[int(addr, 16)] = [int(b, 16) for b in rest.split()]
    for a in range(0x40, 0x140, 16):
        if a in rows:
            last = rows[a]
        ram.update({a + i: last[i] for i in range(16)})
    return ram


def symbol(elf, name):
    out = subprocess.run(["avr-nm", elf], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2] == name:
            return int(parts[0], 16) & 0xFFFF
    sys.exit(f"bench: no symbol {name} in {elf}")


def check(work, fast, slow, printf_loops, all_loops, workloads):
    prog = os.path.join(work, "programs")
    facts, failed = {}, False
    for w in workloads:
        mem = os.path.join(prog, w + ".mem")
        want = subprocess.run([os.path.join(prog, w + ".host")], capture_output=True,
                              text=True, check=True).stdout.strip()
        size, lines, _, tail = stream([fast, "-l", str(all_loops), "-f", mem])
        size_d, lines_d, _, _ = stream([fast, "-l", str(all_loops), "-d", "-f", mem])
        m = re.search(r"\*\*\* inst-count (\d+) \*\*\*", tail)
        if not m:
            sys.exit(f"bench: {w} did not reach SLEEP within {all_loops} instructions")
        instructions = int(m.group(1))
        ram = ram_from_report(tail)
        at = symbol(os.path.join(prog, w + ".elf"), "result")
        got = "%08x" % int.from_bytes(bytes(ram[at + i] for i in range(4)), "little")
        ok = got == want
        failed |= not ok
        print(f"  {w}: {instructions} instructions, result {got} (host {want}) "
              f"{'ok' if ok else 'WRONG'}", file=sys.stderr)

        # The printf build against the fast one over the same prefix.
        prefix = {}
        for flags in ([], ["-d"]):
            args = ["-l", str(printf_loops)] + flags + ["-f", mem]
            a = stream([fast] + args)
            b = stream([slow] + args)
            same = a[:3] == b[:3]
            failed |= not same
            prefix["-d" if flags else "plain"] = a[0]
            print(f"  {w}: first {printf_loops} instructions{' -d' if flags else ''}: "
                  f"{a[0]} bytes, printf build {'identical' if same else 'DIFFERENT'}",
                  file=sys.stderr)

        sim = subprocess.run(["simavr", "-v", "-v", "-v", "-m", "atmega328p", "-f", "16000000",
                              os.path.join(prog, w + "-m328p.elf")],
                             capture_output=True, text=True, timeout=600)
        # simavr copies UART0 to its standard error and logs to its output.
        uart = re.search(r"([0-9a-f]{8})", sim.stderr)
        slept = "sleeping with interrupts off" in sim.stdout + sim.stderr
        sim_ok = slept and uart is not None and uart.group(1) == want
        failed |= not sim_ok
        print(f"  {w}: simavr result {uart.group(1) if uart else '?'}, "
              f"{'ended at SLEEP' if slept else 'DID NOT END AT SLEEP'} "
              f"{'ok' if sim_ok else 'WRONG'}", file=sys.stderr)
        facts[w] = {"instructions": instructions, "bytes": size, "lines": lines,
                    "bytes_d": size_d, "lines_d": lines_d, "prefix_bytes": prefix["plain"],
                    "prefix_bytes_d": prefix["-d"]}
    with open(os.path.join(work, "check.json"), "w") as f:
        json.dump(facts, f, indent=1)
    if failed:
        sys.exit("bench: a check failed; nothing timed")


def report(work, rounds, printf_loops, workloads):
    facts = json.load(open(os.path.join(work, "check.json")))
    times = {}
    for r in range(1, rounds + 1):
        for res in json.load(open(os.path.join(work, "timing", f"round-{r}.json")))["results"]:
            times.setdefault(res["command"], []).extend(res["times"])
    med = {k: statistics.median(v) for k, v in times.items()}
    lo = {k: min(v) for k, v in times.items()}

    def rate(n, t):
        return f"{n / t / 1e6:.1f} M"

    def gb(n, t):
        return f"{n / t / 1e9:.2f} GB"

    out = []
    cpu = "?"
    try:
        cpu = next(l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    rev = subprocess.run(["git", "-C", os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                          "rev-parse", "--short", "HEAD"], capture_output=True, text=True).stdout.strip()
    try:
        load_start = open(os.path.join(work, "timing", "load_start.txt")).read().strip()
    except OSError:
        load_start = "?"
    out.append(f"Machine: {cpu}, {os.cpu_count()} CPUs, Linux {platform.release()}; "
               f"load average {load_start} at the start of the timing, "
               f"{os.getloadavg()[0]:.1f} at the end. Source {rev or '?'}; "
               f"{rounds} round(s), medians (min in brackets).\n")

    out.append("| workload | instructions | trace bytes | mode | quorvik >/dev/null | instr/s | trace bytes/s "
               "| quorvik \\| wc -c | instr/s | printf build instr/s | × printf | simavr (no trace) | × simavr |")
    out.append("|---|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for w in workloads:
        f = facts[w]
        n = f["instructions"]
        ts = med[f"{w}/simavr/none"]
        for mode, key, bkey, pkey in (("trace", "quorvik", "bytes", "printf"),
                                      ("-d", "quorvik-d", "bytes_d", "printf-d")):
            t_null, t_pipe = med[f"{w}/{key}/null"], med[f"{w}/{key}/pipe"]
            t_pf = med[f"{w}/{pkey}/null"]
            pf_n = min(printf_loops, n)
            ratio_pf = (n / t_null) / (pf_n / t_pf)
            sim = f"{ts:.3f} s" if mode == "trace" else ""
            xsim = f"{ts / t_null:.2f}"
            out.append(f"| {w} | {n:,} | {f[bkey]:,} | {mode} | {t_null:.3f} s ({lo[f'{w}/{key}/null']:.3f}) "
                       f"| {rate(n, t_null)} | {gb(f[bkey], t_null)} | {t_pipe:.3f} s | {rate(n, t_pipe)} "
                       f"| {rate(pf_n, t_pf)} | {ratio_pf:.1f} | {sim} | {xsim} |")
    out.append("\n× printf: quorvik's instructions per second over the printf build's, each to /dev/null "
               f"(the printf build runs the first {printf_loops:,} instructions). "
               "× simavr: simavr's time for the job over quorvik's with the full trace to /dev/null.\n")

    out.append("| workload | trace bytes through a pipe into wc -c, no simulator (dd) | bytes/s |")
    out.append("|---|---:|---:|")
    for w in workloads:
        if f"{w}/dd/pipe" in med:
            t = med[f"{w}/dd/pipe"]
            out.append(f"| {w} | {t:.3f} s | {gb(facts[w]['bytes'], t)} |")
    out.append("")
    st = {r["command"]: r for r in json.load(open(os.path.join(work, "timing", "startup.json")))["results"]}
    dt = [tuple(map(float, l.split())) for l in open(os.path.join(work, "timing", "decode_table.txt"))]
    out.append("| fixed cost | median | min |")
    out.append("|---|---:|---:|")
    for name, label in (("quorvik-one", "quorvik, one instruction (SLEEP), whole process"),
                        ("printf-one", "printf build, the same"),
                        ("true", "/bin/true, the process alone")):
        if name in st:
            out.append(f"| {label} | {st[name]['median'] * 1e3:.2f} ms | {st[name]['min'] * 1e3:.2f} ms |")
    out.append(f"| build_decode_table, first call (fresh pages, as in a run) | "
               f"{statistics.median(d[0] for d in dt):.2f} ms | {min(d[0] for d in dt):.2f} ms |")
    out.append(f"| build_decode_table, again (pages present) | "
               f"{statistics.median(d[1] for d in dt):.2f} ms | {min(d[1] for d in dt):.2f} ms |")

    out.append("\n| peak resident memory | KiB |")
    out.append("|---|---:|")
    for line in open(os.path.join(work, "timing", "peak_rss.txt")):
        name, kib = line.split()
        out.append(f"| {name} | {int(kib):,} |")
    print("\n".join(out))


if __name__ == "__main__":
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == "check":
        check(args[0], args[1], args[2], int(args[3]), int(args[4]), args[5:])
    elif cmd == "report":
        report(args[0], int(args[1]), int(args[2]), args[3:])
    else:
        sys.exit(__doc__)
