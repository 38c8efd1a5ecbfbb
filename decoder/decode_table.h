// Every opcode word is decoded once, before the run, into a flat table; the
// run loop builds its copy of program memory from it, so a step costs one
// index and one indirect jump.
#pragma once

#include <cstdint>

#include "decoder/fields.h"

using Handler = void (*)(uint16_t w, int32_t op1, int32_t op2);

struct DecodedOp {
    Handler handler;
    int32_t op1;
    int32_t op2;
};

// One row of the opcode map: the words w with (w & mask) == value.
struct Pattern {
    uint16_t mask, value;
    Handler handler;
    Field op1, op2;
    const char* name;  // the form, as the handler is named
    // Assembler syntax of the form. "{1}" and "{2}" stand for op1 and op2,
    // spelled as their field's kind of operand (register, constant, I/O or
    // data address, bit, displacement, relative target); "{1:a|b|c}" picks
    // the alternative op1 indexes, the last one for any larger value, and an
    // alternative may hold placeholders of its own.
    const char* syntax;
};

extern const Pattern kPatterns[];
extern const int kPatternCount;

constexpr int kInstructionForms = 70;

DecodedOp decode_opcode(uint16_t w);
void build_decode_table();
// Builds the table on first call; safe from any number of threads, and
// every call returns only once the table is complete.
void ensure_decode_table();
// The row a word decodes through, or nullptr for an undecodable word.
const Pattern* find_pattern(uint16_t w);

void op_unknown(uint16_t w, int32_t op1, int32_t op2);

// The decoder's diagnostics name this module with a fixed line per site.
constexpr const char* kModule = "decoder";
constexpr int kLineUnknownOpcode = 59;

// Hidden: inside the shared library the run loop then reaches the tables
// directly instead of through the global offset table.
#define QV_INTERNAL __attribute__((visibility("hidden")))

namespace decode_detail {
QV_INTERNAL extern DecodedOp table[65536];
// Beside each entry, the row of kPatterns its word decodes through
// (kInstructionForms for an undecodable word): what the run loop
// dispatches on. Filled with the table.
QV_INTERNAL extern uint8_t form[65536];
}

// The warning belongs to the fetch: a word warns each time it is fetched.
void warn_unknown_opcode(uint16_t w);

inline const DecodedOp& lookup_opcode(uint16_t w) {
    const DecodedOp& op = decode_detail::table[w];
    if (op.handler == op_unknown) [[unlikely]]
        warn_unknown_opcode(w);
    return op;
}
