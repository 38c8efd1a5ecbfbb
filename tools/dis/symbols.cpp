/*
 * Turns the symbol table of an ELF image into a sorted list that answers which code symbol covers
 * a flash word address. Loading filters the entries, sorts them by byte address and drops repeats;
 * both lookups binary-search that order, so they find nothing until a load has filled it. They
 * double the word address they are given, because the list keeps the file's byte addresses.
 */
#include "tools/dis/symbols.h"

#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "loaders/rom_image.h"

namespace {
// Flash sits below this in the AVR toolchain's address map; RAM and the
// other spaces are placed above it.
constexpr uint64_t kFlashEnd = 0x800000;

// The section lookup comes last because it needs an index that can name a real section: undefined
// and reserved indexes, such as that of absolute symbols, are turned away before it. The section
// must hold instructions, so an untyped label passes only when it marks code.
bool code_symbol(const GElf_Sym& sym, const char* name, Elf* elf) {
    const int type = GELF_ST_TYPE(sym.st_info);
    if (type != STT_FUNC && type != STT_NOTYPE) return false;
    if (!name || !*name || name[0] == '.' || sym.st_shndx == SHN_UNDEF || sym.st_shndx >= SHN_LORESERVE)
        return false;
    if (sym.st_value >= kFlashEnd) return false;
    Elf_Scn* scn = elf_getscn(elf, sym.st_shndx);
    GElf_Shdr shdr;
    return scn && gelf_getshdr(scn, &shdr) && (shdr.sh_flags & SHF_EXECINSTR);
}
}  // namespace

bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    int cause = 0;
    switch (read_input_file(path, bytes, cause)) {
    case InputRead::ok: return true;
    case InputRead::too_large:
        error = path + ": more than " + std::to_string(kMaxInputBytes >> 20) + " MiB: no AVR program is that large";
        return false;
    case InputRead::cannot_open:
    case InputRead::read_error: error = path + ": " + std::strerror(cause); return false;
    }
    return false;
}

bool SymbolTable::load(const std::vector<uint8_t>& bytes, const std::string& path, std::string& error) {
    // Cleared before anything can fail, so a failed load leaves the table empty rather than stale.
    symbols_.clear();
    if (elf_version(EV_CURRENT) == EV_NONE) {
        error = "libelf: " + std::string(elf_errmsg(-1));
        return false;
    }
    // libelf may convert the image it is given in place: it gets a copy.
    std::vector<uint8_t> image(bytes);
    Elf* elf = elf_memory(reinterpret_cast<char*>(image.data()), image.size());
    bool ok = elf && elf_kind(elf) == ELF_K_ELF;
    if (!ok) error = path + ": not an ELF file (" + elf_errmsg(-1) + ")";
    for (Elf_Scn* scn = nullptr; ok && (scn = elf_nextscn(elf, scn)) != nullptr;) {
        GElf_Shdr shdr;
        // An entry size of zero would make the count below divide by zero.
        if (!gelf_getshdr(scn, &shdr) || shdr.sh_type != SHT_SYMTAB || shdr.sh_entsize == 0) continue;
        Elf_Data* data = elf_getdata(scn, nullptr);
        if (!data) continue;
        const size_t count = shdr.sh_size / shdr.sh_entsize;
        for (size_t i = 0; i < count; ++i) {
            GElf_Sym sym;
            if (!gelf_getsym(data, static_cast<int>(i), &sym)) continue;
            const char* name = elf_strptr(elf, shdr.sh_link, sym.st_name);
            if (!code_symbol(sym, name, elf)) continue;
            symbols_.push_back({static_cast<uint32_t>(sym.st_value), static_cast<uint32_t>(sym.st_size), name});
        }
    }
    // The list holds its own copies of the names by now; libelf's pointers end with this call.
    if (elf) elf_end(elf);
    // Functions before labels at one address, then by name, so a lookup
    // names the same symbol every time.
    std::sort(symbols_.begin(), symbols_.end(), [](const Symbol& a, const Symbol& b) {
        if (a.byte_address != b.byte_address) return a.byte_address < b.byte_address;
        if ((a.size > 0) != (b.size > 0)) return a.size > 0;
        return a.name < b.name;
    });
    symbols_.erase(std::unique(symbols_.begin(), symbols_.end(),
                               [](const Symbol& a, const Symbol& b) {
                                   return a.byte_address == b.byte_address && a.name == b.name;
                               }),
                   symbols_.end());
    return ok;
}

// With a symbol at byte 0x100 of size 0x20, word 0x8e is byte 0x11c and reads name+0x1c, while
// word 0x90 is byte 0x120, just past the end, and answers empty. A symbol of size 0 has no known
// end, so it covers everything up to the next symbol.
std::string SymbolTable::name_of(uint32_t pc) const {
    const uint32_t byte = pc * 2;
    auto it = std::upper_bound(symbols_.begin(), symbols_.end(), byte,
                               [](uint32_t b, const Symbol& s) { return b < s.byte_address; });
    if (it == symbols_.begin()) return {};
    // The nearest start at or below; the first name given at that address.
    const uint32_t start = std::prev(it)->byte_address;
    while (it != symbols_.begin() && std::prev(it)->byte_address == start) --it;
    const Symbol& s = *it;
    if (s.size > 0 && byte >= s.byte_address + s.size) return {};
    const uint32_t offset = byte - s.byte_address;
    if (offset == 0) return s.name;
    char text[16];
    std::snprintf(text, sizeof text, "+0x%x", offset);
    return s.name + text;
}

// The answer points into symbols_ and sits in a member that the next call reuses, so it holds only
// until the next call or load.
const std::vector<const SymbolTable::Symbol*>& SymbolTable::starting_at(uint32_t pc) const {
    found_.clear();
    const uint32_t byte = pc * 2;
    auto it = std::lower_bound(symbols_.begin(), symbols_.end(), byte,
                               [](const Symbol& s, uint32_t b) { return s.byte_address < b; });
    for (; it != symbols_.end() && it->byte_address == byte; ++it) found_.push_back(&*it);
    return found_.empty() ? none_ : found_;
}
