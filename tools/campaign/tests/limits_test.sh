#!/bin/sh
# limits_test.sh BUILD_DIR
#
# What a campaign does with a device that is slow, endless or ends in a
# way of its own: a run past --timeout is trouble naming the limit, and
# the same run within a larger --timeout passes; a device printing without
# end is stopped and reported; under --judge an abort carrying the
# checker's mismatch report is a mismatch, one without it is trouble that
# says how to map the status, and --mismatch-status maps it; a checker's
# pass of a run it did not see to its end is no pass. Progress lines come
# on standard error while it runs, and a final one.
set -u
b=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/cluster_common.sh"
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work" || exit 1
q="$b/quorvik"
abort="sh $here/aborting_dut.sh"
qd="$b/quorvik $b/tools/dis/quorvik-dis"
# Seed 1 is the first with an ADC the faulty device gets wrong.
while IFS='|' read -r name want pattern args; do
    eval "$campaign --jobs 1 --no-coverage --no-shrink --work \"\$work/$name\" $args" >"$name.out" 2>&1
    rc=$?
    [ "$rc" -eq "$want" ] || fail "$name: status $rc, expected $want: $(cat "$name.out")"
    grep -q -- "$pattern" "$name.out" || fail "$name: no '$pattern' in: $(cat "$name.out")"
done <<CASES
slow|2|seed 1: the device ran past --timeout 0.5 s (stopped)|--seeds 1:1 --timeout 0.5 -- sh -c 'sleep 2; exec "\$0" -l "\$1" -f "\$2"' $q {bound} {image}
slow-in-time|0|agree on every one|--seeds 1:1 --timeout 30 -- sh -c 'sleep 2; exec "\$0" -l "\$1" -f "\$2"' $q {bound} {image}
endless|2|seed 1: the device printed more than 100000 bytes without ending (stopped)|--seeds 1:1 --max-output 100000 -- yes {image}
abort-report|1|MISMATCH at seed 1: the device reports a mismatch|--seeds 1:4 --judge -- $abort report $qd {image} {bound}
abort-silent|2|status -6 (SIGABRT): it aborted .*--mismatch-status SIGABRT|--seeds 1:4 --judge -- $abort silent $qd {image} {bound}
abort-mapped|1|MISMATCH at seed 1|--seeds 1:4 --judge --mismatch-status SIGABRT -- $abort silent $qd {image} {bound}
shell-134|1|MISMATCH at seed 1|--seeds 1:4 --judge -- sh -c 'sh "\$0" report "\$1" "\$2" "\$3" "\$4"; exit \$?' $here/aborting_dut.sh $qd {image} {bound}
status-3|2|status 3: 0 means it agreed, 1 a mismatch; if that status means a mismatch, say so with --mismatch-status 3|--seeds 1:1 --judge -- sh -c 'exit 3' {image}
pass-cut-short|2|did not see to its end: quorvik lockstep: PASS 5 instructions matched, the run stopped before SLEEP|--seeds 1:1 --judge -- sh -c 'echo "quorvik lockstep: PASS 5 instructions matched, the run stopped before SLEEP"' {image}
CASES

# Progress: three seeds of a second each, a line every 0.2 s and a final one.
$campaign --seeds 1:3 --jobs 1 --progress 0.2 --work progress -- sh -c 'sleep 1; exec "$0" -l "$1" -f "$2"' \
    "$q" {bound} {image} >progress.out 2>progress.err || fail "progress: $(cat progress.err)"
lines=$(grep -c '^campaign: [0-9]/3 seeds, [0-9.]* seeds/s, 0 mismatches, 0 trouble, ETA ' progress.err)
[ "$lines" -ge 3 ] || fail "progress: $lines lines while running: $(cat progress.err)"
tail -n 1 progress.err | grep -q '^campaign: 3/3 seeds, [0-9.]* seeds/s, 0 mismatches, 0 trouble, [0-9]*s$' ||
    fail "progress: no final line: $(cat progress.err)"
exit "$failed"
