#!/bin/sh
# faulty_dut.sh QUORVIK QUORVIK_DIS IMAGE BOUND
#
# A device under test with one planted fault, for the campaign's tests:
# quorvik itself, except that the first register line an ADC prints has
# the C bit of its FLAGS flipped, as a core whose adder drops the carry
# flag on ADC would show. Programs without ADC run clean, so the
# campaign has to find a seed that has one, and the shrinker has a real
# difference to keep while it takes the rest of the program away.
q=$1 dis=$2 image=$3 bound=$4
pcs=$("$dis" "$image" | awk '$3 == "adc" { printf " %s", $1 }')
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$q" -l "$bound" -f "$image" >"$out"
rc=$?
awk -v pcs="$pcs " '
    !done && /^L r/ && match($0, /PC [0-9a-f][0-9a-f][0-9a-f][0-9a-f]/) &&
        index(pcs, " " substr($0, RSTART + 3, 4) " ") && match($0, /FLAGS [0-9a-f][0-9a-f]/) {
        at = RSTART + 7
        d = index("0123456789abcdef", substr($0, at, 1)) - 1
        d = d % 2 ? d - 1 : d + 1
        $0 = substr($0, 1, at - 1) substr("0123456789abcdef", d + 1, 1) substr($0, at + 1)
        done = 1
    }
    { print }' "$out"
exit $rc
