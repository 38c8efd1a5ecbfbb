#!/bin/sh
# Writes program.lst: 1025 words. Data address 0x4800 is window byte 0x800,
# which a 2048-byte window folds onto word 0 and a 4096-byte one reaches
# as word 1024.
{
    echo 'e4f8 ; ldi r31, 0x48'
    echo 'e0e0 ; ldi r30, 0x00      ; Z = 0x4800'
    echo '8100 ; ld r16, Z'
    echo '9588 ; sleep'
    i=4
    while [ $i -lt 1024 ]; do echo '0000 ; nop'; i=$((i + 1)); done
    if [ 1025 -gt 1024 ]; then echo 'a55a ; word 1024'; fi
} > "$(dirname "$0")/program.lst"
