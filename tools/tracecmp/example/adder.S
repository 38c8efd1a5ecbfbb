; Adds 0x20 to 0xf0 twice, the second time with the carry of the first,
; and stores both sums at 0x0040 and 0x0041.
        ldi     r16, 0xf0
        ldi     r17, 0x20
        ldi     r26, 0x40       ; X = 0x0040
        ldi     r27, 0x00
        add     r16, r17        ; 0x10, carry out
        st      X+, r16
        adc     r16, r17        ; 0x10 + 0x20 + carry = 0x31
        st      X+, r16
        sleep
