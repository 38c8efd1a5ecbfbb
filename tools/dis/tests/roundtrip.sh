#!/bin/sh
# Assembles SOURCE, lists the words with quorvik-dis, reassembles the
# listing and has roundtrip_check compare the two sets of words.
# usage: roundtrip.sh AVR_GCC AVR_OBJCOPY QUORVIK_DIS ROUNDTRIP_CHECK SOURCE MCU [--every-form]
set -eu
gcc=$1 objcopy=$2 dis=$3 check=$4 source=$5 mcu=$6
shift 6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One word per line, low byte in the low bits, as the core fetches it.
assemble() {
    "$gcc" -mmcu="$mcu" -nostartfiles -nostdlib -x assembler-with-cpp "$1" -o "$work/$2.elf"
    "$objcopy" -O binary "$work/$2.elf" "$work/$2.bin"
    od -An -v -tx2 --endian=little "$work/$2.bin" | tr -s ' ' '\n' | sed '/^$/d' > "$work/$2.mem"
}

assemble "$source" first
"$dis" "$work/first.mem" > "$work/listing"
# Address and word columns off; the notes are assembler comments already.
sed -E 's/^[0-9a-f]{4}  [0-9a-f]{4}  //' "$work/listing" > "$work/listing.S"
if ! assemble "$work/listing.S" second; then
    cat "$work/listing"
    exit 1
fi
if ! "$check" "$work/first.mem" "$work/second.mem" "$@"; then
    cat "$work/listing"
    exit 1
fi
