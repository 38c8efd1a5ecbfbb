#!/usr/bin/env bash
# The library's benchmark: the C API's stepping speed on the benchmark
# workloads, and the CLI's traced run beside a build of another commit
# (by default 9baeee0, main before the library), side by side.
#
#   bench/api_run.sh [-r rounds] [-w workdir] [-b base_commit]
#
# The CLI comparison alternates the two builds in every round (each
# command runs once per round, output to /dev/null), so a machine that
# speeds up or slows down affects both alike; it also counts instructions with callgrind on
# the first 5 million steps of each workload, a figure the machine's
# noise does not move.
set -euo pipefail

rounds=7
work="${TMPDIR:-/tmp}/quorvik-api-bench"
base=9baeee0
while getopts "r:w:b:" opt; do
    case $opt in
    r) rounds=$OPTARG ;;
    w) work=$OPTARG ;;
    b) base=$OPTARG ;;
    *)
        sed -n '5,6p' "$0" >&2
        exit 1
        ;;
    esac
done

here=$(cd "$(dirname "$0")" && pwd)
src=$(dirname "$here")
for tool in cmake ninja g++ avr-gcc valgrind git; do
    command -v "$tool" >/dev/null || {
        echo "api_run: $tool is missing (Debian: cmake ninja-build g++ gcc-avr avr-libc valgrind git)" >&2
        exit 1
    }
done
mkdir -p "$work/programs"
work=$(cd "$work" && pwd)
log="$work/build.log"
: >"$log"
step() { echo "api_run: $*" >&2; }

step "building this tree and $base"
cmake -S "$src" -B "$work/new" -G Ninja -DQUORVIK_TESTS=OFF >>"$log" 2>&1
cmake --build "$work/new" >>"$log" 2>&1
if [ ! -d "$work/base-src" ]; then
    git -C "$src" worktree add --detach "$work/base-src" "$base" >>"$log" 2>&1
fi
cmake -S "$work/base-src" -B "$work/base" -G Ninja -DQUORVIK_TESTS=OFF >>"$log" 2>&1
cmake --build "$work/base" --target quorvik >>"$log" 2>&1
g++ -std=c++20 -O2 -I"$src/include" "$here/api_speed.cpp" "$work/new/libquorvik.a" -o "$work/api_speed" >>"$log" 2>&1

prog="$work/programs"
for w in crc32 sieve sort; do
    avr-gcc -mmcu=attiny40 -Os -o "$prog/$w.elf" "$here/workloads/$w.c"
    "$work/new/tools/mkrom/quorvik-mkrom" --lds-sts=error -o "$prog/$w.mem" "$prog/$w.elf"
done

step "the C API"
"$work/api_speed" "$prog/crc32.mem" "$prog/sieve.mem" "$prog/sort.mem" | tee "$work/api.md"

step "the C API: instructions per step (callgrind, first 2 million steps of sort)"
for form in 0 1 2 3; do
    base_ir=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$work/api_speed" --once $form 0 "$prog/sort.mem" 2>&1 >/dev/null | sed -n 's/.*Collected : //p')
    ir=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$work/api_speed" --once $form 2000000 "$prog/sort.mem" 2>&1 >/dev/null | sed -n 's/.*Collected : //p')
    echo "form $form: $(( (ir - base_ir) / 2000000 )) host instructions per step"
done | tee -a "$work/api.md"

step "the CLI against $base: same bytes first"
loops=2000000000
for w in crc32 sieve sort; do
    for d in "" -d; do
        cmp <("$work/base/quorvik" -l $loops $d -f "$prog/$w.mem") <("$work/new/quorvik" -l $loops $d -f "$prog/$w.mem")
    done
done

step "the CLI against $base: $rounds alternating rounds"
/usr/bin/python3 - "$work" "$rounds" "$loops" <<'PY'
import json, subprocess, sys, time
work, rounds, loops = sys.argv[1], int(sys.argv[2]), sys.argv[3]
times = {}
for r in range(rounds):
    for w in ("crc32", "sieve", "sort"):
        for d in ([], ["-d"]):
            # Alternate which build goes first, so neither always runs
            # on the caches the other warmed.
            for b in (("base", "new") if r % 2 == 0 else ("new", "base")):
                cmd = [f"{work}/{b}/quorvik", "-l", loops, *d, "-f", f"{work}/programs/{w}.mem"]
                t0 = time.perf_counter()
                subprocess.run(cmd, stdout=subprocess.DEVNULL, check=True)
                times.setdefault(f"{w}{' -d' if d else ''}/{b}", []).append(time.perf_counter() - t0)
json.dump(times, open(f"{work}/times.json", "w"))
PY

step "instruction counts (callgrind, first 5 million steps)"
: >"$work/callgrind.txt"
for w in crc32 sieve sort; do
    for d in "" -d; do
        for b in base new; do
            n=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$work/$b/quorvik" -l 5000000 $d \
                -f "$prog/$w.mem" 2>&1 >/dev/null | sed -n 's/.*Collected : //p')
            echo "$w${d:+ -d} $b $n" >>"$work/callgrind.txt"
        done
    done
done

/usr/bin/python3 - "$work" "$rounds" <<'PY'
import json, statistics, sys, collections
work, rounds = sys.argv[1], int(sys.argv[2])
times = json.load(open(f"{work}/times.json"))
counts = {}
for line in open(f"{work}/callgrind.txt"):
    *name, build, n = line.split()
    counts[(" ".join(name), build)] = int(n)
print("\n| workload | base median s | new median s | new/base time | new/base instructions |")
print("|---|---|---|---|---|")
for name in dict.fromkeys(k.rsplit("/", 1)[0] for k in times):
    b, n = statistics.median(times[name + "/base"]), statistics.median(times[name + "/new"])
    ci = counts[(name, "new")] / counts[(name, "base")]
    print(f"| {name} | {b:.3f} | {n:.3f} | {n / b:.3f} | {ci:.4f} |")
PY
