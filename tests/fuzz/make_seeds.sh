#!/bin/sh
# make_seeds.sh RANDPROG
#
# Writes the seed corpus of both fuzz targets into tests/fuzz/corpus/: a
# few inputs made by hand for the paths a random start finds slowly (every
# kind of bad argument and image path, the word syntax, lost output), and
# generated programs that reach the whole instruction set. The corpus is
# kept in the repository; run this again only to change it.
set -eu
gen=$1
here=$(cd "$(dirname "$0")" && pwd)
run="$here/corpus/run"
load="$here/corpus/load"
rm -rf "$run" "$load"
mkdir -p "$run" "$load"

# Run-target inputs: byte 0 is the control byte (run_input.h), then the
# option words, each ended by a zero byte, then the image. Octal escapes
# keep this POSIX printf.
seed() { printf "$2" >"$run/$1"; }
seed empty ''
seed unknown_option '\001-x\000e00f'
seed empty_option '\001\000e00f'
seed image_directory '\002-f\000\001\000e00f'
seed image_empty_path '\002-f\000\002\000e00f'
seed image_missing '\002-f\000\003\000e00f'
seed loops_takes_option '\002-l\000-d\0009588'
seed loops_huge '\002-l\00099999999999999999999\0009588'
seed loops_negative '\002-l\000-2147483649\000e00f'
seed loops_trailing_junk '\002-l\000 +7x\000e00f\n9588'
seed loops_dangling '\001-l\000e00f'
seed every_option '\006-d\000-1\000-exbi\000-l\00050\000-d\000b702\n9468\n9a1a\n9588\n'
seed word_syntax '\001-d\0000x12 +5 -1\te00f\r\n0X3\r\n12345\n9588'
seed word_stops '\0009588 zz e00f'
seed undefined_load '\000e0a0\ne0b0\n91ad\n'
seed undefined_store '\000e0e0\n93f2\n'
seed lost_output '\100\000e00f\ne01f\n9588\n'
seed lost_output_late '\100\002e00f\ncffe\n'
seed closed_pipe '\300\001e00f\ncffe\n'
seed binary_words '\030\000\017\340\210\225'

for s in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24; do
    "$gen" fuzz "$s" "$run/generated_$s"
done

# Loader inputs: plain file contents.
printf '' >"$load/empty"
printf 'e00f\n9588\n' >"$load/two_words"
printf '0x12 +5 -1\te00f\r\n0X3\r\n12345 -0x1 +fff' >"$load/word_syntax"
printf 'e00f\nzz\n9588\n' >"$load/stops_at_field"
printf 'e00f\000e01f\n' >"$load/zero_byte"
printf '\177ELF\002\001\001\000' >"$load/binary"
awk 'BEGIN { for (i = 0; i < 8200; i++) printf "%x ", i % 16 }' >"$load/beyond_8192_words"
awk 'BEGIN { for (i = 0; i < 2048; i++) printf "%04x\r\n", i }' >"$load/window_4096"
for s in 3 7; do
    "$gen" image "$s" "$load/generated_$s" >/dev/null
done

# API-call inputs (fuzz_api.cpp): byte 2 gives a program of 3 words, in
# r16,0x03 / .word 0xffff / rjmp .-6 (a hook and a warning every three
# steps), then calls of four bytes: operation, machine, two arguments.
# Operations: 1 destroy, 3/4 load image/ELF, 5 step, 6 run (argument
# 0x40: with a callback, whose behaviour is the second), 7 batch, 8 reset,
# 13 set_io, 14/16 pokes, 19 hook, 20 warning handler, 21 save and
# restore, 22 clone, 23 reads, 24 status name. A behaviour b makes the
# call b % 25 on machine (own + b / 25) % 3.
api="$here/corpus/api"
rm -rf "$api"
mkdir -p "$api"
prog='\002\003\261\377\377\375\317'
aseed() { printf "$prog$2" >"$api/$1"; }
aseed hook_steps_own '\023\000\005\000\005\000\001\000\006\000\024\000\007\000\012\000'
aseed hook_destroys_own '\023\000\001\000\006\000\024\000'
aseed handler_runs_own '\024\000\006\000\006\000\036\000'
aseed callback_resets_own '\006\000\124\010'
aseed callback_destroys_own '\006\000\124\001'
aseed callback_steps_another '\023\001\067\000\006\000\124\036'
aseed hook_destroys_another '\023\000\032\000\006\000\012\000\005\001\001\000'
aseed calls_of_every_kind '\003\000\000\000\003\000\001\000\003\000\002\000\004\000\000\000\025\000\000\005\025\000\001\005\026\000\001\000\027\000\007\011\030\000\000\000\015\000\063\001\016\000\310\003\020\000\377\037\010\000\000\000'
