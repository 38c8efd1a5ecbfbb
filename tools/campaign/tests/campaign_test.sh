#!/bin/sh
# campaign_test.sh BUILD_DIR
#
# The campaign at a small size: against a device with a planted ADC fault
# it must stop with a seed and a shrunk program that still shows the
# fault; against quorvik itself every seed must agree, with the merged
# coverage written; a device that cannot run is trouble, not agreement.
set -u
b=$1
here=$(dirname "$0")
campaign="/usr/bin/python3 $here/../quorvik-campaign --bin $b"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=$((failed + 1))
}
dut="sh $here/faulty_dut.sh $b/quorvik $b/tools/dis/quorvik-dis"

# shellcheck disable=SC2086
$campaign --seeds 1:10 --jobs 2 --work "$work/faulty" -- $dut {image} {bound} >"$work/faulty.out" 2>&1
rc=$?
cat "$work/faulty.out"
[ "$rc" -eq 1 ] || fail "faulty device: status $rc, expected 1"
grep -q '^campaign: MISMATCH at seed [0-9]*: different FLAGS at adc$' "$work/faulty.out" || fail "no mismatch named"
sizes=$(sed -n 's/^campaign: shrunk from \([0-9]*\) to \([0-9]*\) instructions.*/\1 \2/p' "$work/faulty.out")
set -- $sizes
[ $# -eq 2 ] && [ "$2" -lt "$1" ] || fail "not shrunk: '$sizes'"
grep -q ' adc ' "$work/faulty/shrunk.lst" || fail "the shrunk program lost its adc"
# The shrunk program shows the difference on its own.
"$b/quorvik" -l 1000 -f "$work/faulty/shrunk.mem" >"$work/ref" 2>&1
# shellcheck disable=SC2086
$dut "$work/faulty/shrunk.mem" 1000 >"$work/dut" 2>&1
! cmp -s "$work/ref" "$work/dut" || fail "the shrunk program no longer differs"
grep -q '^SLEEP ' "$work/ref" || fail "the shrunk program does not reach SLEEP"

# The same fault behind a device that judges for itself.
judge="sh $here/judging_dut.sh $b/quorvik $b/tools/dis/quorvik-dis"
# shellcheck disable=SC2086
$campaign --seeds 1:10 --jobs 2 --judge --signature 'first line that differs: (.*)' --no-coverage \
    --work "$work/judged" -- $judge {image} {bound} >"$work/judged.out" 2>&1
rc=$?
[ "$rc" -eq 1 ] || fail "judging device: status $rc, expected 1: $(cat "$work/judged.out")"
grep -q '^campaign: MISMATCH at seed [0-9]*: the device reports a mismatch: L ... FLAGS$' "$work/judged.out" ||
    fail "judging device: no mismatch named: $(cat "$work/judged.out")"
grep -q ' adc ' "$work/judged/shrunk.lst" || fail "judging device: the shrunk program lost its adc"

# quorvik against itself: no mismatch, coverage of every program.
$campaign --seeds 1:30 --jobs 2 --work "$work/clean" -- "$b/quorvik" -l {bound} -f {image} >"$work/clean.out" 2>&1
rc=$?
[ "$rc" -eq 0 ] || fail "clean device: status $rc: $(cat "$work/clean.out")"
grep -q '^coverage: 30 runs' "$work/clean/coverage.txt" || fail "no merged coverage of 30 runs"
grep -q 'form x outcome\|Forms &times; outcomes' "$work/clean/coverage.html" || fail "no HTML grid"

# A device that cannot be run.
$campaign --seeds 1:2 --jobs 1 --work "$work/none" -- "$work/no-such-device" {image} >"$work/none.out" 2>&1
rc=$?
[ "$rc" -eq 2 ] || fail "missing device: status $rc, expected 2"

touch "$work/a-file"
# Runs that prove nothing are trouble, not agreement: a judging device
# that is never given the program, and a reference that did not run it (a
# device failing the same way would agree with it byte for byte), and a
# campaign that cannot run itself (status 1 would read as a mismatch).
while IFS='|' read -r name args; do
    eval "$campaign --seeds 1:2 --jobs 1 --no-coverage --work \"\$work/$name\" $args" >"$work/$name.out" 2>&1
    rc=$?
    [ "$rc" -eq 2 ] || fail "$name: status $rc, expected 2: $(cat "$work/$name.out")"
done <<CASES
judge-no-image|--judge -- true
no-image|-- $b/quorvik -l {bound} -f $b/no-such.mem
reference-fails|--ref-options -zz -- $b/quorvik -zz -l {bound} -f {image}
work-is-a-file|--work "$work/a-file" -- $b/quorvik -l {bound} -f {image}
CASES

# A device whose trace has the same events in other bytes (CR LF) differs,
# and is named for what differs, not for an exit status both share.
$campaign --seeds 1:1 --jobs 1 --no-coverage --no-shrink --work "$work/crlf" -- \
    sh -c "\"$b/quorvik\" -l \"\$1\" -f \"\$0\" | sed 's/\$/\\r/'" {image} {bound} >"$work/crlf.out" 2>&1
rc=$?
[ "$rc" -eq 1 ] && grep -q '^campaign: MISMATCH at seed 1: the same events, but the outputs differ in their bytes' \
    "$work/crlf.out" || fail "CR LF device: status $rc: $(cat "$work/crlf.out")"

v=$($campaign --version) && [ "$v" = "$("$b/tools/gen/quorvik-gen" --version | sed 's/quorvik-gen/quorvik-campaign/')" ] ||
    fail "--version: '$v'"

[ "$failed" -eq 0 ]
