#!/bin/sh
# lockstep.sh PREFIX WORK GENERATOR IMAGE: builds lockstep/ (a testbench of
# its own) against the quorvik installed in PREFIX, through find_package
# and quorvik_add_lockstep, and runs it on IMAGE twice: as it is, where the
# checker must pass exactly as many instructions as the installed quorvik
# counts to SLEEP, and with SREG.C flipped on the port of retired
# instruction 100, where it must stop there, naming SREG, with the rtl's
# value the model's with bit 0 flipped.
set -u
prefix=$1 work=$2 generator=$3 image=$4
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
fail() { echo "FAIL: $*"; exit 1; }
cmake -S "$here/lockstep" -B "$work" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" > "$work.log" 2>&1 &&
  cmake --build "$work" -j 2 >> "$work.log" 2>&1 || { cat "$work.log"; fail "the outside testbench did not build"; }

count=$("$prefix/bin/quorvik" -f "$image" -l 10000000 | sed -n 's/^\*\*\* inst-count \([0-9]*\) \*\*\*$/\1/p')
[ -n "$count" ] || fail "the installed quorvik gave no instruction count for $image"
out=$("$work/my_tb" +image="$image" 2>&1); rc=$?
echo "$out"
[ $rc -eq 0 ] || fail "a run of the unchanged core ended with status $rc"
echo "$out" | grep -qx "quorvik lockstep: PASS $count instructions matched, ended at SLEEP" ||
  fail "no PASS of $count instructions"

out=$("$work/my_tb" +image="$image" +corrupt_sreg=100 2>&1); rc=$?
echo "$out"
[ $rc -eq 1 ] || fail "a run with SREG corrupted ended with status $rc, not 1"
echo "$out" | grep -qx "quorvik lockstep: MISMATCH at retired instruction 100" || fail "no mismatch at 100"
echo "$out" | grep -q "^  field: *SREG after (ret_sreg)$" || fail "the field is not SREG"
rtl=$(echo "$out" | sed -n 's/^  rtl: *\([0-9a-f][0-9a-f]\)$/\1/p')
model=$(echo "$out" | sed -n 's/^  model: *\([0-9a-f][0-9a-f]\)$/\1/p')
[ -n "$rtl" ] && [ $((0x$rtl ^ 0x$model)) -eq 1 ] || fail "rtl $rtl and model $model do not differ in SREG.C alone"
echo "$out" | grep -q PASS && fail "a PASS beside the mismatch"
rm -rf "$work" "$work.log"
echo "ok"
