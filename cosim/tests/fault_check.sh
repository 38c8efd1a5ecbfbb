#!/bin/sh
# The core built with QV_FAULT_ADC_CARRY runs adc_carry.mem in lockstep and
# must fail at the instruction adc_carry.S works out: retired instruction 5,
# PC 0005, adc r18, r19, whose register write the model makes 0x06 and the
# faulty core 0x05. The first ADC (carry-in 0) must have matched.
#   fault_check.sh SIM IMAGE
sim=$1 image=$2
ulimit -c 0 2>/dev/null
out=$("$sim" +image="$image" 2>&1)
rc=$?
status=0
fail() {
    echo "FAILED: $1"
    status=1
}
[ "$rc" -eq 1 ] || fail "exit status $rc, want 1"
for want in \
    'quorvik lockstep: MISMATCH at retired instruction 5' \
    '  instruction: PC 0005  1f23  adc r18, r19' \
    '  field:       register value (ret_reg_val)' \
    '  rtl:         r18 = 05' \
    '  model:       r18 = 06' \
    '    L r18 = 06 : PC 0005 FLAGS 00 SP 0000'; do
    printf '%s\n' "$out" | grep -Fqx -- "$want" || fail "no line: $want"
done
printf '%s\n' "$out" | grep -q 'PASS' && fail "a PASS line after the mismatch"
[ "$status" -eq 0 ] || printf '%s\n' "$out"
exit $status
