; CBI and SBI on the plain latch at I/O 0x03 and on the empty address 0.
; Under -exbi each copies the bit's old value into SREG.T, which BLD then
; shows; without it (cbi_sbi_plain runs this program so) T stays 0.
        ldi  r16, 0x04          ; e004
        out  0x03, r16          ; b903: latch = 0x04
        cbi  0x03, 2            ; 981a: old bit 1, latch 0x00
        in   r17, 0x03          ; b113
        sbi  0x03, 2            ; 9a1a: old bit 0, latch 0x04
        in   r18, 0x03          ; b123
        sbi  0x03, 2            ; 9a1a: old bit 1, latch unchanged
        bld  r19, 0             ; f930
        sbi  0x00, 5            ; 9a05: address 0 reads 0, old bit 0
        bld  r20, 7             ; f947
        sleep
