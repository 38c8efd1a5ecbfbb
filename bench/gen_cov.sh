#!/bin/sh
# bench/gen_cov.sh [BUILD_DIR] [COUNT]
#
# Speed of quorvik-gen (programs per second, writing images alone and with
# their listings) and of quorvik-cov (instructions per second over those
# programs, load and set-up of each included, and on one long compiled
# workload, where the step loop dominates). Medians of five runs, files in
# $TMPDIR (a disk: each image is synced before it replaces its name, as
# every tool's output is) and, for the generator alone, on /dev/shm.
set -eu
b=${1:-build} count=${2:-2000}
here=$(cd "$(dirname "$0")" && pwd)
gen=$b/tools/gen/quorvik-gen cov=$b/tools/cov/quorvik-cov
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() {  # median of five wall-clock seconds of "$@"
    for _ in 1 2 3 4 5; do
        /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -n 1
    done | sort -n | sed -n 3p
}
rate() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.0f", (s > 0 ? n / s : 0) }'; }

s=$(median "$gen" --seed 1 --count "$count" -o "$work/p{seed}.mem")
echo "quorvik-gen: $count images in ${s}s: $(rate "$count" "$s") programs/s"
s=$(median "$gen" --seed 1 --count "$count" -o "$work/p{seed}.mem" --listing "$work/p{seed}.lst")
echo "quorvik-gen: $count images and listings in ${s}s: $(rate "$count" "$s") programs/s"
if [ -d /dev/shm ] && shm=$(mktemp -d /dev/shm/gen.XXXXXX); then
    s=$(median "$gen" --seed 1 --count "$count" -o "$shm/p{seed}.mem")
    echo "quorvik-gen: $count images on tmpfs in ${s}s: $(rate "$count" "$s") programs/s (the generator itself)"
    rm -rf "$shm"
fi
s=$(median sh -c "for i in \$(seq 1 200); do '$gen' --seed \$i >/dev/null; done")
echo "quorvik-gen: 200 processes of one program each to stdout in ${s}s: $(rate 200 "$s") programs/s"

"$cov" run -o "$work/all.cov" "$work"/p*.mem
n=$(sed -n 's/^instructions //p' "$work/all.cov")
s=$(median "$cov" run -o "$work/all.cov" "$work"/p*.mem)
echo "quorvik-cov: $count generated programs, $n instructions in ${s}s: $(rate "$n" "$s") instructions/s"

if command -v avr-gcc >/dev/null && [ -x "$b/tools/mkrom/quorvik-mkrom" ]; then
    avr-gcc -mmcu=attiny40 -Os -o "$work/sort.elf" "$here/workloads/sort.c"
    "$b/tools/mkrom/quorvik-mkrom" --lds-sts=error -o "$work/sort.mem" "$work/sort.elf"
    steps=20000000
    s=$(median "$cov" run -l $steps -o "$work/sort.cov" "$work/sort.mem")
    echo "quorvik-cov: sort workload, $steps instructions in ${s}s: $(rate $steps "$s") instructions/s"
    s=$(median "$b/quorvik" -l $steps -f "$work/sort.mem")
    echo "quorvik (CLI, trace to /dev/null), the same: ${s}s: $(rate $steps "$s") instructions/s"
fi
