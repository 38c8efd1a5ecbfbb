#!/bin/sh
# The Python lockstep example over retire logs of the Verilated core: the
# correct core's run of an example passes; the fault-injected core's run of
# adc_carry.mem fails at retired instruction 5 (see cosim/tests/adc_carry.S),
# register write r18 = 05 where the model writes 06.
#   lockstep_example.sh PYTHON lockstep.py SIM FAULT_SIM IMAGE ADC_IMAGE
python=$1 example=$2 sim=$3 fault_sim=$4 image=$5 adc=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() {
    echo "FAILED: $1"
    status=1
}

"$sim" +qv_nocheck +image="$image" +retire_log="$work/good.log" >/dev/null || fail "the core's run failed"
out=$("$python" "$example" "$image" "$work/good.log" --quiet)
rc=$?
echo "$out"
[ "$rc" -eq 0 ] || fail "status $rc on the correct core"
echo "$out" | grep -Eq '^quorvik lockstep \(Python\): PASS [1-9][0-9]* instructions matched$' || fail "no PASS line"

"$fault_sim" +qv_nocheck +image="$adc" +retire_log="$work/fault.log" >/dev/null || fail "the faulty core's run failed"
out=$("$python" "$example" "$adc" "$work/fault.log")
rc=$?
echo "$out"
[ "$rc" -eq 1 ] || fail "status $rc on the faulty core, want 1"
for want in 'quorvik lockstep: MISMATCH at retired instruction 5' \
            '  instruction: PC 0005  1f23  adc r18, r19' \
            '  rtl:         r18 = 05' '  model:       r18 = 06'; do
    echo "$out" | grep -Fqx -- "$want" || fail "no line: $want"
done

# A log it cannot read is bad input, not a pass.
echo "1 2 3" >"$work/bad.log"
"$python" "$example" "$image" "$work/bad.log" 2>/dev/null
[ $? -eq 2 ] || fail "a malformed log was not refused"
exit $status
