#!/bin/sh
# fault.sh SIM_FAULT QUORVIK TRACECMP IMAGE EVENT PC
#
# The core built with QV_FAULT_ADC_CARRY must part from quorvik exactly at
# EVENT, on the instruction at PC (both worked out from the program), and
# must agree with it before that.
sim=$1 quorvik=$2 tracecmp=$3 image=$4 event=$5 pc=$6
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$quorvik" -f "$image" >"$tmp/cli.out" 2>/dev/null
"$sim" +image="$image" >"$tmp/rtl.out" 2>/dev/null
"$tracecmp" "$tmp/cli.out" "$tmp/rtl.out" --image "$image" >"$tmp/cmp" 2>&1
rc=$?
cat "$tmp/cmp"
[ "$rc" -eq 1 ] || { echo "FAIL: quorvik-tracecmp exit status $rc, want 1 (traces differ)"; exit 1; }
grep -q "^first divergence at event $event," "$tmp/cmp" ||
    { echo "FAIL: the divergence is not at event $event"; exit 1; }
grep -q "^instruction at PC $pc: .*adc " "$tmp/cmp" ||
    { echo "FAIL: the divergent instruction is not the adc at PC $pc"; exit 1; }
echo "fault found at event $event, PC $pc"
