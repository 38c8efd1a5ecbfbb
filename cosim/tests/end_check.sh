#!/bin/sh
# A core that stops retiring, or one that runs on past SLEEP, must fail in
# every flow with one closing line naming it.
#   end_check.sh lockstep SIM KIND IMAGE WANT
#       a lockstep simulator (the SystemVerilog testbench or the C++
#       harness): exit status 1 and exactly one closing line of the
#       checker, which starts with WANT
#   end_check.sh text SIM KIND IMAGE WANT
#       the text flow's simulator: exit status 1 and exactly one
#       "qv_trace_printer: FAIL" line on standard error, starting with WANT
# KIND is the fault (+qv_fault=KIND) of the fault build SIM.
flow=$1 sim=$2 kind=$3 image=$4 want=$5
ulimit -c 0 2>/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$sim" +image="$image" +qv_fault="$kind" >"$tmp/out" 2>"$tmp/err"
rc=$?
if [ "$flow" = text ]; then
    pattern='^qv_trace_printer: FAIL' lines="$tmp/err"
else
    pattern='^quorvik lockstep: (PASS|FAIL|INCOMPLETE)' lines="$tmp/out"
fi
status=0
[ "$rc" -eq 1 ] || { echo "FAILED: exit status $rc, want 1"; status=1; }
n=$(grep -Ec "$pattern" "$lines")
[ "$n" -eq 1 ] || { echo "FAILED: $n closing lines, want 1"; status=1; }
closing=$(grep -E "$pattern" "$lines" | head -n 1)
case $closing in
    "$want"*) ;;
    *) echo "FAILED: the closing line does not start with: $want"; status=1 ;;
esac
if [ "$status" -eq 0 ]; then echo "$closing"; else cat "$tmp/out" "$tmp/err"; fi
exit $status
