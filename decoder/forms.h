// The instruction forms, once: one decode row per form, in the order of
// the form numbers. Everything that needs one entry per form (the decode
// table, the run loop's jump targets, the disassembler's spelling, the
// tests' handler names) expands this list, so a new form is one row here
// and one handler template in its family's _ops.h.
#pragma once

#include <cstdint>

// X(name, mask, value, op1 field, op2 field, syntax): the words w with
// (w & mask) == value run op_<name>. Rows never overlap (a test checks
// every word), so their order changes no entry; it follows the groups of
// the opcode map. The syntax is how a listing spells the row, kept here so
// a new or changed row cannot leave the disassembler behind: "{1}" and
// "{2}" stand for op1 and op2, spelled as their field's kind of operand
// (register, constant, I/O or data address, bit, displacement, relative
// target); "{1:a|b|c}" picks the alternative op1 indexes, the last one for
// any larger value, and an alternative may hold placeholders of its own.
#define QV_DECODE_ROWS(X) \
    X(NOP, 0xFFFF, 0x0000, none, none, "nop") \
    X(IJMP, 0xFFFF, 0x9409, none, none, "ijmp") \
    X(RET, 0xFFFF, 0x9508, none, none, "ret") \
    X(ICALL, 0xFFFF, 0x9509, none, none, "icall") \
    X(RETI, 0xFFFF, 0x9518, none, none, "reti") \
    X(SLEEP, 0xFFFF, 0x9588, none, none, "sleep") \
    X(WDR, 0xFFFF, 0x95A8, none, none, "wdr") \
    X(CPC, 0xFC00, 0x0400, rd5, rr5, "cpc {1}, {2}") \
    X(SBC, 0xFC00, 0x0800, rd5, rr5, "sbc {1}, {2}") \
    X(ADD, 0xFC00, 0x0C00, rd5, rr5, "add {1}, {2}") \
    X(CPSE, 0xFC00, 0x1000, rd5, rr5, "cpse {1}, {2}") \
    X(CP, 0xFC00, 0x1400, rd5, rr5, "cp {1}, {2}") \
    X(SUB, 0xFC00, 0x1800, rd5, rr5, "sub {1}, {2}") \
    X(ADC, 0xFC00, 0x1C00, rd5, rr5, "adc {1}, {2}") \
    X(AND, 0xFC00, 0x2000, rd5, rr5, "and {1}, {2}") \
    X(EOR, 0xFC00, 0x2400, rd5, rr5, "eor {1}, {2}") \
    X(OR, 0xFC00, 0x2800, rd5, rr5, "or {1}, {2}") \
    X(MOV, 0xFC00, 0x2C00, rd5, rr5, "mov {1}, {2}") \
    X(LD_Z_postinc, 0xFE0F, 0x9001, rd5, none, "ld {1}, Z+") \
    X(LD_Z_predec, 0xFE0F, 0x9002, rd5, none, "ld {1}, -Z") \
    X(LD_Y_postinc, 0xFE0F, 0x9009, rd5, none, "ld {1}, Y+") \
    X(LD_Y_predec, 0xFE0F, 0x900A, rd5, none, "ld {1}, -Y") \
    X(LD_X, 0xFE0F, 0x900C, rd5, none, "ld {1}, X") \
    X(LD_X_postinc, 0xFE0F, 0x900D, rd5, none, "ld {1}, X+") \
    X(LD_X_predec, 0xFE0F, 0x900E, rd5, none, "ld {1}, -X") \
    X(POP, 0xFE0F, 0x900F, rd5, none, "pop {1}") \
    X(ST_Z_postinc, 0xFE0F, 0x9201, rd5, none, "st Z+, {1}") \
    X(ST_Z_predec, 0xFE0F, 0x9202, rd5, none, "st -Z, {1}") \
    X(ST_Y_postinc, 0xFE0F, 0x9209, rd5, none, "st Y+, {1}") \
    X(ST_Y_predec, 0xFE0F, 0x920A, rd5, none, "st -Y, {1}") \
    X(ST_X, 0xFE0F, 0x920C, rd5, none, "st X, {1}") \
    X(ST_X_postinc, 0xFE0F, 0x920D, rd5, none, "st X+, {1}") \
    X(ST_X_predec, 0xFE0F, 0x920E, rd5, none, "st -X, {1}") \
    X(PUSH, 0xFE0F, 0x920F, rd5, none, "push {1}") \
    X(COM, 0xFE0F, 0x9400, rd5, none, "com {1}") \
    X(NEG, 0xFE0F, 0x9401, rd5, none, "neg {1}") \
    X(SWAP, 0xFE0F, 0x9402, rd5, none, "swap {1}") \
    X(INC, 0xFE0F, 0x9403, rd5, none, "inc {1}") \
    X(ASR, 0xFE0F, 0x9405, rd5, none, "asr {1}") \
    X(LSR, 0xFE0F, 0x9406, rd5, none, "lsr {1}") \
    X(ROR, 0xFE0F, 0x9407, rd5, none, "ror {1}") \
    X(DEC, 0xFE0F, 0x940A, rd5, none, "dec {1}") \
    X(CPI, 0xF000, 0x3000, rd16, k8, "cpi {1}, {2}") \
    X(SBCI, 0xF000, 0x4000, rd16, k8, "sbci {1}, {2}") \
    X(SUBI, 0xF000, 0x5000, rd16, k8, "subi {1}, {2}") \
    X(ORI, 0xF000, 0x6000, rd16, k8, "ori {1}, {2}") \
    X(ANDI, 0xF000, 0x7000, rd16, k8, "andi {1}, {2}") \
    X(LDI, 0xF000, 0xE000, rd16, k8, "ldi {1}, {2}") \
    X(BLD, 0xFE08, 0xF800, rd5, b3, "bld {1}, {2}") \
    X(BST, 0xFE08, 0xFA00, rd5, b3, "bst {1}, {2}") \
    X(SBRC, 0xFE08, 0xFC00, rd5, b3, "sbrc {1}, {2}") \
    X(SBRS, 0xFE08, 0xFE00, rd5, b3, "sbrs {1}, {2}") \
    X(BRBS, 0xFC00, 0xF000, b3, k7, "br{1:cs|eq|mi|vs|lt|hs|ts|ie} {2}") \
    X(BRBC, 0xFC00, 0xF400, b3, k7, "br{1:cc|ne|pl|vc|ge|hc|tc|id} {2}") \
    X(LDD_Z, 0xF208, 0x8000, rd5, q5, "{2:ld {1}, Z|ldd {1}, Z+{2}}") \
    X(LDD_Y, 0xF208, 0x8008, rd5, q5, "{2:ld {1}, Y|ldd {1}, Y+{2}}") \
    X(STD_Z, 0xF208, 0x8200, rd5, q5, "{2:st Z, {1}|std Z+{2}, {1}}") \
    X(STD_Y, 0xF208, 0x8208, rd5, q5, "{2:st Y, {1}|std Y+{2}, {1}}") \
    X(BSET, 0xFF8F, 0x9408, s3, none, "se{1:c|z|n|v|s|h|t|i}") \
    X(BCLR, 0xFF8F, 0x9488, s3, none, "cl{1:c|z|n|v|s|h|t|i}") \
    X(CBI, 0xFF00, 0x9800, a5, b3, "cbi {1}, {2}") \
    X(SBIC, 0xFF00, 0x9900, a5, b3, "sbic {1}, {2}") \
    X(SBI, 0xFF00, 0x9A00, a5, b3, "sbi {1}, {2}") \
    X(SBIS, 0xFF00, 0x9B00, a5, b3, "sbis {1}, {2}") \
    X(IN, 0xF800, 0xB000, rd5, a6, "in {1}, {2}") \
    X(OUT, 0xF800, 0xB800, rd5, a6, "out {2}, {1}") \
    X(LDS, 0xF800, 0xA000, rd16, addr7, "lds {1}, {2}") \
    X(STS, 0xF800, 0xA800, rd16, addr7, "sts {2}, {1}") \
    X(RJMP, 0xF000, 0xC000, k12, none, "rjmp {1}") \
    X(RCALL, 0xF000, 0xD000, k12, none, "rcall {1}")

// A form's number is its row's index in the list; kFormUnknown stands
// for a word no row matches.
enum FormId : uint8_t {
#define QV_FORM_ID(name, ...) kForm_##name,
    QV_DECODE_ROWS(QV_FORM_ID)
#undef QV_FORM_ID
    kFormUnknown
};

constexpr int kInstructionForms = kFormUnknown;
static_assert(kInstructionForms == 70);
