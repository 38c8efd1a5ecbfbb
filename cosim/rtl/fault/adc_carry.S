; The program the fault-injected core is tested on. The first ADC runs with
; C clear, where dropping the carry-in changes nothing; the ADD before the
; second ADC sets C (0xff + 0x01), so that ADC, at word 8, is the first
; instruction whose result the fault changes: 0x05 + 0x00 + 1 = 0x06, not
; 0x05. Its register line is the trace's ninth event.
        ldi  r16, 0x10          ; 0  e100
        ldi  r17, 0x20          ; 1  e210
        adc  r16, r17           ; 2  1f01  C clear: 0x30 either way (event 3)
        ldi  r18, 0xff          ; 3  ef2f
        ldi  r19, 0x01          ; 4  e031
        add  r18, r19           ; 5  0f23  0x00, C set (event 6)
        ldi  r20, 0x05          ; 6  e045
        ldi  r21, 0x00          ; 7  e050
        adc  r20, r21           ; 8  1f45  0x06 (event 9)
        sleep                   ; 9  9588
