; The one-word LDS and STS as this core decodes them: opcode bit 8 clear
; gives 0x40-0x7f, set gives 0x80-0xbf. The GNU assembler encodes the two
; halves the other way round, so the words are written out with .word.
        ldi  r16, 0x5a          ; e50a
        .word 0xa800            ; sts 0x40, r16
        .word 0xa900            ; sts 0x80, r16
        .word 0xae0f            ; sts 0x7f, r16
        ldi  r17, 0xc3          ; ec13
        .word 0xaf1f            ; sts 0xbf, r17
        .word 0xa020            ; lds r18, 0x40
        .word 0xa73f            ; lds r19, 0xbf
        .word 0xa14f            ; lds r20, 0x8f
        sleep
