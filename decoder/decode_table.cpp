#include "decoder/decode_table.h"

#include <cstring>
#include <mutex>

#include "decoder/handlers.h"
#include "diagnostics/report.h"
#include "machine/state.h"

#define ROW(mask, value, name, f1, f2, syntax) {mask, value, op_##name, f1, f2, #name, syntax}

// Rows never overlap (a test checks every word), so their order changes no
// entry; it follows the groups of the opcode map. The last column is how a
// listing spells the row, kept here so a new or changed row cannot leave the
// disassembler behind.
const Pattern kPatterns[] = {
    ROW(0xFFFF, 0x0000, NOP, none, none, "nop"),
    ROW(0xFFFF, 0x9409, IJMP, none, none, "ijmp"),
    ROW(0xFFFF, 0x9508, RET, none, none, "ret"),
    ROW(0xFFFF, 0x9509, ICALL, none, none, "icall"),
    ROW(0xFFFF, 0x9518, RETI, none, none, "reti"),
    ROW(0xFFFF, 0x9588, SLEEP, none, none, "sleep"),
    ROW(0xFFFF, 0x95A8, WDR, none, none, "wdr"),

    ROW(0xFC00, 0x0400, CPC, rd5, rr5, "cpc {1}, {2}"),
    ROW(0xFC00, 0x0800, SBC, rd5, rr5, "sbc {1}, {2}"),
    ROW(0xFC00, 0x0C00, ADD, rd5, rr5, "add {1}, {2}"),
    ROW(0xFC00, 0x1000, CPSE, rd5, rr5, "cpse {1}, {2}"),
    ROW(0xFC00, 0x1400, CP, rd5, rr5, "cp {1}, {2}"),
    ROW(0xFC00, 0x1800, SUB, rd5, rr5, "sub {1}, {2}"),
    ROW(0xFC00, 0x1C00, ADC, rd5, rr5, "adc {1}, {2}"),
    ROW(0xFC00, 0x2000, AND, rd5, rr5, "and {1}, {2}"),
    ROW(0xFC00, 0x2400, EOR, rd5, rr5, "eor {1}, {2}"),
    ROW(0xFC00, 0x2800, OR, rd5, rr5, "or {1}, {2}"),
    ROW(0xFC00, 0x2C00, MOV, rd5, rr5, "mov {1}, {2}"),

    ROW(0xFE0F, 0x9001, LD_Z_postinc, rd5, none, "ld {1}, Z+"),
    ROW(0xFE0F, 0x9002, LD_Z_predec, rd5, none, "ld {1}, -Z"),
    ROW(0xFE0F, 0x9009, LD_Y_postinc, rd5, none, "ld {1}, Y+"),
    ROW(0xFE0F, 0x900A, LD_Y_predec, rd5, none, "ld {1}, -Y"),
    ROW(0xFE0F, 0x900C, LD_X, rd5, none, "ld {1}, X"),
    ROW(0xFE0F, 0x900D, LD_X_postinc, rd5, none, "ld {1}, X+"),
    ROW(0xFE0F, 0x900E, LD_X_predec, rd5, none, "ld {1}, -X"),
    ROW(0xFE0F, 0x900F, POP, rd5, none, "pop {1}"),
    ROW(0xFE0F, 0x9201, ST_Z_postinc, rd5, none, "st Z+, {1}"),
    ROW(0xFE0F, 0x9202, ST_Z_predec, rd5, none, "st -Z, {1}"),
    ROW(0xFE0F, 0x9209, ST_Y_postinc, rd5, none, "st Y+, {1}"),
    ROW(0xFE0F, 0x920A, ST_Y_predec, rd5, none, "st -Y, {1}"),
    ROW(0xFE0F, 0x920C, ST_X, rd5, none, "st X, {1}"),
    ROW(0xFE0F, 0x920D, ST_X_postinc, rd5, none, "st X+, {1}"),
    ROW(0xFE0F, 0x920E, ST_X_predec, rd5, none, "st -X, {1}"),
    ROW(0xFE0F, 0x920F, PUSH, rd5, none, "push {1}"),
    ROW(0xFE0F, 0x9400, COM, rd5, none, "com {1}"),
    ROW(0xFE0F, 0x9401, NEG, rd5, none, "neg {1}"),
    ROW(0xFE0F, 0x9402, SWAP, rd5, none, "swap {1}"),
    ROW(0xFE0F, 0x9403, INC, rd5, none, "inc {1}"),
    ROW(0xFE0F, 0x9405, ASR, rd5, none, "asr {1}"),
    ROW(0xFE0F, 0x9406, LSR, rd5, none, "lsr {1}"),
    ROW(0xFE0F, 0x9407, ROR, rd5, none, "ror {1}"),
    ROW(0xFE0F, 0x940A, DEC, rd5, none, "dec {1}"),

    ROW(0xF000, 0x3000, CPI, rd16, k8, "cpi {1}, {2}"),
    ROW(0xF000, 0x4000, SBCI, rd16, k8, "sbci {1}, {2}"),
    ROW(0xF000, 0x5000, SUBI, rd16, k8, "subi {1}, {2}"),
    ROW(0xF000, 0x6000, ORI, rd16, k8, "ori {1}, {2}"),
    ROW(0xF000, 0x7000, ANDI, rd16, k8, "andi {1}, {2}"),
    ROW(0xF000, 0xE000, LDI, rd16, k8, "ldi {1}, {2}"),

    ROW(0xFE08, 0xF800, BLD, rd5, b3, "bld {1}, {2}"),
    ROW(0xFE08, 0xFA00, BST, rd5, b3, "bst {1}, {2}"),
    ROW(0xFE08, 0xFC00, SBRC, rd5, b3, "sbrc {1}, {2}"),
    ROW(0xFE08, 0xFE00, SBRS, rd5, b3, "sbrs {1}, {2}"),

    ROW(0xFC00, 0xF000, BRBS, b3, k7, "br{1:cs|eq|mi|vs|lt|hs|ts|ie} {2}"),
    ROW(0xFC00, 0xF400, BRBC, b3, k7, "br{1:cc|ne|pl|vc|ge|hc|tc|id} {2}"),

    ROW(0xF208, 0x8000, LDD_Z, rd5, q5, "{2:ld {1}, Z|ldd {1}, Z+{2}}"),
    ROW(0xF208, 0x8008, LDD_Y, rd5, q5, "{2:ld {1}, Y|ldd {1}, Y+{2}}"),
    ROW(0xF208, 0x8200, STD_Z, rd5, q5, "{2:st Z, {1}|std Z+{2}, {1}}"),
    ROW(0xF208, 0x8208, STD_Y, rd5, q5, "{2:st Y, {1}|std Y+{2}, {1}}"),

    ROW(0xFF8F, 0x9408, BSET, s3, none, "se{1:c|z|n|v|s|h|t|i}"),
    ROW(0xFF8F, 0x9488, BCLR, s3, none, "cl{1:c|z|n|v|s|h|t|i}"),

    ROW(0xFF00, 0x9800, CBI, a5, b3, "cbi {1}, {2}"),
    ROW(0xFF00, 0x9900, SBIC, a5, b3, "sbic {1}, {2}"),
    ROW(0xFF00, 0x9A00, SBI, a5, b3, "sbi {1}, {2}"),
    ROW(0xFF00, 0x9B00, SBIS, a5, b3, "sbis {1}, {2}"),

    ROW(0xF800, 0xB000, IN, rd5, a6, "in {1}, {2}"),
    ROW(0xF800, 0xB800, OUT, rd5, a6, "out {2}, {1}"),

    ROW(0xF800, 0xA000, LDS, rd16, addr7, "lds {1}, {2}"),
    ROW(0xF800, 0xA800, STS, rd16, addr7, "sts {2}, {1}"),

    ROW(0xF000, 0xC000, RJMP, k12, none, "rjmp {1}"),
    ROW(0xF000, 0xD000, RCALL, k12, none, "rcall {1}"),
};
#undef ROW

