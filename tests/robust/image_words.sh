#!/bin/sh
# The text of an image, read a word at a time as "%04x" converts it: white
# space of any kind between words, at most four characters a word with a
# 0x prefix or a sign among them, the low 16 bits kept, loading stopped
# without a word at the first field that is not hexadecimal. Undecodable
# words (0x0001-0x03FF, 0xFFFF, 0xFFFE) make the loaded values visible:
# each one warns with its value when it runs.
. "$(dirname "$0")/lib.sh"

# Tabs, CRLF line ends, upper case, 0x and 0X, signs, a run of five digits
# (two words) and a last field with no line end after it.
printf '0x12\t+5\r\n-1 0X3f\r\n\t0123\n03ff1\n+0x1 -0x1\n3Ab\r\n-2\n2a' >"$w/syntax.mem"
for word in 0012 0005 ffff 003f 0123 03ff 0001 0001 ffff 03ab fffe 002a; do
    warnings 1 "$word"
done
warnings 1 ffff  # program memory after the image
run "word syntax" 0 -l 13 -f syntax.mem

# Loading stops at the first field that does not convert, whatever follows.
# LDI r16, 0x0F loads; the SLEEP after the bad field does not.
for bad in 'zz' 'x12' '- 1' '+ 5' "$(printf '\001')" "$(printf '\377')"; do
    printf 'e00f\n%s\n9588\n' "$bad" >"$w/stops.mem"
    out "L r16 = 0f : PC 0000 FLAGS 00 SP 0000"
    warnings 2 ffff
    run "stops at '$bad'" 0 -l 3 -f stops.mem
done
printf 'e00f\n\0009588\n' >"$w/zero.mem"
out "L r16 = 0f : PC 0000 FLAGS 00 SP 0000"
warnings 2 ffff
run "stops at a zero byte" 0 -l 3 -f zero.mem

# No word at all: program memory is all 0xFFFF, which runs as an
# undecodable word at every step; nothing on standard output.
: >"$w/empty.mem"
printf ' \t\r\n\n  \r\n' >"$w/blank.mem"
for f in empty.mem blank.mem "$q"; do  # the last: an executable, binary from its first byte
    warnings 3 ffff
    run "no words in $(basename "$f")" 0 -l 3 -f "$f"
done

finish
