#!/bin/sh
# Writes program.lst: a jump to the last word of the 4096-word flow, where a
# NOP wraps PC back to 0x0000.
{
    echo 'cffe ; rjmp .-4          ; 0x000 to 0xfff'
    i=1
    while [ $i -lt 4095 ]; do echo 'ffff ; never fetched'; i=$((i + 1)); done
    echo '0000 ; nop                ; 0xfff, continues at 0x000'
} > "$(dirname "$0")/program.lst"
