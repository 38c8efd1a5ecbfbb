; What avrtiny cannot spell but the reduced core still decodes: the
; displacement loads and stores past 0, and register numbers 0-15, which
; the core folds onto r16-r31. A classic core's assembler encodes them the
; same way.
        ldd     r16, Y+1
        ldd     r31, Z+31
        std     Y+31, r0
        std     Z+17, r15
        add     r0, r15
        mov     r5, r21
        ld      r3, X+
        st      -Y, r14
        push    r0
        pop     r15
        in      r1, 0x3f
        out     0x3e, r2
        sbrs    r7, 7
        bld     r8, 1
        inc     r9
