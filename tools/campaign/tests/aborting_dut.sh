#!/bin/sh
# aborting_dut.sh REPORT QUORVIK QUORVIK_DIS IMAGE BOUND
#
# The judging device of judging_dut.sh ended the way a `verilator --binary`
# testbench ends on its checker's $fatal: a mismatch aborts (SIGABRT, seen
# as 134 through a shell) after the report, when REPORT is "report", or
# with nothing said when it is "silent".
report=$1
shift
here=$(dirname "$0")
out=$(sh "$here/judging_dut.sh" "$@")
[ $? -eq 0 ] && { echo "quorvik lockstep: PASS 1 instructions matched, ended at SLEEP"; exit 0; }
if [ "$report" = report ]; then
    printf '%s\n' "$out"
    echo "quorvik lockstep: the RTL and the model differ (0 instructions matched before)"
fi
kill -ABRT $$
