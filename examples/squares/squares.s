; Stores the squares 1, 4, 9, ... 64 at 0x0040 onward, then sleeps.
; Each square is made by repeated addition in a subroutine, so the trace
; shows calls, returns, a RAM stack and a store per result.
        ldi  r16, 0x3f
        out  0x3d, r16          ; SPL
        ldi  r16, 0x01
        out  0x3e, r16          ; SPH: the stack starts at 0x013f
        ldi  r26, 0x40
        ldi  r27, 0x00          ; X = 0x0040, where the results go
        ldi  r17, 1
loop:   rcall square
        st   X+, r18
        inc  r17
        cpi  r17, 9
        brne loop
        sleep
square: ldi  r18, 0
        mov  r19, r17
add:    add  r18, r17
        dec  r19
        brne add
        ret
