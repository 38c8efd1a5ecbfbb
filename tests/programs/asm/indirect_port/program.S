; The indirect data port: I/O 0x1e and 0x20 hold the RAM address, 0x1f
; reads and writes the byte there, SBI included, and a store to data
; address 0x001f reaches it too. Address 0x003f is RAM that data
; addresses cannot reach; the report's first row is compared with it.
        ldi  r16, 0x01          ; e001
        out  0x1e, r16          ; bb0e
        ldi  r17, 0x20          ; e210
        out  0x20, r17          ; bd10: address 0x0120
        ldi  r18, 0x77          ; e727
        out  0x1f, r18          ; bb2f
        sbi  0x1f, 3            ; 9afb: 0x77 becomes 0x7f
        in   r19, 0x1f          ; b33f
        ldi  r16, 0x00          ; e000
        out  0x1e, r16          ; bb0e
        ldi  r17, 0x3f          ; e31f
        out  0x20, r17          ; bd10: address 0x003f
        out  0x1f, r18          ; bb2f
        ldi  r26, 0x1f          ; e1af
        ldi  r27, 0x00          ; e0b0
        st   X, r19             ; 933c: data address 0x001f is the port
        sleep