const int kPatternCount = sizeof kPatterns / sizeof kPatterns[0];
static_assert(sizeof kPatterns / sizeof kPatterns[0] == kInstructionForms);

namespace decode_detail {
DecodedOp table[65536];
uint8_t form[65536];
}

const Pattern* find_pattern(uint16_t w) {
    for (const Pattern& p : kPatterns)
        if ((w & p.mask) == p.value) return &p;
    return nullptr;
}

DecodedOp decode_opcode(uint16_t w) {
    if (const Pattern* p = find_pattern(w)) return {p->handler, p->op1(w), p->op2(w)};
    return {op_unknown, -1, -1};
}

namespace {
// Each row writes just the words it matches: s walks every subset of the
// bits its mask leaves free.
template <typename Op1, typename Op2>
void fill_row(const Pattern& p, Op1 op1, Op2 op2) {
    const uint16_t free = static_cast<uint16_t>(~p.mask);
    const auto row = static_cast<uint8_t>(&p - kPatterns);
    uint16_t s = 0;
    do {
        const uint16_t w = static_cast<uint16_t>(p.value | s);
        decode_detail::table[w] = {p.handler, op1(w), op2(w)};
        decode_detail::form[w] = row;
        s = static_cast<uint16_t>((s - free) & free);
    } while (s != 0);
}

// The rows' pairs of fields, each with a filler that computes them in its
// loop instead of calling them through the row's pointers.
using RowFiller = void (*)(const Pattern& p);
struct FieldPair {
    Field op1, op2;
    RowFiller fill;
};
#define PAIR(f1, f2) {f1, f2, [](const Pattern& p) { fill_row(p, f1, f2); }}
constexpr FieldPair kFieldPairs[] = {
    PAIR(none, none), PAIR(rd5, rr5), PAIR(rd5, none), PAIR(rd16, k8),    PAIR(rd5, b3),   PAIR(b3, k7),
    PAIR(rd5, q5),    PAIR(s3, none), PAIR(a5, b3),    PAIR(rd16, addr7), PAIR(rd5, a6),   PAIR(k12, none),
};
#undef PAIR
}  // namespace

// Every run pays for this before its first instruction, so rather than
// scanning the rows for each of the 65536 words, each row writes its own.
// Rows never overlap, so the table is entry for entry decode_opcode's.
void build_decode_table() {
    for (DecodedOp& entry : decode_detail::table) entry = {op_unknown, -1, -1};
    std::memset(decode_detail::form, kInstructionForms, sizeof decode_detail::form);
    for (const Pattern& p : kPatterns) {
        RowFiller fill = nullptr;
        for (const FieldPair& pair : kFieldPairs)
            if (pair.op1 == p.op1 && pair.op2 == p.op2) fill = pair.fill;
        if (fill)
            fill(p);
        else
            fill_row(p, p.op1, p.op2);  // a pair not listed: through the pointers
    }
}

void ensure_decode_table() {
    static std::once_flag built;
    std::call_once(built, build_decode_table);
}

void warn_unknown_opcode(uint16_t w) {
    report_warning(kModule, kLineUnknownOpcode, "Unknown opcode: 0x%04x\n", w);
}

void op_unknown(uint16_t, int32_t, int32_t) { advance_pc(1); }
