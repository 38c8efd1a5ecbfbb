#include "decoder/decode_table.h"

#include <cstring>
#include <mutex>

// The rows and the form numbers come from one list, so a row's form is its
// index in kPatterns.
#define QV_ROW(name, mask, value, f1, f2, syntax) {mask, value, kForm_##name, f1, f2, #name, syntax},
const Pattern kPatterns[] = {QV_DECODE_ROWS(QV_ROW)};
#undef QV_ROW

const int kPatternCount = sizeof kPatterns / sizeof kPatterns[0];
static_assert(sizeof kPatterns / sizeof kPatterns[0] == kInstructionForms);


namespace decode_detail {
DecodedOp table[65536];
FormId form[65536];
}

const Pattern* find_pattern(uint16_t w) {
    for (const Pattern& p : kPatterns)
        if ((w & p.mask) == p.value) return &p;
    return nullptr;
}

DecodedOp decode_opcode(uint16_t w) {
    if (const Pattern* p = find_pattern(w)) return {p->form, p->op1(w), p->op2(w)};
    return {kFormUnknown, -1, -1};
}

namespace {
// Each row writes just the words it matches: s walks every subset of the
// bits its mask leaves free.
template <typename Op1, typename Op2>
void fill_row(const Pattern& p, Op1 op1, Op2 op2) {
    const uint16_t free = static_cast<uint16_t>(~p.mask);
    uint16_t s = 0;
    do {
        const uint16_t w = static_cast<uint16_t>(p.value | s);
        decode_detail::table[w] = {p.form, op1(w), op2(w)};
        decode_detail::form[w] = p.form;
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
    for (DecodedOp& entry : decode_detail::table) entry = {kFormUnknown, -1, -1};
    std::memset(decode_detail::form, kFormUnknown, sizeof decode_detail::form);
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
