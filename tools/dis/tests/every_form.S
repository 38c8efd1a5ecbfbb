; Every instruction form of the reduced core, as the GNU assembler spells it
; for avrtiny, with registers and constants at their fields' edges. Only
; what the round trip reassembles matters; the program is never run.
start:
        nop
        ijmp
        ret
        icall
        reti
        sleep
        wdr

        cpc     r16, r31
        sbc     r31, r16
        add     r17, r30
        cpse    r20, r21
        cp      r22, r23
        sub     r24, r25
        adc     r26, r27
        and     r28, r29
        eor     r30, r31
        or      r16, r16
        mov     r31, r31

        ld      r16, Z+
        ld      r17, -Z
        ld      r18, Y+
        ld      r19, -Y
        ld      r20, X
        ld      r21, X+
        ld      r22, -X
        pop     r31
        st      Z+, r16
        st      -Z, r17
        st      Y+, r18
        st      -Y, r19
        st      X, r20
        st      X+, r21
        st      -X, r22
        push    r16
        com     r23
        neg     r24
        swap    r25
        inc     r26
        asr     r27
        lsr     r28
        ror     r29
        dec     r30

        cpi     r16, 0x00
        sbci    r17, 0xff
        subi    r18, 0x5a
        ori     r19, 0xa5
        andi    r20, 0x0f
        ldi     r31, 0xf0

        bld     r16, 0
        bst     r31, 7
        sbrc    r17, 3
        sbrs    r30, 4

back:
        brcs    back
        breq    .-128
        brmi    .+126
        brvs    .+0
        brlt    back
        brhs    fwd
        brts    fwd
        brie    fwd
        brcc    back
        brne    back
        brpl    fwd
        brvc    fwd
        brge    .-2
        brhc    .+2
        brtc    fwd
        brid    back
fwd:
        ld      r16, Z
        ld      r31, Y
        st      Z, r17
        st      Y, r30

        sec
        sez
        sen
        sev
        ses
        seh
        set
        sei
        clc
        clz
        cln
        clv
        cls
        clh
        clt
        cli

        cbi     0x00, 0
        sbic    0x1f, 7
        sbi     0x10, 3
        sbis    0x01, 6

        in      r16, 0x3f
        in      r31, 0x00
        out     0x3d, r17
        out     0x20, r30

        ; One-word LDS and STS: these come back with bit 8 flipped.
        lds     r16, 0x40
        lds     r31, 0xbf
        sts     0x7f, r17
        sts     0x80, r30

        rjmp    start
        rjmp    .+0
        rcall   fwd
        rcall   .-2
