// Every opcode word is decoded once, before the first run, into a flat
// table; a step then costs one index and one indirect jump.
#pragma once

#include <cstdint>

#include "decoder/fields.h"
#include "decoder/forms.h"

// A word as the core runs it: its form and its operands (-1 when absent).
struct DecodedOp {
    FormId form;
    int32_t op1;
    int32_t op2;
};

// One row of the opcode map (see decoder/forms.h): the words w with
// (w & mask) == value.
struct Pattern {
    uint16_t mask, value;
    FormId form;
    Field op1, op2;
    const char* name;    // the form, as its handler is named
    const char* syntax;  // assembler syntax, see decoder/forms.h
};

extern const Pattern kPatterns[];
extern const int kPatternCount;

DecodedOp decode_opcode(uint16_t w);
void build_decode_table();
// Builds the table on first call; safe from any number of threads, and
// every call returns only once the table is complete.
void ensure_decode_table();
// The row a word decodes through, or nullptr for an undecodable word.
const Pattern* find_pattern(uint16_t w);

// The decoder's diagnostics name this module with a fixed line per site.
constexpr const char* kModule = "decoder";
constexpr int kLineUnknownOpcode = 59;

// Hidden: inside the shared library the run loop then reaches the tables
// directly instead of through the global offset table.
#define QV_INTERNAL __attribute__((visibility("hidden")))

// Written once, under ensure_decode_table's once-flag, and only read after.
namespace decode_detail {
QV_INTERNAL extern DecodedOp table[65536];
// Each word's form alone, what the run loop dispatches on: a dense 64 KiB
// beside the operands' table. Filled with the table.
QV_INTERNAL extern FormId form[65536];
}
