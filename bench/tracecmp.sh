#!/usr/bin/env bash
# The comparator's speed: two identical traces of a long run, compared by
# quorvik-tracecmp and by cmp, alternately in the same run, so a shared
# machine that speeds up or slows down affects both alike; the same with
# --prefix on a copy whose every line carries a testbench time stamp; and
# the pipeline quorvik ... | quorvik-tracecmp expected -.
#
#   bench/tracecmp.sh [-b build] [-w workdir] [-l loops] [-r rounds]
#
# build: a configured and built tree (default build in the source tree);
# workdir (default ${TMPDIR:-/tmp}/quorvik-tracecmp-bench) holds the traces,
# about 2 GB each at the default loops, and is deleted at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(dirname "$here")
build="$src/build"
work="${TMPDIR:-/tmp}/quorvik-tracecmp-bench"
loops=56000000
rounds=5
while getopts "b:w:l:r:" opt; do
    case $opt in
    b) build=$OPTARG ;;
    w) work=$OPTARG ;;
    l) loops=$OPTARG ;;
    r) rounds=$OPTARG ;;
    *) sed -n '8,12p' "$0" >&2; exit 1 ;;
    esac
done
quorvik="$build/quorvik"
tracecmp="$build/tools/tracecmp/quorvik-tracecmp"
mkrom="$build/tools/mkrom/quorvik-mkrom"
for f in "$quorvik" "$tracecmp" "$mkrom"; do
    [ -x "$f" ] || { echo "bench: $f is missing; build the tree first" >&2; exit 1; }
done
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# The sort workload, with passes enough that -l ends the run, not SLEEP.
avr-gcc -mmcu=attiny40 -Os -DPASSES=60000 -I "$here/workloads" -o "$work/sort.elf" "$here/workloads/sort.c"
"$mkrom" --lds-sts=error -o "$work/sort.mem" "$work/sort.elf"
"$quorvik" -f "$work/sort.mem" -l "$loops" >"$work/expected.trace"
cp "$work/expected.trace" "$work/actual.trace"
# A testbench's time stamp before every line: "@ 1234567ns: ".
awk '{ printf "@ %dns: %s\n", NR * 10, $0 }' "$work/expected.trace" >"$work/stamped.trace"
bytes=$(stat -c %s "$work/expected.trace")
stamped_bytes=$(stat -c %s "$work/stamped.trace")
lines=$(wc -l <"$work/expected.trace")
echo "bench: traces of $lines lines, $bytes bytes ($stamped_bytes with time stamps)" >&2

seconds() {  # command... -> wall seconds on stdout; the command's status must be 0
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/cmp" ; : >"$work/tc" ; : >"$work/prefix" ; : >"$work/pipe" ; : >"$work/gen"
# Warm the page cache once, so every round reads from memory.
cat "$work/expected.trace" "$work/actual.trace" "$work/stamped.trace" >/dev/null
for ((r = 1; r <= rounds; ++r)); do
    seconds cmp "$work/expected.trace" "$work/actual.trace" >>"$work/cmp"
    seconds "$tracecmp" "$work/expected.trace" "$work/actual.trace" >>"$work/tc"
    seconds "$tracecmp" "$work/expected.trace" "$work/stamped.trace" --prefix '@ [0-9]+ns: ' >>"$work/prefix"
    seconds sh -c "'$quorvik' -f '$work/sort.mem' -l $loops >/dev/null" >>"$work/gen"
    seconds sh -c "'$quorvik' -f '$work/sort.mem' -l $loops | '$tracecmp' '$work/expected.trace' -" >>"$work/pipe"
    echo "bench: round $r: cmp $(tail -n 1 "$work/cmp") s, tracecmp $(tail -n 1 "$work/tc") s," \
        "--prefix $(tail -n 1 "$work/prefix") s, quorvik $(tail -n 1 "$work/gen") s, pipeline $(tail -n 1 "$work/pipe") s" >&2
done
mbps() { echo "$1 / $2 / 1000000" | bc -l | xargs printf '%.0f'; }
cmp_s=$(median <"$work/cmp") tc_s=$(median <"$work/tc") prefix_s=$(median <"$work/prefix")
gen_s=$(median <"$work/gen") pipe_s=$(median <"$work/pipe")
printf '| case | median s | MB/s (per trace) |\n|---|---|---|\n'
printf '| cmp, two identical traces | %.2f | %s |\n' "$cmp_s" "$(mbps "$bytes" "$cmp_s")"
printf '| quorvik-tracecmp, the same two | %.2f | %s |\n' "$tc_s" "$(mbps "$bytes" "$tc_s")"
printf '| quorvik-tracecmp --prefix, against the time-stamped copy | %.2f | %s |\n' "$prefix_s" "$(mbps "$stamped_bytes" "$prefix_s")"
printf '| quorvik > /dev/null | %.2f | %s |\n' "$gen_s" "$(mbps "$bytes" "$gen_s")"
printf '| quorvik \\| quorvik-tracecmp expected - | %.2f | %s |\n' "$pipe_s" "$(mbps "$bytes" "$pipe_s")"
# The ratios round by round, each of two runs made one after the other,
# so a machine whose speed drifts moves both; their medians.
tc_ratio=$(paste "$work/tc" "$work/cmp" | awk '{ print $1 / $2 }' | median)
prefix_ratio=$(paste "$work/prefix" "$work/cmp" | awk -v s="$stamped_bytes" -v b="$bytes" '{ print (s / $1) / (b / $2) }' | median)
printf '\ntracecmp / cmp time: %.2f; --prefix rate / cmp rate: %.2f (medians of the rounds'"'"' ratios); %d rounds, %s lines, %s bytes per trace\n' \
    "$tc_ratio" "$prefix_ratio" "$rounds" "$lines" "$bytes"
# Endless input on either side is trouble at once (status 2).
for side in actual expected; do
    for dev in /dev/zero /dev/urandom; do
        start=$(date +%s.%N)
        if [ "$side" = actual ]; then set -- "$work/expected.trace" "$dev"; else set -- "$dev" "$work/expected.trace"; fi
        set +e
        "$tracecmp" "$@" >/dev/null 2>&1
        status=$?
        set -e
        end=$(date +%s.%N)
        printf '%s as %s: status %d in %.3f s\n' "$dev" "$side" "$status" "$(echo "$end - $start" | bc -l)"
    done
done
