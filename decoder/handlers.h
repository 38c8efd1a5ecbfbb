// One handler per instruction form, all with the same signature.
#pragma once

#include <cstdint>

// Fixes one signature for the instruction handlers, so code that dispatches on a decoded word can
// call them all the same way. Loads, stores and logic have their bodies in qv_exec templates that
// take a context first, and these global functions are the CLI instances. A handler gets the
// opcode word and two operands already cut out of it, and ignores what its form does not use. A
// new form must be declared here and also listed in QV_FORMS, since nothing ties the two lists
// together.
#define QV_HANDLER(name) void op_##name(uint16_t w, int32_t op1, int32_t op2)

// arith.cpp
QV_HANDLER(ADD); QV_HANDLER(ADC); QV_HANDLER(SUB); QV_HANDLER(SUBI); QV_HANDLER(SBC);
QV_HANDLER(SBCI); QV_HANDLER(CP); QV_HANDLER(CPC); QV_HANDLER(CPI); QV_HANDLER(NEG);
QV_HANDLER(COM); QV_HANDLER(INC); QV_HANDLER(DEC);

// logic.cpp
QV_HANDLER(AND); QV_HANDLER(ANDI); QV_HANDLER(OR); QV_HANDLER(ORI); QV_HANDLER(EOR);
QV_HANDLER(ASR); QV_HANDLER(LSR); QV_HANDLER(ROR); QV_HANDLER(SWAP); QV_HANDLER(MOV);
QV_HANDLER(LDI);

// bit_branch.cpp
QV_HANDLER(BSET); QV_HANDLER(BCLR); QV_HANDLER(BST); QV_HANDLER(BLD); QV_HANDLER(BRBS);
QV_HANDLER(BRBC); QV_HANDLER(SBRC); QV_HANDLER(SBRS); QV_HANDLER(SBIC); QV_HANDLER(SBIS);
QV_HANDLER(CBI); QV_HANDLER(SBI); QV_HANDLER(CPSE);

// control.cpp
QV_HANDLER(RJMP); QV_HANDLER(RCALL); QV_HANDLER(IJMP); QV_HANDLER(ICALL); QV_HANDLER(RET);
QV_HANDLER(RETI); QV_HANDLER(NOP); QV_HANDLER(SLEEP); QV_HANDLER(WDR);

// load_store.cpp
QV_HANDLER(IN); QV_HANDLER(OUT); QV_HANDLER(LDS); QV_HANDLER(STS);
QV_HANDLER(LD_X); QV_HANDLER(LD_X_postinc); QV_HANDLER(LD_X_predec);
QV_HANDLER(LD_Y_postinc); QV_HANDLER(LD_Y_predec);
QV_HANDLER(LD_Z_postinc); QV_HANDLER(LD_Z_predec);
// No plain LD_Y or LD_Z is needed: with Y = 0x0100 and q = 0, LDD_Y reads 0x0100.
QV_HANDLER(LDD_Y); QV_HANDLER(LDD_Z);
QV_HANDLER(ST_X); QV_HANDLER(ST_X_postinc); QV_HANDLER(ST_X_predec);
QV_HANDLER(ST_Y_postinc); QV_HANDLER(ST_Y_predec);
QV_HANDLER(ST_Z_postinc); QV_HANDLER(ST_Z_predec);
QV_HANDLER(STD_Y); QV_HANDLER(STD_Z);
QV_HANDLER(PUSH); QV_HANDLER(POP);

#undef QV_HANDLER

// Every form above, for code that needs one entry per handler (the run
// loop's jump targets).
#define QV_FORMS(X)                                                                            \
    X(ADD) X(ADC) X(SUB) X(SUBI) X(SBC) X(SBCI) X(CP) X(CPC) X(CPI) X(NEG) X(COM) X(INC)     \
    X(DEC) X(AND) X(ANDI) X(OR) X(ORI) X(EOR) X(ASR) X(LSR) X(ROR) X(SWAP) X(MOV) X(LDI)     \
    X(BSET) X(BCLR) X(BST) X(BLD) X(BRBS) X(BRBC) X(SBRC) X(SBRS) X(SBIC) X(SBIS) X(CBI)     \
    X(SBI) X(CPSE) X(RJMP) X(RCALL) X(IJMP) X(ICALL) X(RET) X(RETI) X(NOP) X(SLEEP) X(WDR)   \
    X(IN) X(OUT) X(LDS) X(STS) X(LD_X) X(LD_X_postinc) X(LD_X_predec) X(LD_Y_postinc)        \
    X(LD_Y_predec) X(LD_Z_postinc) X(LD_Z_predec) X(LDD_Y) X(LDD_Z) X(ST_X) X(ST_X_postinc)  \
    X(ST_X_predec) X(ST_Y_postinc) X(ST_Y_predec) X(ST_Z_postinc) X(ST_Z_predec) X(STD_Y)    \
    X(STD_Z) X(PUSH) X(POP)
