#include "tools/dis/source_info.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <gelf.h>
#include <libelf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace {
// The AVR toolchain places the data space at this offset in the ELF
// file's single address map.
constexpr uint64_t kDataBase = 0x800000;
constexpr uint64_t kDataEnd = 0x810000;
// RAM indexes wrap the data space at 2 KiB, as the trace's mem[...] does.
constexpr uint32_t kRamMask = 0x7ff;
constexpr uint32_t kRamStart = 0x40;

// The path relative to the directory the compiler ran in, when it lies
// there: what the engineer typed, and what an editor opens from there.
std::string relative_to(const char* file, const char* comp_dir) {
    if (!comp_dir || !*comp_dir) return file;
    const size_t n = std::strlen(comp_dir);
    if (std::strncmp(file, comp_dir, n) == 0 && file[n] == '/') return file + n + 1;
    return file;
}

std::string with_offset(const std::string& name, uint32_t offset) {
    if (offset == 0) return name;
    char text[16];
    std::snprintf(text, sizeof text, "+0x%x", offset);
    return name + text;
}
}  // namespace

void SourceInfo::load(const std::vector<uint8_t>& bytes) {
    rows_.clear();
    files_.clear();
    data_.clear();
    why_no_lines_.clear();
    if (elf_version(EV_CURRENT) == EV_NONE) return;
    // libelf may convert the image it is given in place: it gets a copy.
    std::vector<uint8_t> image(bytes);
    Elf* elf = elf_memory(reinterpret_cast<char*>(image.data()), image.size());
    if (!elf) return;
    if (elf_kind(elf) != ELF_K_ELF) {
        elf_end(elf);
        return;
    }

    // Data symbols: objects with a size, in the data space.
    size_t names = 0;
    bool stabs = false;
    elf_getshdrstrndx(elf, &names);
    for (Elf_Scn* scn = nullptr; (scn = elf_nextscn(elf, scn)) != nullptr;) {
        GElf_Shdr shdr;
        if (!gelf_getshdr(scn, &shdr)) continue;
        const char* section = elf_strptr(elf, names, shdr.sh_name);
        if (section && std::strcmp(section, ".stab") == 0 && shdr.sh_size > 0) stabs = true;
        if (shdr.sh_type != SHT_SYMTAB || shdr.sh_entsize == 0) continue;
        Elf_Data* data = elf_getdata(scn, nullptr);
        if (!data) continue;
        const size_t count = shdr.sh_size / shdr.sh_entsize;
        for (size_t i = 0; i < count; ++i) {
            GElf_Sym sym;
            if (!gelf_getsym(data, static_cast<int>(i), &sym)) continue;
            const char* name = elf_strptr(elf, shdr.sh_link, sym.st_name);
            if (!name || !*name || GELF_ST_TYPE(sym.st_info) != STT_OBJECT || sym.st_size == 0) continue;
            if (sym.st_value < kDataBase || sym.st_value >= kDataEnd) continue;
            data_.push_back({static_cast<uint32_t>(sym.st_value - kDataBase),
                             static_cast<uint32_t>(std::min<uint64_t>(sym.st_size, kDataEnd - sym.st_value)), name});
        }
    }
    std::sort(data_.begin(), data_.end(), [](const Data& a, const Data& b) {
        return a.address != b.address ? a.address < b.address : a.name < b.name;
    });

    // The line table of every compilation unit. The end of a sequence sorts
    // before a row that starts another sequence at the same address, so the
    // last row at or below an address is the one that covers it.
    Dwarf* dw = dwarf_begin_elf(elf, DWARF_C_READ, nullptr);
    if (dw) {
        std::map<std::string, uint32_t> file_index;
        struct Ordered {
            Row row;
            bool end;
            size_t order;
        };
        std::vector<Ordered> rows;
        Dwarf_Off offset = 0, next = 0;
        size_t header = 0;
        while (dwarf_nextcu(dw, offset, &next, &header, nullptr, nullptr, nullptr) == 0) {
            Dwarf_Die cu;
            Dwarf_Lines* lines = nullptr;
            size_t count = 0;
            if (dwarf_offdie(dw, offset + header, &cu) && dwarf_getsrclines(&cu, &lines, &count) == 0) {
                Dwarf_Attribute attr;
                const char* comp_dir = dwarf_formstring(dwarf_attr(&cu, DW_AT_comp_dir, &attr));
                for (size_t i = 0; i < count; ++i) {
                    Dwarf_Line* l = dwarf_onesrcline(lines, i);
                    Dwarf_Addr address = 0;
                    int line = 0;
                    bool end = false;
                    if (!l || dwarf_lineaddr(l, &address) != 0 || dwarf_lineno(l, &line) != 0 ||
                        dwarf_lineendsequence(l, &end) != 0 || address >= kDataBase)
                        continue;
                    const char* file = dwarf_linesrc(l, nullptr, nullptr);
                    uint32_t index = 0;
                    if (!end) {
                        if (!file || line <= 0) {
                            end = true;  // a row of no line ends what the one before covered
                        } else {
                            const auto [it, added] = file_index.try_emplace(relative_to(file, comp_dir),
                                                                            static_cast<uint32_t>(files_.size()));
                            if (added) files_.push_back(it->first);
                            index = it->second;
                        }
                    }
                    rows.push_back({{static_cast<uint32_t>(address), end ? 0u : static_cast<uint32_t>(line), index},
                                    end, rows.size()});
                }
            }
            offset = next;
        }
        std::sort(rows.begin(), rows.end(), [](const Ordered& a, const Ordered& b) {
            if (a.row.byte_address != b.row.byte_address) return a.row.byte_address < b.row.byte_address;
            if (a.end != b.end) return a.end;
            return a.order < b.order;
        });
        for (const Ordered& o : rows) rows_.push_back(o.row);
        dwarf_end(dw);
    }
    elf_end(elf);
    if (rows_.empty() && stabs)
        why_no_lines_ = "its debug information is stabs (avr-gcc's -g), which names no C line here: "
                        "build with -gdwarf-4 as well";
}

std::string SourceInfo::line_of(uint32_t pc) const {
    const uint32_t byte = pc * 2;
    auto it = std::upper_bound(rows_.begin(), rows_.end(), byte,
                               [](uint32_t b, const Row& r) { return b < r.byte_address; });
    if (it == rows_.begin()) return {};
    const Row& r = *std::prev(it);
    if (r.line == 0) return {};
    return files_[r.file] + ":" + std::to_string(r.line);
}

std::string SourceInfo::data_name_of(uint32_t ram_index) const {
    // An index below the I/O space's end is the top of RAM, 0x800 on.
    uint32_t address = ram_index & kRamMask;
    if (address < kRamStart) address += kRamMask + 1;
    for (const Data& d : data_)
        if (address >= d.address && address - d.address < d.size) return with_offset(d.name, address - d.address);
    return {};
}
