#!/usr/bin/env bash
# The lockstep benchmark: the Verilated example core running the benchmark
# workloads alone and with the checker stepping quorvik beside it, in both
# example testbenches (clocked in SystemVerilog, and by the C++ harness).
#
#   bench/lockstep.sh [-b build] [-n instructions] [-r rounds] [-w workdir]
#
# Uses the lockstep binaries of an existing build (default build/, as the
# README builds it) and builds the workloads for attiny40 into workdir
# (default ${TMPDIR:-/tmp}/quorvik-lockstep-bench). Every run covers the
# first N instructions of a workload (default 5000000; the workloads are
# one loop repeated, so a prefix runs the same mix), and must end with the
# checker's PASS line for N instructions. Each round runs every command
# once, one after the other; each figure is the least CPU time (user +
# system) a command took over the rounds: on a machine shared with other
# work, the run least disturbed is the closest to what the code costs.
#
# The checker's cost is the time a run with it takes beyond the run of the
# core alone; its share is that cost over the whole lockstep run.
set -euo pipefail

build=build
insns=5000000
rounds=7
work="${TMPDIR:-/tmp}/quorvik-lockstep-bench"
while getopts "b:n:r:w:" opt; do
    case $opt in
    b) build=$OPTARG ;;
    n) insns=$OPTARG ;;
    r) rounds=$OPTARG ;;
    w) work=$OPTARG ;;
    *)
        sed -n '6p' "$0" >&2
        exit 1
        ;;
    esac
done

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$build" && pwd)
sv_tb="$build/cosim/harness/qv_lockstep"
cxx_tb="$build/cosim/harness/qv_harness"
mkrom="$build/tools/mkrom/quorvik-mkrom"
for f in "$sv_tb" "$cxx_tb" "$mkrom"; do
    [ -x "$f" ] || {
        echo "bench: $f is missing: build first (cmake --build $build)" >&2
        exit 1
    }
done
[ -x /usr/bin/time ] || {
    echo "bench: /usr/bin/time is missing (Debian: time)" >&2
    exit 1
}
command -v avr-gcc >/dev/null || {
    echo "bench: avr-gcc is missing (Debian: gcc-avr binutils-avr avr-libc)" >&2
    exit 1
}

mkdir -p "$work"
workloads="crc32 sieve sort"
for w in $workloads; do
    avr-gcc -mmcu=attiny40 -Os -I"$here/workloads" -o "$work/$w.elf" "$here/workloads/$w.c"
    "$mkrom" --lds-sts=error -o "$work/$w.mem" "$work/$w.elf"
done

# run NAME COMMAND...: CPU seconds (user + system) of the run, after
# checking its PASS line. CPU time rather than wall time: on a shared
# machine it moves far less with the load of others.
run() {
    local name=$1 out
    shift
    out=$(/usr/bin/time -f "qv-bench-cpu %U %S" "$@" 2>&1) || {
        echo "bench: $name failed:" >&2
        echo "$out" >&2
        exit 1
    }
    case $name in
    *checker*)
        echo "$out" | grep -q "^quorvik lockstep: PASS $insns instructions matched" || {
            echo "bench: $name did not check $insns instructions:" >&2
            echo "$out" | head -n 20 >&2
            exit 1
        }
        ;;
    esac
    echo "$out" | awk '$1 == "qv-bench-cpu" { printf "%.4f\n", $2 + $3 }'
}

fastest() { sort -g | head -n 1; }

variants="sv_alone sv_checker cxx_alone cxx_checker"
declare -A times
for ((round = 1; round <= rounds; round++)); do
    echo "bench: round $round of $rounds" >&2
    for w in $workloads; do
        args=(+image="$work/$w.mem" +max_insns="$insns" +max_cycles=$((insns * 4)))
        times[$w.sv_alone]+="$(run sv_alone "$sv_tb" +qv_nocheck "${args[@]}") "
        times[$w.sv_checker]+="$(run sv_checker "$sv_tb" "${args[@]}") "
        times[$w.cxx_alone]+="$(run cxx_alone "$cxx_tb" +qv_nocheck "${args[@]}") "
        times[$w.cxx_checker]+="$(run cxx_checker "$cxx_tb" "${args[@]}") "
    done
done

printf '%s instructions per run, least CPU time of %s rounds; M = million instructions per CPU second\n\n' "$insns" "$rounds"
printf '| workload | testbench | core alone | with checker | checker ns/insn | core ns/insn | checker share |\n'
printf '|---|---|---|---|---|---|---|\n'
for w in $workloads; do
    for tb in sv cxx; do
        alone=$(echo "${times[$w.${tb}_alone]}" | tr ' ' '\n' | grep . | fastest)
        checked=$(echo "${times[$w.${tb}_checker]}" | tr ' ' '\n' | grep . | fastest)
        awk -v w="$w" -v tb="$tb" -v a="$alone" -v c="$checked" -v n="$insns" 'BEGIN {
            name = tb == "sv" ? "SystemVerilog clock" : "C++ harness"
            printf "| %s | %s | %.2f M | %.2f M | %.0f | %.0f | %.0f%% |\n", w, name, n / a / 1e6, n / c / 1e6,
                   (c - a) / n * 1e9, a / n * 1e9, (c - a) / c * 100
        }'
    done
done

# Where the time of a lockstep run goes, from perf's samples of the C++
# harness: quorvik's model (its step, handlers and C API), the shim's
# comparison, Verilator's DPI glue, and the Verilated core with its runtime.
if command -v perf >/dev/null && perf record -q -o "$work/perf.probe" true >/dev/null 2>&1; then
    printf '\nShare of the C++ harness lockstep run, from perf samples:\n\n'
    printf '| workload | quorvik model | shim compare | DPI glue | core + Verilator |\n|---|---|---|---|---|\n'
    for w in $workloads; do
        perf record -q -o "$work/perf.$w" "$cxx_tb" +image="$work/$w.mem" +max_insns="$insns" >/dev/null 2>&1
        perf report -i "$work/perf.$w" --no-children --stdio --sort symbol 2>/dev/null |
            awk -v w="$w" '/^ +[0-9.]+%/ {
                p = $1; sub("%", "", p)
                if ($0 ~ /Vdpiimwrap/) glue += p
                else if ($0 ~ /qv_dpi_/) shim += p
                else if ($0 ~ /qv_core::|qv_exec::|\] qv_/) model += p
                else rest += p
            } END { printf "| %s | %.0f%% | %.0f%% | %.0f%% | %.0f%% |\n", w, model, shim, glue, rest }'
    done
fi
