; What the compiled programs never run, under -d so that every transfer
; of control shows: IJMP, NOP and WDR, RETI returning with I clear, the
; I/O skips, and the pre-decrement loads and stores through X, Y and Z.
        ldi  r16, 0x3f          ; e30f
        out  0x3d, r16          ; bf0d
        ldi  r16, 0x01          ; e001
        out  0x3e, r16          ; bf0e: SP = 0x013f
        ldi  r30, 0x08          ; e0e8
        ldi  r31, 0x00          ; e0f0
        ijmp                    ; 9409: to word 8
        sleep                   ; jumped over
        nop                     ; word 8
        wdr
        rcall sub               ; d002: returns to word 11
        rjmp  tests             ; c002: to word 14
        sleep                   ; never reached
sub:    reti                    ; 9518: like RET, and sets I
tests:  sbis 0x03, 0            ; 9b18, word 14: the latch is 0, no skip
        sbic 0x03, 0            ; 9918: skips
        ldi  r17, 0xee          ; skipped
        ldi  r26, 0x42          ; e4a2
        ldi  r27, 0x00          ; e0b0
        ld   r18, -X            ; 912e: from 0x0041
        ldi  r28, 0x50          ; e5c0
        ldi  r29, 0x00          ; e0d0
        ldi  r19, 0x99          ; e939
        st   -Y, r19            ; 933a: to 0x004f
        ldi  r28, 0x50          ; e5c0
        ld   r20, -Y            ; 914a: from 0x004f
        ldi  r30, 0x60          ; e6e0
        st   -Z, r20            ; 9342: to 0x005f
        sleep
