// Spelling opcode words as assembler text, from the same decode rows the
// simulator runs them through.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct Disassembly {
    bool decoded = false;            // false: the word warns and runs as NOP
    std::string text;                // "ldi r16, 0x3f", ".word 0xffff"
    std::vector<std::string> notes;  // what the text alone would hide
};

// The word as the core decodes it at word address pc (relative targets are
// taken from pc).
Disassembly disassemble(uint16_t w, uint16_t pc);

// The low register of the pointer an ld/st with X+, -X, Y+, -Y, Z+ or -Z
// moves (26, 28, 30), or -1 for any other word. The trace prints no line
// for that move.
int pointer_update_low(uint16_t w);

// One of the twelve forms that load or store a pointer through itself
// with an update (ld r26, X+ and the like): the run ends there.
bool undefined_combination(uint16_t w);

// One line of a listing: address, word, text, and the notes after ';'.
std::string listing_line(uint16_t pc, uint16_t w);

// The word a relative jump or branch at pc with offset k lands on: the
// core's sequential and relative flow wraps at 4096 words.
constexpr uint16_t relative_target(uint16_t pc, int k) { return (pc + 1 + k) & 0x0FFF; }

// printf into a string, for the listing and the trace comparator alike.
std::string string_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
