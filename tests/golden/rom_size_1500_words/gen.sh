#!/bin/sh
# Writes program.lst: 1500 words, so the program-memory window is 4096
# bytes and the constant at word 1400 (byte 2800 = 0xaf0) is reachable.
# Word 376 = 1400 - 1024 is what a 2048-byte window would show instead.
{
    echo 'e4fa ; ldi r31, 0x4a'
    echo 'efe0 ; ldi r30, 0xf0      ; Z = 0x4af0: window byte 0x0af0'
    echo '8100 ; ld r16, Z'
    echo '8111 ; ldd r17, Z+1'
    echo 'e4ba ; ldi r27, 0x4a'
    echo 'efa1 ; ldi r26, 0xf1      ; X = 0x4af1'
    echo '912c ; ld r18, X'
    echo '9588 ; sleep'
    i=8
    while [ $i -lt 1500 ]; do
        case $i in
        376) echo '1234 ; decoy at word 376' ;;
        1400) echo 'beef ; the constant at word 1400' ;;
        *) echo '0000 ; nop' ;;
        esac
        i=$((i + 1))
    done
} > "$(dirname "$0")/program.lst"
