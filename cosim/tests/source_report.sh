#!/bin/sh
# source_report.sh SIM GCC MKROM ADDR2LINE NM OBJDUMP C_FILE
# The lockstep report given the program's ELF file (+elf=): a C program for
# attiny10 built with -gdwarf-4 runs on the fault build with ADC's carry-in
# lost. The report must name the C line of the instruction, against
# avr-addr2line at the address avr-objdump gives, and the variable of a
# store address, against avr-nm. Also: an ELF file with only avr-gcc's
# stabs is said to name no line, and a file that is not an ELF file is
# refused at setup, not taken as one that names nothing.
set -u
sim=$1 gcc=$2 mkrom=$3 addr2line=$4 nm=$5 objdump=$6 src=$7
ulimit -c 0 2>/dev/null
dir=$(mktemp -d) && trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
fail() { echo "FAIL: $*"; exit 1; }
cp "$src" sum16.c
"$gcc" -mmcu=attiny10 -mno-absdata -Os -gdwarf-4 -o sum16.elf sum16.c &&
  "$gcc" -mmcu=attiny10 -mno-absdata -Os -g -o stabs.elf sum16.c &&
  "$mkrom" -o sum16.mem sum16.elf || fail "cannot build sum16.c"

# byte_of MNEMONIC OPERANDS: the byte address of main's instruction.
byte_of() { "$objdump" -d sum16.elf | sed -n '/<main>:/,$p' |
  awk -v m="$1" -v o="$2" '$4 == m && $5 == o { sub(":", "", $1); print $1; exit }'; }
line_of() { "$addr2line" -e sum16.elf "0x$1" | sed 's|.*/||; s| .*||'; }
adc=$(byte_of adc "r21," ) st=$(byte_of st "Z,")
[ -n "$adc" ] && [ -n "$st" ] || fail "no adc r21 / st Z in main"
total=$(( 0x$("$nm" sum16.elf | sed -n 's/^\([0-9a-f]*\) [Bb] total$/\1/p') & 0x7ff ))
high=$(printf '%04x' $((total + 1)))

# expect NAME PLUSARGS LINES...: status 1 and every line whole; the fault
# is ADC's carry-in unless PLUSARGS name one.
expect() {
    name=$1 args=$2
    shift 2
    # shellcheck disable=SC2086
    case " $args " in *" +qv_fault="*) ;; *) args="$args +qv_fault=adc_carry" ;; esac
    out=$("$sim" +image=sum16.mem $args 2>&1); rc=$?
    [ "$rc" -eq 1 ] || { echo "$out"; fail "$name: status $rc, not 1"; }
    for want in "$@"; do
        printf '%s\n' "$out" | grep -Fqx -- "$want" || { echo "$out"; fail "$name: no line: $want"; }
    done
    echo "$name: as worked out"
}
# The ADC's register write differs first: r21 = 0x00 + 0x00 + carry 1.
expect adc "+elf=sum16.elf" \
  "  instruction: PC $(printf '%04x' $((0x$adc / 2)))  1f57  adc r21, r23" \
  "  source:      $(line_of "$adc")" \
  "  rtl:         r21 = 00" "  model:       r21 = 01"
# Registers and SREG off: the sum's high byte is caught where it is stored.
expect store "+elf=sum16.elf +qv_off=regs,sreg" \
  "  instruction: PC $(printf '%04x' $((0x$st / 2)))  8350  st Z, r21" \
  "  source:      $(line_of "$st")" \
  "  rtl:         mem[$high] <total+0x1> = 00" "  model:       mem[$high] <total+0x1> = 01"
# The start-up code's copy loop comes from no C file of the program: its
# backward branch, sent forward by the branch fault, names no line rather
# than the nearest one of main.
copy=$("$objdump" -d sum16.elf | sed -n '/<__do_copy_data>:/,/^$/p' | awk '$4 == "brne" { sub(":", "", $1); print $1 }')
[ -n "$copy" ] || fail "no brne in __do_copy_data"
[ -z "$(line_of "$copy" | grep -v '^?')" ] || fail "avr-addr2line names a line for the copy loop"
expect crt0 "+elf=sum16.elf +qv_fault=branch_sign" \
  "  source:      (no line of the program covers PC $(printf '%04x' $((0x$copy / 2))))"
expect stabs "+elf=stabs.elf" \
  "  source:      (none: its debug information is stabs (avr-gcc's -g), which names no C line here: build with -gdwarf-4 as well)"
expect not_elf "+elf=sum16.mem" \
  "quorvik lockstep: FAIL sum16.mem: not an ELF file (the program as avr-gcc linked it names its source)"
