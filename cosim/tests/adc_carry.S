; The fault-injected core (QV_FAULT_ADC_CARRY) drops ADC's carry-in. The
; first ADC here runs with C clear, so both cores agree on it; the second
; runs with C set, and there they part: 0x05 + 0x00 + 1 is 0x06, the
; faulty core writes 0x05. That is retired instruction 5 (five retired
; before it), PC 0005, opcode 1f23. SREG after it is 0x00 either way.
        ldi r16, 0x80       ; 0000
        ldi r17, 0x80       ; 0001
        adc r16, r17        ; 0002  C in 0: r16 = 0x00, C out 1
        ldi r18, 0x05       ; 0003
        ldi r19, 0x00       ; 0004  LDI leaves C set
        adc r18, r19        ; 0005  C in 1: r18 = 0x06
        sleep               ; 0006
