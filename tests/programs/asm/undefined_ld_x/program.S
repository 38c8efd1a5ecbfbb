; Loading r26 through X with post-increment is undefined: the run ends
; before the load, with the error naming that combination.
        ldi  r26, 0x40          ; e4a0
        .word 0x91ad            ; ld r26, X+
        sleep                   ; never reached
