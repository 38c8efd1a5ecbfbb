; Calls and pushes whose stack bytes land on registers of the I/O space or
; in the program-memory window, where a core that wrote both bytes of a
; call at once would go wrong: each byte must see what the one before it
; did. Compared with quorvik, which is the reference for every line.
        ldi  r16, 0x21
        out  0x3d, r16          ; SP 0x0021
        rcall 1f                ; 0x21 <- low byte (nothing there), 0x20 <- high byte (indirect low)
1:      ldi  r16, 0x20
        out  0x3d, r16          ; SP 0x0020
        ldi  r16, 0x01
        out  0x1e, r16          ; indirect high byte 0x01
        rcall 2f                ; 0x20 <- low byte, then 0x1f <- high byte through the port
2:      ldi  r16, 0x3e
        out  0x3d, r16          ; SP 0x003e
        rcall 3f                ; the low byte lands on SPH: the second goes where SP now points
3:      ldi  r16, 0x40
        out  0x3d, r16
        ldi  r16, 0x00
        out  0x3e, r16          ; SP 0x0040
        sec
        sez
        rcall 4f                ; 0x40 <- low byte (RAM line), 0x3f <- high byte: SREG cleared
4:      ldi  r16, 0x1d
        out  0x33, r16          ; program memory unlocked
        ldi  r16, 0x00
        out  0x3d, r16
        out  0x3e, r16          ; SP 0x0000
        rcall 5f                ; 0x10000 <- low byte (latch), 0xffff <- high byte: word 1023
5:      ldi  r30, 0xfe
        ldi  r31, 0x47
        ld   r17, Z+            ; word 1023 through the window
        ld   r18, Z
        ldi  r16, 0x3c
        out  0x3d, r16
        ldi  r16, 0x00
        out  0x3e, r16          ; SP 0x003c
        pop  r20                ; reads SPL after the increment: 0x3d
        ldi  r16, 0x55
        push r16                ; SP 0x003d -> 0x003c, stored at 0x3d: SPL <- 0x55
        in   r21, 0x3d
        in   r22, 0x3e
        ldi  r16, 0x21
        out  0x3d, r16          ; SP 0x0021
        ldi  r16, 0x66
        push r16                ; at 0x21: nothing there
        push r16                ; at 0x20: the indirect low byte
        in   r23, 0x1f
        ldi  r16, 0x00
        out  0x33, r16          ; both locks
        ldi  r16, 0x00
        out  0x3d, r16          ; SP 0x0000 under the lock
        rcall 6f                ; both bytes dropped by PM_LOCK
6:      ldi  r16, 0x30
        out  0x3d, r16
        ldi  r16, 0x02
        out  0x3e, r16          ; SP 0x0230, page 2 locked
        rcall 7f                ; both bytes dropped by the page-2 lock, both lines printed
7:      sleep
