/*
 * Builds a flash image indexed by byte address and then reads it back as 16-bit words. An ELF file
 * passes through bounds-checked header reads, has its segments copied to their load addresses and
 * gets its code ranges from sections or, failing that, segments; a raw binary is taken whole. The
 * scan for LDS/STS, the size check and the text output all go through the same word helpers, so
 * they agree on length and padding. Formatting does not check the size itself, so check_fits has
 * to be called before it.
 */
#include "tools/mkrom/rom_image.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr uint16_t kEmAvr = 83;
constexpr uint16_t kEtExec = 2;
constexpr uint32_t kPtLoad = 1;
constexpr uint32_t kPfX = 1;
constexpr uint32_t kShtProgbits = 1;
constexpr uint32_t kShfExecinstr = 4;
// The AVR linker scripts put RAM, EEPROM, fuses, lock bits and signature at
// these load addresses; below the first of them everything is flash.
constexpr uint32_t kFlashLimit = 0x800000;

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", v);
    return text;
}

// Holds a reference, so the file bytes must outlive it. Both readers check bounds before they
// index and assemble little-endian values.
struct Reader {
    const std::vector<uint8_t>& file;

    // The sum is done in 64 bits so that two large 32-bit header fields cannot wrap round to a
    // small value and pass the check.
    void need(uint64_t offset, uint64_t size, const char* what) const {
        if (offset + size > file.size())
            throw MkromError(std::string("truncated ELF file: the ") + what + " lies past its end");
    }
    uint16_t u16(uint64_t offset) const {
        need(offset, 2, "header");
        return static_cast<uint16_t>(file[offset] | file[offset + 1] << 8);
    }
    uint32_t u32(uint64_t offset) const {
        need(offset, 4, "header");
        // Each byte is widened before its shift, since a promoted int shifted by 24 could reach
        // the sign bit.
        return static_cast<uint32_t>(file[offset]) | static_cast<uint32_t>(file[offset + 1]) << 8 |
               static_cast<uint32_t>(file[offset + 2]) << 16 |
               static_cast<uint32_t>(file[offset + 3]) << 24;
    }
};

// The leading space and parentheses let the result be appended straight after the number; an
// unlisted machine adds nothing.
const char* machine_name(uint16_t machine) {
    switch (machine) {
    case 3: return " (x86)";
    case 8: return " (MIPS)";
    case 20: return " (PowerPC)";
    case 40: return " (ARM)";
    case 62: return " (x86-64)";
    case 183: return " (AArch64)";
    case 243: return " (RISC-V)";
    default: return "";
    }
}

// The upper bits choose the region: 0x810004 >> 16 is 0x81, the EEPROM.
const char* region_name(uint32_t address) {
    switch (address >> 16) {
    case 0x80: return "RAM";
    case 0x81: return "EEPROM";
    case 0x82: return "fuses";
    case 0x83: return "lock bits";
    case 0x84: return "signature";
    default: return "no program memory";
    }
}

struct Segment {
    uint32_t offset, paddr, filesz, flags;
};

// The image only grows, so segments may come in any order, and where two overlap the later one
// wins. A segment at 0x100 with 0x20 bytes makes the image at least 0x120 bytes long. The caller
// must already have checked that the segment's contents lie inside the file.
void place(RomImage& image, const std::vector<uint8_t>& file, const Segment& s) {
    const uint64_t end = uint64_t{s.paddr} + s.filesz;
    if (image.bytes.size() < end) image.bytes.resize(end, 0x00);
    std::copy_n(file.begin() + s.offset, s.filesz, image.bytes.begin() + s.paddr);
}

}  // namespace

bool looks_like_elf(const std::vector<uint8_t>& file) {
    return file.size() >= 4 && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' && file[3] == 'F';
}

