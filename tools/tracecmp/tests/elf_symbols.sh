#!/bin/sh
# The linked ELF file in place of the image: quorvik-dis lists the same
# words as for the image made from it, with a label at each function the
# toolchain's own avr-nm names, and quorvik-tracecmp names the function and
# byte offset of the instruction at a divergence inside one.
# usage: elf_symbols.sh QUORVIK QUORVIK_DIS QUORVIK_TRACECMP AVR_NM PROGRAM.elf PROGRAM.mem
set -u
quorvik=$1 dis=$2 tracecmp=$3 nm=$4 elf=$5 mem=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

# The same words, whichever file is listed.
"$dis" "$elf" | grep -v '^;' >"$work/from_elf" || { echo "quorvik-dis $elf failed"; fail=1; }
"$dis" "$mem" | grep -v '^;' >"$work/from_mem"
diff -u "$work/from_mem" "$work/from_elf" >/dev/null || { echo "the ELF listing's words differ from the image's"; fail=1; }

# "0000005a 00000004 T twice": byte address and size, in hexadecimal.
set -- $("$nm" -S "$elf" | awk '$4 == "twice" { print $1, $2 }')
[ $# = 2 ] || { echo "avr-nm does not name twice"; exit 1; }
start=$((0x$1)) size=$((0x$2))
label=$(printf '; <twice>: byte address 0x%04x' "$start")
word=$(printf '%04x  ' $((start / 2)))
"$dis" "$elf" | grep -A1 -xF -- "$label" | tail -n 1 | grep -q "^$word" ||
    { echo "no label \"$label\" before word $word"; fail=1; }

# The first trace line made inside twice, with its value changed.
"$quorvik" -f "$mem" -l 100000 >"$work/expected.trace"
line=$(awk -v lo=$((start / 2)) -v hi=$(((start + size) / 2)) '
    function hex(s,   v, i) { v = 0; for (i = 1; i <= length(s); ++i) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1; return v }
    { for (i = 1; i < NF; ++i) if ($i == "PC") { pc = hex($(i + 1)); break } }
    pc >= lo && pc < hi && /^[SL] / { print NR; exit }' "$work/expected.trace")
[ -n "$line" ] || { echo "no trace line inside twice"; exit 1; }
pc=$(sed -n "${line}p" "$work/expected.trace" | sed 's/.*PC \([0-9a-f]*\).*/\1/')
awk -v n="$line" 'NR == n { sub(/= ../, "= 5a") } { print }' "$work/expected.trace" >"$work/actual.trace"
offset=$((0x$pc * 2 - start))
if [ "$offset" = 0 ]; then name=twice; else name=$(printf 'twice+0x%x' "$offset"); fi
"$tracecmp" "$work/expected.trace" "$work/actual.trace" --image "$elf" >"$work/answer"
status=$?
[ "$status" = 1 ] || { echo "exit status $status, expected 1"; fail=1; }
grep -q "^instruction at PC $pc <$name>: " "$work/answer" ||
    { echo "answer lacks \"instruction at PC $pc <$name>\":"; cat "$work/answer"; fail=1; }
exit $fail
