#include "tools/mkrom/rom_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A minimal ELF32 file laid out by hand: header, program headers, the
// segment contents, and optionally one section header per segment.
struct Seg {
    uint32_t paddr, vaddr;
    std::vector<uint8_t> bytes;
    uint32_t memsz = 0;  // 0: the size of bytes
    bool exec = false;
};

void put16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
    f[at] = static_cast<uint8_t>(v);
    f[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    put16(f, at, static_cast<uint16_t>(v));
    put16(f, at + 2, static_cast<uint16_t>(v >> 16));
}

std::vector<uint8_t> make_elf(const std::vector<Seg>& segs, uint16_t machine = 83,
                              uint16_t type = 2, bool sections = true, uint8_t elf_class = 1) {
    const size_t phoff = 52, data_start = phoff + 32 * segs.size();
    size_t data_size = 0;
    for (const Seg& s : segs) data_size += s.bytes.size();
    const size_t shoff = data_start + data_size;
    const size_t shnum = sections ? segs.size() + 1 : 0;
    std::vector<uint8_t> f(shoff + 40 * shnum, 0);
    f[0] = 0x7F, f[1] = 'E', f[2] = 'L', f[3] = 'F';
    f[4] = elf_class, f[5] = 1, f[6] = 1;
    put16(f, 16, type);
    put16(f, 18, machine);
    put32(f, 20, 1);
    put32(f, 28, static_cast<uint32_t>(phoff));
    put32(f, 32, sections ? static_cast<uint32_t>(shoff) : 0);
    put16(f, 40, 52);
    put16(f, 42, 32);
    put16(f, 44, static_cast<uint16_t>(segs.size()));
    put16(f, 46, 40);
    put16(f, 48, static_cast<uint16_t>(shnum));
    size_t offset = data_start;
    for (size_t i = 0; i < segs.size(); ++i) {
        const Seg& s = segs[i];
        const size_t ph = phoff + 32 * i;
        const uint32_t size = static_cast<uint32_t>(s.bytes.size());
        put32(f, ph, 1);  // PT_LOAD
        put32(f, ph + 4, static_cast<uint32_t>(offset));
        put32(f, ph + 8, s.vaddr);
        put32(f, ph + 12, s.paddr);
        put32(f, ph + 16, size);
        put32(f, ph + 20, s.memsz ? s.memsz : size);
        put32(f, ph + 24, s.exec ? 5 : 6);
        std::copy(s.bytes.begin(), s.bytes.end(), f.begin() + static_cast<long>(offset));
        if (sections && size) {
            const size_t sh = shoff + 40 * (i + 1);
            put32(f, sh + 4, 1);                  // SHT_PROGBITS
            put32(f, sh + 8, s.exec ? 6 : 2);     // ALLOC, plus EXECINSTR for code
            put32(f, sh + 12, s.vaddr);
            put32(f, sh + 16, static_cast<uint32_t>(offset));
            put32(f, sh + 20, size);
        }
        offset += size;
    }
    return f;
}

// ldi r16, 1 ; sleep ; then three bytes of constants and one of .data, as
// avr-gcc lays out an attiny40 program: .rodata seen at 0x4000 + its flash
// address, .data in RAM from 0x40 with its initialiser after .rodata.
const std::vector<Seg> kProgram = {
    {0x0000, 0x0000, {0x01, 0xE0, 0x88, 0x95}, 0, true},
    {0x0004, 0x4004, {0x11, 0x22, 0x33}},
    {0x0007, 0x800040, {0x44}},
    {0x0008, 0x800041, {}, 16},  // .bss: nothing in the file
};

TEST(Mkrom, SegmentsLandAtTheirLoadAddresses) {
    const RomImage image = read_elf_image(make_elf(kProgram));
    EXPECT_EQ(format_rom(image), "e001\n9588\n2211\n4433\n");
    EXPECT_TRUE(image.notes.empty());
}

TEST(Mkrom, GapsAndAnOddEndAreZero) {
    const RomImage image = read_elf_image(make_elf({
        {0x0000, 0x0000, {0x00, 0xC0}, 0, true},  // rjmp .+0
        {0x0006, 0x4006, {0xAB}},
    }));
    EXPECT_EQ(format_rom(image), "c000\n0000\n0000\n00ab\n");
}

