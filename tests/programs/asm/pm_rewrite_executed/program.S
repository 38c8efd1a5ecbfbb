; A word of program memory that has already run is rewritten through the
; data-space window and then runs again: the second pass must execute the
; new word, not what the first pass saw.
        ldi  r16, 0x1d          ; program memory unlocked by the next line
        out  0x33, r16
        ldi  r30, 0x0e
        ldi  r31, 0x40          ; Z = 0x400e, the low byte of word 7
        ldi  r17, 0x42
        ldi  r18, 0xe2          ; 0xe242 is ldi r20, 0x22
        ldi  r19, 2             ; passes
again:  ldi  r20, 0x11          ; word 7: ldi r20, 0x22 on the second pass
        dec  r19
        breq done
        st   Z+, r17            ; to the latch
        st   Z, r18             ; word 7 = 0xe242
        rjmp again
done:   sleep
