#!/bin/sh
# An image of 100 MB: reading stops after the 8192 words program memory
# holds, and the process uses no more memory than with those words alone.
#
# The first 8192 words jump to the last one, a SLEEP:
#   0000 e1ff  ldi r31, 0x1F
#   0001 efef  ldi r30, 0xFF
#   0002 9409  ijmp            to 0x1FFF
#   1fff 9588  sleep
# The 100 MB after them are NOPs: a loader that went on past word 8191 and
# wrapped, or ran over into the next table, would change or break the run.
. "$(dirname "$0")/lib.sh"

{
    printf 'e1ff\nefef\n9409\n'
    awk 'BEGIN { for (i = 3; i < 8191; i++) print "ffff" }'
    printf '9588\n'
} >"$w/head.mem"
cp "$w/head.mem" "$w/big.mem"
yes 0000 | head -c 100000000 >>"$w/big.mem"

for f in head.mem big.mem; do
    out "L r31 = 1f : PC 0000 FLAGS 00 SP 0000" "L r30 = ff : PC 0001 FLAGS 00 SP 0000"
    out "SLEEP  : PC 1fff FLAGS 00 SP 0000"
    report 4 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ff 1f
    run "$f" 0 -f "$f"
done

# Peak memory, from the kernel's account of the finished child.
if [ -x /usr/bin/time ]; then
    peak() { /usr/bin/time -f %M "$q" -f "$w/$1" 2>&1 >/dev/null | tail -n 1; }
    small=$(peak head.mem)
    large=$(peak big.mem)
    echo "peak memory: ${small} KB for the 8192 words, ${large} KB for the 100 MB image"
    if [ "$large" -gt $((small + 1024)) ]; then
        echo "FAIL memory grows with the image: ${large} KB against ${small} KB" >&2
        failures=$((failures + 1))
    else
        echo "ok   memory flat"
    fi
else
    echo "skip peak memory: no /usr/bin/time"
fi

finish
