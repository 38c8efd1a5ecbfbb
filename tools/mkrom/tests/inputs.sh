#!/bin/sh
# What quorvik-mkrom takes and what it refuses, on real toolchain output:
# an attiny40 program as ELF, Intel HEX and raw binary gives one image, the
# one avr-objcopy's raw binary holds (read here with od, not with mkrom);
# programs for other AVR cores and files that are no program are refused
# with status 1, a message that says what to do, and no image written.
#   inputs.sh QUORVIK_MKROM AVR_GCC   (AVR_GCC empty: exits 77, skipped)
mkrom=$1
avr_gcc=${2:-}
if [ -z "$avr_gcc" ]; then
    echo "avr-gcc not found: the converter's input cases were not run; run tools/setup.sh"
    exit 77
fi
objcopy=$(dirname "$avr_gcc")/avr-objcopy
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# refused NAME PATTERN ARGS...: status 1, stderr matching PATTERN, and no
# file at $tmp/NAME.mem afterwards.
refused() {
    name=$1 pattern=$2
    shift 2
    "$mkrom" -o "$tmp/$name.mem" "$@" >"$tmp/out" 2>"$tmp/err"
    rc=$?
    [ "$rc" -eq 1 ] || fail "$name: status $rc, expected 1"
    grep -Eq -- "$pattern" "$tmp/err" || fail "$name: stderr lacks /$pattern/: $(cat "$tmp/err")"
    [ -e "$tmp/$name.mem" ] && fail "$name: an image was written"
    [ -n "$(find "$tmp" -name '.*partial*')" ] && fail "$name: a temporary file was left behind"
}

"$mkrom" --help >"$tmp/out" 2>"$tmp/err"
rc=$?
[ "$rc" -eq 0 ] || fail "--help: status $rc"
grep -q '^usage: quorvik-mkrom ' "$tmp/out" || fail "--help: no usage on stdout"
[ -s "$tmp/err" ] && fail "--help: stderr: $(cat "$tmp/err")"

# Code, constants in flash, an initialised global (.data) and EEPROM
# contents, which the image leaves out.
cat >"$tmp/prog.c" <<'C'
#include <stdint.h>
const uint8_t table[] = {1, 2, 3, 5, 8};
uint8_t counter = 7;
uint8_t saved __attribute__((section(".eeprom"))) = 0x5a;
int main(void) {
    uint8_t s = counter;
    for (uint8_t i = 0; i < sizeof table; ++i) s += table[i];
    counter = s;
    __asm__ volatile("sleep");
    for (;;) {}
}
C
# attiny40 has no EEPROM of its own: its linker script would put .eeprom
# after .data; here it goes where the other devices' scripts put it.
"$avr_gcc" -mmcu=attiny40 -Os -Wl,--section-start=.eeprom=0x810000 -o "$tmp/prog.elf" "$tmp/prog.c" ||
    fail "avr-gcc attiny40"
"$objcopy" -O ihex "$tmp/prog.elf" "$tmp/prog.hex"
grep -q '^:020000040081' "$tmp/prog.hex" || fail "the fixture has no EEPROM record in its HEX file"
# The flash alone, both ways through the toolchain: ELF to raw binary, and
# ELF to HEX to raw binary.
"$objcopy" -O binary -R .eeprom "$tmp/prog.elf" "$tmp/prog.bin"
"$objcopy" -O ihex -R .eeprom "$tmp/prog.elf" "$tmp/flash.hex"
"$objcopy" -I ihex -O binary "$tmp/flash.hex" "$tmp/back.bin"
cmp -s "$tmp/prog.bin" "$tmp/back.bin" || fail "avr-objcopy: the HEX file's flash differs from the ELF's"
# The image without mkrom: little-endian words of the flash bytes, the last
# one padded with a zero byte.
cp "$tmp/prog.bin" "$tmp/padded.bin"
[ $(($(wc -c <"$tmp/padded.bin") % 2)) -eq 1 ] && printf '\000' >>"$tmp/padded.bin"
od -An -v -tx2 -w2 --endian=little "$tmp/padded.bin" | tr -d ' ' >"$tmp/want.mem"

for form in prog.elf prog.hex flash.hex prog.bin; do
    "$mkrom" -o "$tmp/$form.mem" "$tmp/$form" 2>"$tmp/$form.err" || fail "$form: status $?"
    cmp -s "$tmp/$form.mem" "$tmp/want.mem" || fail "$form: image differs from avr-objcopy's flash bytes"
done
for form in prog.elf prog.hex; do
    grep -q "warning: .*ignored 1 bytes loaded at 0x810000 (EEPROM)" "$tmp/$form.err" ||
        fail "$form: no note on the EEPROM byte: $(cat "$tmp/$form.err")"
done
cp "$tmp/prog.bin" "$tmp/prog.flash"
"$mkrom" --raw -o "$tmp/raw.mem" "$tmp/prog.flash" || fail "--raw: status $?"
cmp -s "$tmp/raw.mem" "$tmp/want.mem" || fail "--raw: image differs"

# Other AVR cores: e_flags name their architecture.
fix='build it with -mmcu=attiny40 or another reduced-core device'
for mcu_arch in atmega328p:avr5 attiny85:avr25 attiny13:avr25; do
    mcu=${mcu_arch%:*} arch=${mcu_arch#*:}
    "$avr_gcc" -mmcu="$mcu" -Os -o "$tmp/$mcu.elf" "$tmp/prog.c" || fail "avr-gcc $mcu"
    refused "$mcu" "^quorvik-mkrom: error: .*$mcu.elf: ELF file built for $arch .*not for the reduced core .*: $fix" \
        "$tmp/$mcu.elf"
    "$objcopy" -O ihex "$tmp/$mcu.elf" "$tmp/$mcu.hex"
done

# Files that are no program.
refused c_source 'prog.c: neither a linked ELF file nor an Intel HEX file but text \(C or assembly source\?\): compile' \
    "$tmp/prog.c"
: >"$tmp/empty.elf"
refused empty 'empty.elf: empty input' "$tmp/empty.elf"
head -c 100 "$tmp/prog.elf" >"$tmp/truncated.elf"
refused truncated 'truncated.elf: truncated ELF file' "$tmp/truncated.elf"
"$avr_gcc" -mmcu=attiny40 -c -o "$tmp/prog.o" "$tmp/prog.c"
refused object 'prog.o: ELF file is not a linked program' "$tmp/prog.o"
refused endless 'zero: more than 64 MiB: no AVR program is that large' --raw /dev/zero
cp "$tmp/prog.elf" "$tmp/elf.bin"
refused elf_named_bin 'elf.bin: an ELF file named .bin' "$tmp/elf.bin"

# Intel HEX: a checksum digit changed on line 2, a record cut short on line
# 3, the end-of-file record missing.
# (avr-objcopy ends its lines with CR LF.)
awk 'NR == 2 { sub(/\r$/, ""); d = substr($0, length($0)); $0 = substr($0, 1, length($0) - 1) (d == "0" ? "1" : "0") } 1' \
    "$tmp/prog.hex" >"$tmp/sum.hex"
refused checksum 'sum.hex: line 2: checksum 0x.. is wrong' "$tmp/sum.hex"
sed '3s/......$//' "$tmp/prog.hex" >"$tmp/cut.hex"
refused cut_record 'cut.hex: line 3: ' "$tmp/cut.hex"
sed '$d' "$tmp/prog.hex" >"$tmp/noeof.hex"
refused no_eof 'noeof.hex: no end-of-file record' "$tmp/noeof.hex"

[ "$failures" -eq 0 ] && echo "ok"
exit $((failures != 0))
