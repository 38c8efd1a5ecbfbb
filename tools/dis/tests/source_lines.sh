#!/bin/sh
# source_lines.sh QUORVIK MKROM DIS TRACECMP AVR_GCC AVR_ADDR2LINE AVR_NM C_FILE
# The C line and the variable of a store whose value ACTUAL alters, from
# an ELF file built with -gdwarf-4, against the toolchain's avr-addr2line
# and avr-nm; quorvik-dis --source's line headings against avr-addr2line
# word by word; an ELF file built with avr-gcc's plain -g (stabs) warned
# about, not answered with no line in silence.
set -u
quorvik=$1 mkrom=$2 dis=$3 tracecmp=$4 gcc=$5 addr2line=$6 nm=$7 src=$8
dir=$(mktemp -d) && trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
fail() { echo "FAIL: $*"; exit 1; }
cp "$src" cksum.c
"$gcc" -mmcu=attiny10 -mno-absdata -Os -gdwarf-4 -o cksum.elf cksum.c &&
  "$gcc" -mmcu=attiny10 -mno-absdata -Os -g -o stabs.elf cksum.c &&
  "$mkrom" -o cksum.mem cksum.elf || fail "cannot build cksum.c"
"$quorvik" -f cksum.mem -l 100000 > expected.trace

# line_of BYTE_ADDRESS: avr-addr2line's file:line, without its directory
# and discriminator.
line_of() { "$addr2line" -e cksum.elf "$1" | sed 's|.*/||; s| .*||'; }

# addr_of VARIABLE: the variable's RAM address as a trace prints it.
addr_of() { printf '%04x' $(( 0x$("$nm" cksum.elf | sed -n "s/^\([0-9a-f]*\) [BbDd] $1\$/\1/p") & 0x7ff )); }

for case in "sum8 sum8" "out out+0x2"; do
  set -- $case
  var=$1 want=$2
  addr=$(addr_of "$var")
  [ "$var" = out ] && addr=$(printf '%04x' $((0x$addr + 2)))
  # The last store to it, its value changed.
  n=$(grep -n "^S mem\[$addr\] = " expected.trace | tail -1 | cut -d: -f1)
  [ -n "$n" ] || fail "no store to mem[$addr] ($want) in the trace"
  awk -v n="$n" 'NR == n { v = substr($4, 1, 2); $4 = (v == "00" ? "01" : "00") } { print }' \
    expected.trace > actual.trace
  pc=$(sed -n "${n}s/.* PC \([0-9a-f]*\) .*/\1/p" expected.trace)
  line=$(line_of $(printf '0x%x' $((0x$pc * 2))))
  case $line in cksum.c:[0-9]*) ;; *) fail "avr-addr2line gives no line for PC $pc: $line" ;; esac
  out=$("$tracecmp" expected.trace actual.trace --image cksum.elf 2>&1); rc=$?
  [ $rc -eq 1 ] || { echo "$out"; fail "$want: status $rc, not 1"; }
  echo "$out" | grep -q "^instruction at PC $pc <main+0x[0-9a-f]*> $line: " ||
    { echo "$out"; fail "$want: the instruction is not named <main+...> $line"; }
  echo "$out" | grep -qx "store: mem\[$addr\] <$want>" || { echo "$out"; fail "mem[$addr] not named <$want>"; }
done

# Every heading quorvik-dis --source gives is avr-addr2line's line for the
# word after it, and every word of main lies under one.
"$dis" --source cksum.elf > listing.txt 2> listing.err || fail "quorvik-dis --source failed"
[ -s listing.err ] && fail "quorvik-dis --source warned: $(cat listing.err)"
awk '/^; [^ <]*:[0-9]+$/ { head = $2; next } /^[0-9a-f][0-9a-f][0-9a-f][0-9a-f]  / && head != "" { print $1, head; head = "" }' \
  listing.txt > headings.txt
[ -s headings.txt ] || fail "no line headings in the listing"
while read -r pc head; do
  [ "$(line_of $(printf '0x%x' $((0x$pc * 2))))" = "$head" ] || fail "word $pc is headed $head"
done < headings.txt
grep -q " cksum.c:" headings.txt || fail "no heading names cksum.c"

# avr-gcc's plain -g is stabs: a warning that says so, and no line.
out=$("$tracecmp" expected.trace actual.trace --image stabs.elf 2>err.txt)
grep -q "stabs.elf: its debug information is stabs.*-gdwarf-4" err.txt || fail "no stabs warning: $(cat err.txt)"
echo "$out" | grep -q "cksum.c:" && fail "a line named from stabs.elf"
# --source needs an ELF file.
"$dis" --source cksum.mem > /dev/null 2>&1 && fail "--source on an image succeeded"
echo "ok"
