#!/bin/sh
# Arguments are read strictly left to right: the word after -l or -f is its
# value whatever it looks like, the last value given wins, a flag may be
# repeated, and anything unknown stops everything with the usage text.
#
# The program shows every option in its output:
#   0000 b702  in r16, 0x32    r16 = status byte: 80, or 81 under -1
#   0001 9468  bset 6          T set: SREG 40
#   0002 9a1a  sbi 3, 2        under -exbi T takes the old bit 2 of port
#                              0x03 (0): SREG 00
#   0003 9588  sleep
# Under -d the BSET gets a step line (it changed SREG and printed nothing),
# and so does the SBI under -exbi; the IN printed a line of its own.
. "$(dirname "$0")/lib.sh"

image prog.mem b702 9468 9a1a 9588

# expect D CORE EXBI: the whole output of a run to the SLEEP.
expect() {
    r16=80 sreg=40
    [ "$2" = 1 ] && r16=81
    [ "$3" = 1 ] && sreg=00
    out "L r16 = $r16 : PC 0000 FLAGS 00 SP 0000"
    [ "$1" = 1 ] && out "       : PC 0001 FLAGS 40 SP 0000"
    [ "$1" = 1 ] && [ "$3" = 1 ] && out "       : PC 0002 FLAGS 00 SP 0000"
    out "SLEEP  : PC 0003 FLAGS $sreg SP 0000"
    report 4 "$r16" 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
}

# D CORE EXBI | arguments
while IFS='|' read -r flags args; do
    # shellcheck disable=SC2086  # the flags and the arguments are words
    expect $flags
    # shellcheck disable=SC2086
    run "$args" 0 $args
done <<'EOF'
0 0 0|-f prog.mem
1 0 0|-f prog.mem -d
0 1 0|-1 -f prog.mem
0 0 1|-f prog.mem -exbi
1 1 1|-d -1 -exbi -f prog.mem
1 1 1|-exbi -f prog.mem -1 -d
1 1 1|-d -d -1 -exbi -1 -exbi -f prog.mem -d
0 0 0|-f missing.mem -f prog.mem
0 0 0|-f prog.mem -f
1 0 0|-l 1 -f prog.mem -d -l 4
0 0 0|-l -d -l 200 -f prog.mem
EOF

# The SLEEP is the fourth step: three steps stop short of it, silently.
out "L r16 = 80 : PC 0000 FLAGS 00 SP 0000"
run "-l 4 -l 3" 0 -f prog.mem -l 4 -l 3
# -d taken as the value of -l: no step at all, and -d not set.
run "-l -d" 0 -f prog.mem -l -d
# The last -f wins even when the earlier one could be opened.
usage
run "-f prog.mem -f missing.mem" 1 -f prog.mem -f missing.mem
# -l taken as the value of -f: the file named -l is the image.
cp "$w/prog.mem" "$w/-l"
expect 0 0 0
run "-f -l" 0 -f -l

# Anything else is compared whole and case-sensitively, and stops the
# parse where it stands: what follows is not looked at, nothing runs.
for word in -x -L -D -exb -exbi2 --d -l5 -f=prog.mem d - "" " -d" "-d "; do
    usage
    run "unknown argument '$word'" 1 -f prog.mem "$word"
    usage
    run "unknown argument '$word' before the others" 1 "$word" -f missing.mem -l 1
done

finish
