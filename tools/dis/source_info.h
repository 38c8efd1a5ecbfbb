// What a linked AVR ELF file built with -g says of the source: the C file
// and line each instruction came from (its DWARF line table, read through
// elfutils' libdw) and the data symbol that holds a RAM address ("sum8",
// "buf+0x3"). An ELF file without -g has no lines; one stripped of its
// symbols names no data: both answer empty, never wrongly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SourceInfo {
public:
    // Reads both from the ELF file's bytes; anything libdw cannot read
    // leaves that part empty.
    void load(const std::vector<uint8_t>& bytes);

    // "prog.c:21" for the instruction at word address pc (the file as the
    // compiler was given it), or empty when no line covers it.
    std::string line_of(uint32_t pc) const;
    // "sum8" or "buf+0x3" for the byte at a trace's RAM index (address &
    // 0x7ff), or empty when no data symbol holds it.
    std::string data_name_of(uint32_t ram_index) const;
    bool has_lines() const { return !rows_.empty(); }
    // Why an ELF file names no C line though it was built with -g, or
    // empty: avr-gcc's own -g writes stabs, which this does not read.
    const std::string& why_no_lines() const { return why_no_lines_; }

private:
    struct Row {
        uint32_t byte_address;
        uint32_t line;     // 0: the end of a sequence, which covers nothing
        uint32_t file;     // index into files_
    };
    struct Data {
        uint32_t address;  // in the data space
        uint32_t size;
        std::string name;
    };
    std::vector<Row> rows_;  // by address
    std::vector<std::string> files_;
    std::vector<Data> data_;  // by address
    std::string why_no_lines_;
};