TEST(Mkrom, SegmentsOutsideFlashAreLeftOutWithANote) {
    const RomImage image = read_elf_image(make_elf({
        {0x0000, 0x0000, {0x88, 0x95}, 0, true},
        {0x810000, 0x810000, {0x01, 0x02}},  // EEPROM contents
    }));
    EXPECT_EQ(format_rom(image), "9588\n");
    ASSERT_EQ(image.notes.size(), 1u);
    EXPECT_NE(image.notes[0].find("0x810000 (EEPROM)"), std::string::npos) << image.notes[0];
}

TEST(Mkrom, RawBinaryIsFlashFromZero) {
    const RomImage image = read_raw_image({0x0F, 0xE3, 0x88, 0x95, 0x01});
    EXPECT_EQ(format_rom(image), "e30f\n9588\n0001\n");
}

struct ElfError {
    const char* name;
    std::vector<uint8_t> file;
    const char* message;
};

std::vector<uint8_t> truncated() {
    std::vector<uint8_t> f = make_elf(kProgram, 83, 2, false);
    f.resize(f.size() - 2);  // cuts into the last segment's bytes
    return f;
}

const ElfError kElfErrors[] = {
    {"arm", make_elf(kProgram, 40), "machine 40 (ARM), not for AVR (83)"},
    {"x86_64", make_elf(kProgram, 62, 2, true, 2), "machine 62 (x86-64)"},
    {"avr_64_bit", make_elf(kProgram, 83, 2, true, 2), "64-bit ELF"},
    {"object_file", make_elf(kProgram, 83, 1), "not a linked program"},
    {"truncated", truncated(), "truncated ELF file"},
    {"nothing_in_flash", make_elf({{0x810000, 0x810000, {1}}}), "nothing to load"},
};

class MkromElfErrors : public testing::TestWithParam<ElfError> {};

TEST_P(MkromElfErrors, Refused) {
    try {
        read_elf_image(GetParam().file);
        FAIL() << "accepted";
    } catch (const MkromError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MkromElfErrors, testing::ValuesIn(kElfErrors),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(Mkrom, ImageOfExactly8192WordsFits) {
    RomImage image = read_raw_image(std::vector<uint8_t>(2 * kRomWords, 0x00));
    EXPECT_NO_THROW(check_fits(image));
    image.bytes.push_back(0x00);  // one byte more needs word 8192
    try {
        check_fits(image);
        FAIL() << "accepted";
    } catch (const MkromError& e) {
        EXPECT_NE(std::string(e.what()).find("needs 8193 words"), std::string::npos) << e.what();
    }
}

TEST(Mkrom, LdsStsCountedInCodeOnly) {
    // Code: ldi, lds (0xa100), sts (0xa900), sleep. Constants: a word that
    // looks like lds but is data.
    const RomImage image = read_elf_image(make_elf({
        {0x0000, 0x0000, {0x01, 0xE0, 0x00, 0xA1, 0x00, 0xA9, 0x88, 0x95}, 0, true},
        {0x0008, 0x4008, {0x34, 0xA2}},
    }));
    const LdsStsUse use = find_lds_sts(image);
    EXPECT_EQ(use.count, 2u);
    EXPECT_EQ(use.first_word, 1u);
}

TEST(Mkrom, LdsStsWithoutSectionsFallsBackOnExecutableSegments) {
    const RomImage image = read_elf_image(make_elf(
        {
            {0x0000, 0x0000, {0x88, 0x95, 0xFF, 0xAF}, 0, true},
            {0x0004, 0x4004, {0x00, 0xA0}},
        },
        83, 2, false));
    const LdsStsUse use = find_lds_sts(image);
    EXPECT_EQ(use.count, 1u);
    EXPECT_EQ(use.first_word, 1u);
}

TEST(Mkrom, LdsStsInARawBinaryCountsEveryWord) {
    const LdsStsUse use = find_lds_sts(read_raw_image({0x88, 0x95, 0x00, 0x95, 0x0F, 0xA0, 0x10, 0xAF}));
    EXPECT_EQ(use.count, 2u);
    EXPECT_EQ(use.first_word, 2u);
}

}  // namespace
