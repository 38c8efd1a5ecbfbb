// A program as the simulator would run it, from a ROM image or from the
// linked ELF file the image is made of (through the converter's own
// loader, so both tools read an ELF exactly as quorvik-mkrom does).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/dis/source_info.h"
#include "tools/dis/symbols.h"

struct Program {
    std::vector<uint16_t> words;  // all of program memory; ffff beyond the image
    size_t count = 0;             // words the file held
    bool from_elf = false;
    SymbolTable symbols;          // empty unless from_elf
    SourceInfo source;            // lines and data symbols; empty unless from_elf
};

// Answers false, with the reason, for a file that cannot be read or an
// ELF file the converter refuses.
bool load_program(const std::string& path, Program& program, std::string& error);

// The listing of a program, as list_image gives it for an image; an ELF
// file's symbols label the words they start at, and with source its C
// lines head the words they cover ("; prog.c:21"), each where it changes.
void list_program(const Program& program, const std::string& path, std::FILE* out, bool source = false);
