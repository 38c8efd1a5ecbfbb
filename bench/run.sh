#!/usr/bin/env bash
# The speed benchmark: quorvik writing its full trace, against a build of
# itself that prints every line with printf, and against simavr running the
# same C programs (built for the atmega328p, no trace) to the same SLEEP.
#
#   bench/run.sh [-r rounds] [-w workdir] [-p printf_loops] [-q]
#
# Builds everything it needs under workdir (default ${TMPDIR:-/tmp}/quorvik-bench):
# quorvik as configured by default, quorvik with QUORVIK_PRINTF_TRACE, the
# workloads for attiny40 and atmega328p, and the host build of each
# workload, whose printed result both simulators must reproduce. It checks
# that, and that the two quorvik builds print the same bytes, before it
# times anything. Then each round runs every command once, one after the
# other, so a machine that speeds up or slows down during the benchmark
# affects all of them alike. Medians go to workdir/results.md and stdout.
#
# The printf build is slow (a few seconds per ten million instructions), so
# it runs the first printf_loops instructions of each workload (default
# 10000000) and is compared on instructions per second; the workloads are
# one loop repeated, so a prefix runs the same mix.
#
# -q: one round, for trying the script out; the figures are then rough.
set -euo pipefail

rounds=5
printf_loops=10000000
work="${TMPDIR:-/tmp}/quorvik-bench"
while getopts "r:w:p:q" opt; do
    case $opt in
    r) rounds=$OPTARG ;;
    w) work=$OPTARG ;;
    p) printf_loops=$OPTARG ;;
    q) rounds=1 ;;
    *)
        sed -n '6,8p' "$0" >&2
        exit 1
        ;;
    esac
done

here=$(cd "$(dirname "$0")" && pwd)
src=$(dirname "$here")
workloads="crc32 sieve sort"
all_loops=2000000000 # more than any workload needs: each ends at its SLEEP

for tool in cmake ninja g++ gcc avr-gcc avr-objcopy simavr hyperfine python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || {
        echo "bench: $tool is missing (Debian: cmake ninja-build g++ gcc-avr binutils-avr avr-libc simavr hyperfine python3 time)" >&2
        exit 1
    }
done

mkdir -p "$work"/{fast,printf,programs,timing}
work=$(cd "$work" && pwd)
log="$work/build.log"
: >"$log"
step() { echo "bench: $*" >&2; }

step "building quorvik (default configuration) and the printf-per-line build"
cmake -S "$src" -B "$work/fast" -G Ninja -DQUORVIK_TESTS=OFF >>"$log" 2>&1
cmake --build "$work/fast" >>"$log" 2>&1
cmake -S "$src" -B "$work/printf" -G Ninja -DQUORVIK_TESTS=OFF -DQUORVIK_PRINTF_TRACE=ON >>"$log" 2>&1
cmake --build "$work/printf" --target quorvik >>"$log" 2>&1
fast="$work/fast/quorvik"
slow="$work/printf/quorvik"
mkrom="$work/fast/tools/mkrom/quorvik-mkrom"
# The decode table's build time, which every run pays; the core library
# holds link-time-optimisable objects, so the helper is linked the same way.
g++ -std=c++20 -O3 -flto=auto -I"$src" "$here/decode_time.cpp" "$work/fast/libquorvik_core.a" \
    -o "$work/decode_time" >>"$log" 2>&1

step "building the workloads"
prog="$work/programs"
for w in $workloads; do
    c="$here/workloads/$w.c"
    avr-gcc -mmcu=attiny40 -Os -o "$prog/$w.elf" "$c"
    avr-gcc -mmcu=atmega328p -Os -o "$prog/$w-m328p.elf" "$c"
    gcc -O2 -o "$prog/$w.host" "$c"
    if [ -x "$mkrom" ]; then
        # error: a one-word LDS/STS would reach another address on this core.
        "$mkrom" --lds-sts=error -o "$prog/$w.mem" "$prog/$w.elf"
    else
        # Flash bytes in little-endian pairs, one %04x word per line.
        avr-objcopy -O binary -j .text -j .data "$prog/$w.elf" "$prog/$w.bin"
        od -An -v -tx2 -w2 --endian=little "$prog/$w.bin" | tr -d ' ' >"$prog/$w.mem"
    fi
done
echo 9588 >"$prog/sleep.mem" # SLEEP: a run of one instruction

step "checking results and output bytes"
python3 "$here/summarize.py" check "$work" "$fast" "$slow" "$printf_loops" "$all_loops" $workloads

step "timing, $rounds round(s)"
bytes_of() { python3 -c "import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]]['bytes'])" "$work/check.json" "$1"; }
rm -f "$work"/timing/round-*.json
cut -d' ' -f1 /proc/loadavg >"$work/timing/load_start.txt"
for ((r = 1; r <= rounds; r++)); do
    cmds=()
    names=()
    for w in $workloads; do
        m="$prog/$w.mem"
        names+=("$w/quorvik/null") cmds+=("$fast -l $all_loops -f $m")
        names+=("$w/quorvik/pipe") cmds+=("$fast -l $all_loops -f $m | wc -c")
        names+=("$w/quorvik-d/null") cmds+=("$fast -l $all_loops -d -f $m")
        names+=("$w/quorvik-d/pipe") cmds+=("$fast -l $all_loops -d -f $m | wc -c")
        names+=("$w/printf/null") cmds+=("$slow -l $printf_loops -f $m")
        names+=("$w/printf-d/null") cmds+=("$slow -l $printf_loops -d -f $m")
        names+=("$w/simavr/none") cmds+=("simavr -m atmega328p -f 16000000 $prog/$w-m328p.elf")
        # What a pipe into wc -c takes for as many bytes with no simulator.
        names+=("$w/dd/pipe") cmds+=("dd if=/dev/zero bs=256K count=$(bytes_of "$w") iflag=count_bytes status=none | wc -c")
    done
    args=()
    for i in "${!cmds[@]}"; do args+=(-n "${names[$i]}" "${cmds[$i]}"); done
    step "round $r of $rounds"
    hyperfine --runs 1 --output=null --style=none --export-json "$work/timing/round-$r.json" "${args[@]}" >/dev/null 2>&1
done

step "start-up and memory"
hyperfine -N --warmup 20 --runs 300 --output=null --style=none --export-json "$work/timing/startup.json" \
    -n quorvik-one "$fast -l 1 -f $prog/sleep.mem" \
    -n printf-one "$slow -l 1 -f $prog/sleep.mem" \
    -n true /bin/true >/dev/null 2>&1
for i in $(seq 30); do "$work/decode_time"; done >"$work/timing/decode_table.txt"
{
    # Peak resident set in KiB, as /usr/bin/time reports it.
    rss() {
        /usr/bin/time -o "$work/timing/rss.tmp" -f %M "$@" >/dev/null 2>&1
        cat "$work/timing/rss.tmp"
    }
    for w in $workloads; do
        m="$prog/$w.mem"
        echo "$w/quorvik $(rss "$fast" -l $all_loops -f "$m")"
        echo "$w/quorvik-d $(rss "$fast" -l $all_loops -d -f "$m")"
        echo "$w/printf $(rss "$slow" -l "$printf_loops" -f "$m")"
        echo "$w/simavr $(rss simavr -m atmega328p -f 16000000 "$prog/$w-m328p.elf")"
    done
    echo "one/quorvik $(rss "$fast" -l 1 -f "$prog/sleep.mem")"
} >"$work/timing/peak_rss.txt"

python3 "$here/summarize.py" report "$work" "$rounds" "$printf_loops" $workloads | tee "$work/results.md"
