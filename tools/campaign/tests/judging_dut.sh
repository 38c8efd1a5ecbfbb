#!/bin/sh
# judging_dut.sh QUORVIK QUORVIK_DIS IMAGE BOUND
#
# A device that compares for itself, as a lockstep simulation does: the
# faulty device of faulty_dut.sh checked against quorvik, status 0 when
# they agree and 1 with a report when they do not.
q=$1 dis=$2 image=$3 bound=$4
here=$(dirname "$0")
want=$("$q" -l "$bound" -f "$image")
got=$(sh "$here/faulty_dut.sh" "$q" "$dis" "$image" "$bound")
[ "$want" = "$got" ] && exit 0
echo "self-check: MISMATCH"
echo "  first line that differs: $(printf '%s\n' "$got" | awk -v w="$want" 'BEGIN { n = split(w, a, "\n") }
    { if ($0 != a[NR]) { print substr($0, 1, 2) "... FLAGS"; exit } }')"
exit 1
