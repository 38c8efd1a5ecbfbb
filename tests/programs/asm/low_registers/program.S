; Register numbers 0-15, which only the five-bit fields can name, reach
; r16-r31, and the trace shows them as encoded. The assembler refuses
; those names for this core, so such words are written out with .word.
        ldi  r21, 0x3c          ; e35c
        .word 0x2e55            ; mov r5, r21: r21 over itself, traced as "r 5"
        .word 0x9453            ; inc r5: r21 = 0x3d
        .word 0x0c05            ; add r0, r5: r16 = 0 + 0x3d
        ldi  r26, 0x40          ; e4a0
        ldi  r27, 0x00          ; e0b0
        .word 0x920d            ; st X+, r0: r16 to 0x0040
        .word 0x90ad            ; ld r10, X+: passes the pointer check; the
                                ; loaded byte goes to r26, then X+1 overwrites it
        .word 0x92ae            ; st -X, r10: X-1 first, then its own low byte
        .word 0x1255            ; cpse r5, r21: one register, always skips
        ldi  r16, 0xff          ; ef0f, skipped
        ldi  r31, 0xa5          ; eaf5
        .word 0x94f2            ; swap r15: r31 = 0x5a
        sleep
