; Writing program memory through the data-space window: after 0x1d in the
; command register, the even byte goes to the latch and the odd byte
; writes the word. The word written is then executed where a NOP stood,
; read back through the window, and a write under the lock is dropped.
        ldi  r16, 0x1d          ; e10d
        out  0x33, r16          ; bf03: program memory unlocked
        ldi  r30, 0x10          ; e1e0
        ldi  r31, 0x40          ; e4f0: Z = 0x4010, word 8
        ldi  r17, 0x45          ; e415
        ldi  r18, 0xea          ; ee2a: 0xea45 is ldi r20, 0xa5
        st   Z+, r17            ; 9311: to the latch
        st   Z+, r18            ; 9321: word 8 = 0xea45
        nop                     ; 0000 in the image, ldi r20, 0xa5 when run
        ld   r21, -Z            ; 9152: 0x4011, the high byte of word 8
        ldi  r16, 0x00          ; e000
        out  0x33, r16          ; bf03: both locks set
        st   Z, r16             ; 8300: dropped
        ld   r22, Z             ; 8160: word 8 unchanged
        sleep
