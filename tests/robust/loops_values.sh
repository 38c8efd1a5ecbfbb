#!/bin/sh
# The value after -l, read as a decimal conversion reads it: leading white
# space, an optional sign, digits up to the first other character, 0 when
# it does not begin with a number; 0 or less runs nothing, quietly, with
# status 0. With an empty image every step warns once, so the warnings
# count the steps.
. "$(dirname "$0")/lib.sh"

: >"$w/empty.mem"
tab=$(printf '\t')
while IFS=: read -r value steps; do
    warnings "$steps" ffff
    run "-l '$value'" 0 -f empty.mem -l "$value"
done <<EOF
3:3
0:0
-5:0
10x:10
 4:4
$tab+2:2
007:7
-0:0
:0
abc:0
x5:0
-:0
+:0
 -3:0
1e3:1
0x10:0
-d:0
EOF

# The last -l given wins; one with nothing after it is dropped.
warnings 7 ffff
run "-l 5 -l 7" 0 -f empty.mem -l 5 -l 7
warnings 2 ffff
run "-l 2 then a dangling -l" 0 -f empty.mem -l 2 -l
warnings 200 ffff
run "dangling -l keeps 200" 0 -f empty.mem -l

# Values beyond the 32-bit range: a huge count runs until SLEEP (it is not
# wrapped: 4294967297 is not 1), a hugely negative one runs nothing.
image sleep3.mem 0000 0000 9588  # NOP, NOP, SLEEP
for value in 2147483647 2147483648 4294967297 99999999999999999999; do
    out "SLEEP  : PC 0002 FLAGS 00 SP 0000"
    report 3 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
    run "-l $value" 0 -f sleep3.mem -l "$value"
done
for value in -2147483648 -2147483649 -99999999999999999999; do
    run "-l $value" 0 -f sleep3.mem -l "$value"
done

finish
