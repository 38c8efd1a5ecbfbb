# Sourced by lockstep.sh and testbench_doc.sh.
# check_runs BINARY IMAGE PREFIX MISMATCH_STATUS: BINARY +image=IMAGE must
# pass exactly as many instructions as the quorvik installed in PREFIX
# counts to SLEEP; with SREG.C flipped on the port of retired instruction
# 100 (+corrupt_sreg=100) it must stop there, naming SREG, the rtl's value
# the model's with bit 0 flipped, and end with MISMATCH_STATUS (`nonzero`:
# any status but 0, for a `verilator --binary` build, whose $fatal aborts).
fail() { echo "FAIL: $*"; exit 1; }
check_runs() {
  bin=$1 image=$2 prefix=$3 mismatch_status=$4
  count=$("$prefix/bin/quorvik" -f "$image" -l 10000000 | sed -n 's/^\*\*\* inst-count \([0-9]*\) \*\*\*$/\1/p')
  [ -n "$count" ] || fail "the installed quorvik gave no instruction count for $image"
  out=$("$bin" +image="$image" 2>&1); rc=$?
  echo "$out"
  [ $rc -eq 0 ] || fail "$bin: a run of the unchanged core ended with status $rc"
  echo "$out" | grep -q "^quorvik lockstep: PASS $count instructions matched, ended at SLEEP; end state equal (registers, SREG, SP, PC, I/O latches, RAM, program memory)" ||
    fail "$bin: no PASS of $count instructions with the end state equal"
  [ "$(echo "$out" | grep -Ec '^quorvik lockstep: (PASS|FAIL|INCOMPLETE)')" -eq 1 ] || fail "$bin: not one closing line"

  out=$("$bin" +image="$image" +corrupt_sreg=100 2>&1); rc=$?
  echo "$out"
  if [ "$mismatch_status" = nonzero ]; then
    [ $rc -ne 0 ] || fail "$bin: a run with SREG corrupted ended with status 0"
  else
    [ $rc -eq "$mismatch_status" ] || fail "$bin: a run with SREG corrupted ended with status $rc, not $mismatch_status"
  fi
  echo "$out" | grep -qx "quorvik lockstep: MISMATCH at retired instruction 100" || fail "$bin: no mismatch at 100"
  echo "$out" | grep -q "^  field: *SREG after (ret_sreg)$" || fail "$bin: the field is not SREG"
  rtl=$(echo "$out" | sed -n 's/^  rtl: *\([0-9a-f][0-9a-f]\)$/\1/p')
  model=$(echo "$out" | sed -n 's/^  model: *\([0-9a-f][0-9a-f]\)$/\1/p')
  [ -n "$rtl" ] && [ -n "$model" ] && [ $((0x$rtl ^ 0x$model)) -eq 1 ] ||
    fail "$bin: rtl $rtl and model $model do not differ in SREG.C alone"
  echo "$out" | grep -q "PASS" && fail "$bin: a PASS beside the mismatch"
  return 0
}
