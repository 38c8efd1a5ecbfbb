; Storing r31 through Z with pre-decrement is undefined; the store forms
; name the opcode word in the error.
        ldi  r31, 0x01          ; e0f1
        .word 0x93f2            ; st -Z, r31
        sleep                   ; never reached
