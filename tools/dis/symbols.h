// The symbol table of a linked AVR ELF file, to name the code at a word
// address ("qsort+0x1c"). Flash addresses in an ELF file count bytes; the
// trace and the listing count words, so every lookup takes a word address
// and every offset it gives is in bytes, as the toolchain's own listings
// give them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SymbolTable {
public:
    struct Symbol {
        uint32_t byte_address;
        uint32_t size;  // 0 when the symbol gives none (assembly labels)
        std::string name;
    };

    // Reads the code symbols of an ELF file from its bytes (read once: the
    // path may be a FIFO); answers false, with the reason naming path, for
    // bytes libelf cannot read as ELF.
    bool load(const std::vector<uint8_t>& bytes, const std::string& path, std::string& error);

    // "name" or "name+0x1c" for the code at word address pc, or empty when
    // no symbol covers it.
    std::string name_of(uint32_t pc) const;
    // The symbols that start at word address pc, or nullptr.
    const std::vector<const Symbol*>& starting_at(uint32_t pc) const;
    const std::vector<Symbol>& symbols() const { return symbols_; }

private:
    std::vector<Symbol> symbols_;  // by address, one name per address first
    std::vector<const Symbol*> none_;
    mutable std::vector<const Symbol*> found_;
};

// The bytes of a whole file, or false with the reason (also for a file of
// more than the converter's kMaxInputBytes, which keeps an endless input
// such as /dev/zero or a FIFO fed forever from filling memory).
bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
