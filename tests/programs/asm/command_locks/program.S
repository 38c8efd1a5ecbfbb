; The command register and the write locks of the status byte, with the
; core id bit set by -1. 0x1d unlocks program memory and locks page 2,
; 0x2d the other way round; only the low six bits count; the status byte
; ignores writes.
        in   r16, 0x32          ; b702: 0x81 (program memory locked, core id)
        ldi  r17, 0x1d          ; e11d
        out  0x33, r17          ; bf13: status 0x41
        in   r18, 0x32          ; b722
        in   r19, 0x33          ; b733
        ldi  r30, 0x50          ; e5e0
        ldi  r31, 0x02          ; e0f2: Z = 0x0250, in page 2
        st   Z, r17             ; 8310: traced, but page 2 is locked
        ld   r20, Z             ; 8140: still 0
        ldi  r17, 0x2d          ; e21d
        out  0x33, r17          ; bf13: status 0x81
        st   Z, r17             ; 8310: lands
        ld   r21, Z             ; 8150
        in   r22, 0x32          ; b762
        ldi  r23, 0xdd          ; ed7d: 0xdd & 0x3f is 0x1d
        out  0x33, r23          ; bf73: status 0x41
        in   r24, 0x33          ; b783
        in   r25, 0x32          ; b792
        out  0x32, r23          ; bf72: no effect
        in   r16, 0x32          ; b702
        sleep