RomImage read_elf_image(const std::vector<uint8_t>& file) {
    const Reader r{file};
    // Twenty bytes reach to the end of e_machine, which also covers the direct reads of file[4]
    // and file[5]. The full 52-byte header is asked for only once the file is known to be 32-bit.
    r.need(0, 20, "ELF header");
    // e_machine sits at the same offset in both classes, so a 64-bit file
    // of another architecture is named as such.
    const uint16_t machine = r.u16(18);
    // Must come before machine is used: it was read as little-endian, so a big-endian MIPS file
    // would show 0x0800, or 2048, instead of 8.
    if (file[5] != 1) throw MkromError("big-endian ELF file: an AVR program is little-endian");
    if (machine != kEmAvr)
        throw MkromError("ELF file for machine " + std::to_string(machine) + machine_name(machine) +
                         ", not for AVR (83)");
    if (file[4] != 1) throw MkromError("64-bit ELF file: an AVR program is a 32-bit ELF file");
    if (r.u16(16) != kEtExec)
        throw MkromError("ELF file is not a linked program (an object file?): link it with avr-gcc first");
    r.need(0, 52, "ELF header");

    const uint32_t phoff = r.u32(28), shoff = r.u32(32);
    const uint16_t phentsize = r.u16(42), phnum = r.u16(44);
    const uint16_t shentsize = r.u16(46), shnum = r.u16(48);

    RomImage image;
    std::vector<Segment> flash;
    for (uint32_t i = 0; i < phnum; ++i) {
        const uint64_t ph = uint64_t{phoff} + uint64_t{i} * phentsize;
        r.need(ph, 32, "program header table");
        if (r.u32(ph) != kPtLoad) continue;
        // The address at +12 is the physical one, where the bytes are stored; the virtual address
        // at +8 would put .data in RAM.
        const Segment s{r.u32(ph + 4), r.u32(ph + 12), r.u32(ph + 16), r.u32(ph + 24)};
        if (s.filesz == 0) continue;  // .bss and the like: nothing to store
        r.need(s.offset, s.filesz, "contents of a segment");
        if (s.paddr >= kFlashLimit) {
            image.notes.push_back("ignored " + std::to_string(s.filesz) + " bytes loaded at " +
                                  hex(s.paddr) + " (" + region_name(s.paddr) +
                                  "): not program memory");
            continue;
        }
        flash.push_back(s);
        place(image, file, s);
    }
    if (flash.empty()) throw MkromError("ELF file has nothing to load into program memory");

    // Code is what the sections say is executable; a file stripped of its
    // section headers falls back on the executable segments.
    bool have_sections = false;
    // A section table offset of 0 means there is no table, so the loop is skipped and the segment
    // fallback applies.
    for (uint32_t i = 0; i < shnum && shoff != 0; ++i) {
        const uint64_t sh = uint64_t{shoff} + uint64_t{i} * shentsize;
        r.need(sh, 40, "section header table");
        have_sections = true;
        const uint32_t type = r.u32(sh + 4), flags = r.u32(sh + 8);
        const uint32_t offset = r.u32(sh + 16), size = r.u32(sh + 20);
        if (type != kShtProgbits || !(flags & kShfExecinstr) || size == 0) continue;
        for (const Segment& s : flash)
            if (offset >= s.offset && uint64_t{offset} + size <= uint64_t{s.offset} + s.filesz) {
                // Sections are matched to segments by file offset and then moved to the load
                // address. With a segment at offset 0x74 loaded at 0, a section at offset 0x94 of
                // size 0x40 becomes the range 0x20 to 0x60.
                const uint32_t lma = s.paddr + (offset - s.offset);
                image.code.push_back({lma, lma + size});
            }
    }
    // Applies only when no section header was read; a table without executable sections leaves the
    // code list empty.
    if (!have_sections)
        for (const Segment& s : flash)
            if (s.flags & kPfX) image.code.push_back({s.paddr, s.paddr + s.filesz});
    return image;
}

RomImage read_raw_image(const std::vector<uint8_t>& file) {
    if (file.empty()) throw MkromError("empty input: nothing to convert");
    RomImage image;
    image.bytes = file;
    image.code.push_back({0, static_cast<uint32_t>(file.size())});
    return image;
}

// Rounds up, so 5 bytes make 3 words.
uint32_t image_words(const RomImage& image) {
    return static_cast<uint32_t>((image.bytes.size() + 1) / 2);
}

// A byte past the end reads as 0x00, which fills the high half of the last word when the length is
// odd.
uint16_t image_word(const RomImage& image, uint32_t index) {
    const size_t low = size_t{index} * 2;
    const uint8_t lo = low < image.bytes.size() ? image.bytes[low] : 0x00;
    const uint8_t hi = low + 1 < image.bytes.size() ? image.bytes[low + 1] : 0x00;
    return static_cast<uint16_t>(lo | hi << 8);
}

LdsStsUse find_lds_sts(const RomImage& image) {
    // Marking words first keeps overlapping ranges from counting a word twice. A range's start
    // rounds down and its end rounds up, so bytes 3 to 5 mark words 1 and 2.
    std::vector<bool> seen(image_words(image), false);
    for (const RomImage::Range& range : image.code)
        for (uint32_t w = range.begin / 2; w < (range.end + 1) / 2 && w < seen.size(); ++w)
            seen[w] = true;
    LdsStsUse use;
    for (uint32_t w = 0; w < seen.size(); ++w)
        if (seen[w] && (image_word(image, w) & 0xF000) == 0xA000) {
            // The scan runs upwards, so the first hit is the lowest address.
            if (use.count++ == 0) use.first_word = w;
        }
    return use;
}

void check_fits(const RomImage& image) {
    const uint32_t words = image_words(image);
    // 16384 bytes are exactly 8192 words and fit; one byte more rounds up to 8193 and is refused.
    if (words > kRomWords)
        throw MkromError("image needs " + std::to_string(words) + " words (" +
                         std::to_string(image.bytes.size()) + " bytes); program memory holds " +
                         std::to_string(kRomWords) + " words");
}

std::string format_rom(const RomImage& image) {
    const uint32_t words = image_words(image);
    std::string text;
    // Five characters per word: four hex digits and the newline.
    text.reserve(size_t{words} * 5);
    char line[8];
    for (uint32_t w = 0; w < words; ++w) {
        std::snprintf(line, sizeof line, "%04x\n", image_word(image, w));
        text += line;
    }
    return text;
}
