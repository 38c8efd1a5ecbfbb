/*
 * Checks how program files become ROM text, starting from ELF files, raw binaries, Intel HEX
 * records and inputs whose format has to be chosen first. make_elf and record build well-formed
 * input in memory, and truncated and patched damage it, so the tests need no toolchain and no
 * files on disk. Accepted images are compared through format_rom, which gives one four-digit word
 * per line, and refusals are caught as MkromError and matched on part of their message. kProgram
 * is the sample that many of the ELF cases share.
 */
#include "loaders/rom_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A minimal ELF32 file laid out by hand: header, program headers, the
// segment contents, and optionally one section header per segment.
struct Seg {
    // paddr is where the bytes are stored for loading and vaddr is where the running program sees
    // them. The two differ for constants and for .data.
    uint32_t paddr, vaddr;
    std::vector<uint8_t> bytes;
    uint32_t memsz = 0;  // 0: the size of bytes
    // Sets the execute permission in the program header and, when section headers are written, the
    // code flag there too.
    bool exec = false;
};

// Low byte first, to agree with the little-endian mark that make_elf puts in f[5]. The two bytes
// must already exist, since nothing here grows the vector.
void put16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
    f[at] = static_cast<uint8_t>(v);
    f[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Low half first, so 0x00800040 is stored as 40 00 80 00.
void put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    put16(f, at, static_cast<uint16_t>(v));
    put16(f, at + 2, static_cast<uint16_t>(v >> 16));
}

constexpr uint32_t kAvrtiny = 100;  // e_flags of avr-gcc -mmcu=attiny40 (avr-readelf -h: "avr:100")

// The defaults describe a linked 32-bit AVR program, so an error case changes just the argument it
// is about. The layout stays that of ELF32 throughout: elf_class 2 alters only the identification
// byte.
std::vector<uint8_t> make_elf(const std::vector<Seg>& segs, uint16_t machine = 83,
                              uint16_t type = 2, bool sections = true, uint8_t elf_class = 1,
                              uint32_t flags = kAvrtiny) {
    // An ELF32 header takes 52 bytes and a program header 32. For kProgram's four segments the
    // contents start at 52 + 128 = 180, take 4 + 3 + 1 + 0 = 8 bytes, and the section headers
    // follow at 188.
    const size_t phoff = 52, data_start = phoff + 32 * segs.size();
    size_t data_size = 0;
    for (const Seg& s : segs) data_size += s.bytes.size();
    const size_t shoff = data_start + data_size;
    // One more than the segments, because ELF reserves section header 0 as a null entry. It stays
    // all zero here.
    const size_t shnum = sections ? segs.size() + 1 : 0;
    // Allocated at full size before anything is written, because put16, put32 and the copy below
    // only overwrite bytes.
    std::vector<uint8_t> f(shoff + 40 * shnum, 0);
    f[0] = 0x7F, f[1] = 'E', f[2] = 'L', f[3] = 'F';
    f[4] = elf_class, f[5] = 1, f[6] = 1;
    // The offsets from here on are those of the ELF32 header fields, such as 28 and 32 for where
    // the two tables start. patched takes the same offsets.
    put16(f, 16, type);
    put16(f, 18, machine);
    put32(f, 20, 1);
    put32(f, 28, static_cast<uint32_t>(phoff));
    put32(f, 32, sections ? static_cast<uint32_t>(shoff) : 0);
    put32(f, 36, flags);
    // The size of this header, followed by the entry size and entry count of the program header
    // table and then of the section header table.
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
        // Permission bits: 5 is read plus execute, 6 is read plus write.
        put32(f, ph + 24, s.exec ? 5 : 6);
        std::copy(s.bytes.begin(), s.bytes.end(), f.begin() + static_cast<long>(offset));
        // A segment without bytes gets no section of its own. Its slot stays zero, which reads as
        // a null section, and shnum still counts it.
        if (sections && size) {
            const size_t sh = shoff + 40 * (i + 1);
            put32(f, sh + 4, 1);                  // SHT_PROGBITS
            put32(f, sh + 8, s.exec ? 6 : 2);     // ALLOC, plus EXECINSTR for code
            put32(f, sh + 12, s.vaddr);
            put32(f, sh + 16, static_cast<uint32_t>(offset));
            put32(f, sh + 20, size);
        }
        // Contents are packed without padding and advance by their size in the file, so .bss takes
        // no room.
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

// Bytes pair up low first, even across segment borders: 01 E0 prints as e001, and the last
// constant 33 shares a word with the .data byte 44 as 4433. The .bss segment must add neither
// words nor a note.
TEST(Mkrom, SegmentsLandAtTheirLoadAddresses) {
    const RomImage image = read_elf_image(make_elf(kProgram));
    EXPECT_EQ(format_rom(image), "e001\n9588\n2211\n4433\n");
    EXPECT_TRUE(image.notes.empty());
}

// Code ends at byte 2 and the constant sits at byte 6, so words 1 and 2 are filled with zeros. The
// lone AB becomes the low half of the last word.
TEST(Mkrom, GapsAndAnOddEndAreZero) {
    const RomImage image = read_elf_image(make_elf({
        {0x0000, 0x0000, {0x00, 0xC0}, 0, true},  // rjmp .+0
        {0x0006, 0x4006, {0xAB}},
    }));
    EXPECT_EQ(format_rom(image), "c000\n0000\n0000\n00ab\n");
}

// The image must end after its single code word. The two EEPROM bytes show up only in the note,
// not as a huge gap of zeros up to 0x810000.
TEST(Mkrom, SegmentsOutsideFlashAreLeftOutWithANote) {
    const RomImage image = read_elf_image(make_elf({
        {0x0000, 0x0000, {0x88, 0x95}, 0, true},
        {0x810000, 0x810000, {0x01, 0x02}},  // EEPROM contents
    }));
    EXPECT_EQ(format_rom(image), "9588\n");
    ASSERT_EQ(image.notes.size(), 1u);
    EXPECT_NE(image.notes[0].find("0x810000 (EEPROM)"), std::string::npos) << image.notes[0];
}

// Five bytes make three words, the last one completed with a zero high byte.
TEST(Mkrom, RawBinaryIsFlashFromZero) {
    const RomImage image = read_raw_image({0x0F, 0xE3, 0x88, 0x95, 0x01});
    EXPECT_EQ(format_rom(image), "e30f\n9588\n0001\n");
}

struct ElfError {
    const char* name;
    std::vector<uint8_t> file;
    const char* message;
};
// GoogleTest finds this by its name and prints a failing case as its label; without it the struct
// would be shown as raw bytes.
void PrintTo(const ElfError& e, std::ostream* os) { *os << e.name; }

// Differs from a valid program in e_flags alone, so a refusal can only come from the architecture
// check.
std::vector<uint8_t> for_arch(uint32_t flags) { return make_elf(kProgram, 83, 2, true, 1, flags); }

std::vector<uint8_t> truncated() {
    // Built without section headers so that the segment contents end the file. Cutting two bytes
    // then removes the .data byte 44 and the constant 33; with a section table at the end, the cut
    // would only shorten that table.
    std::vector<uint8_t> f = make_elf(kProgram, 83, 2, false);
    f.resize(f.size() - 2);  // cuts into the last segment's bytes
    return f;
}

// kProgram with the header field at `at` overwritten: a 16-bit field from
// offset 40 on, a 32-bit one below.
std::vector<uint8_t> patched(size_t at, uint32_t value) {
    std::vector<uint8_t> f = make_elf(kProgram);
    // The fields from 40 on are 16 bits wide and lie side by side. A 32-bit write at 42, the
    // program header entry size, would also wipe out the count at 44.
    if (at >= 40)
        put16(f, at, static_cast<uint16_t>(value));
    else
        put32(f, at, value);
    return f;
}

// kProgram has to be defined above this table, since objects at namespace scope are initialised in
// the order they are defined within a file. Some entries also fix which check speaks first: x86_64
// is both foreign and 64-bit, and the message must name the machine. The last entry sets 0x80
// beside architecture 100 and must get past the architecture check, to fail only for having
// nothing in flash.
const ElfError kElfErrors[] = {
    {"arm", make_elf(kProgram, 40), "machine 40 (ARM), not for AVR (83)"},
    {"x86_64", make_elf(kProgram, 62, 2, true, 2), "machine 62 (x86-64)"},
    {"avr_64_bit", make_elf(kProgram, 83, 2, true, 2), "64-bit ELF"},
    {"object_file", make_elf(kProgram, 83, 1), "not a linked program"},
    {"truncated", truncated(), "truncated ELF file: it ends inside the contents of a segment"},
    {"program_headers_out_of_the_file", patched(28, 0xFFFF0000),
     "truncated ELF file: it ends inside the program header table"},
    {"program_header_size_wrong", patched(42, 31), "damaged ELF file: program header entries of 31 bytes, not 32"},
    {"section_header_size_wrong", patched(46, 39), "damaged ELF file: section header entries of 39 bytes, not 40"},
    {"section_headers_out_of_the_file", patched(32, 0xFFFF0000),
     "truncated ELF file: it ends inside the section header table"},
    {"nothing_in_flash", make_elf({{0x810000, 0x810000, {1}}}), "nothing to load"},
    // Flags as avr-gcc sets them for atmega328p (5), attiny85 and attiny13
    // (25), an xmega (107); 0 is what no device gives.
    {"avr5", for_arch(5), "built for avr5 (e_flags architecture 5), not for the reduced core "
                          "(avrtiny, 100): build it with -mmcu=attiny40 or another reduced-core device"},
    {"avr25", for_arch(25), "built for avr25"},
    {"xmega7", for_arch(107), "built for xmega7"},
    {"no_architecture", for_arch(0), "built for an unknown AVR architecture (e_flags architecture 0)"},
    {"avrtiny_with_link_relax_bit_still_needs_flash", make_elf({{0x810000, 0x810000, {1}}}, 83, 2, true, 1, 0x80 | kAvrtiny),
     "nothing to load"},
};

class MkromElfErrors : public testing::TestWithParam<ElfError> {};

TEST_P(MkromElfErrors, Refused) {
    try {
        // Only an MkromError counts as a refusal. Returning normally reaches FAIL, and an
        // exception of another type is not caught here, so it fails the test as well.
        read_elf_image(GetParam().file);
        FAIL() << "accepted";
    } catch (const MkromError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

// The case names become part of the test names, so they must be unique and keep to letters, digits
// and underscores. The same holds for the other tables here.
INSTANTIATE_TEST_SUITE_P(Cases, MkromElfErrors, testing::ValuesIn(kElfErrors),
                         [](const auto& i) { return std::string(i.param.name); });

// Two bytes per word make 16384 bytes for a full image. With one more, the size has to round up to
// 8193 words and not down to 8192.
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
    // Words 1 and 2 are the lds and the sts. The constant 0xa234 at word 4 has a matching bit
    // pattern, but its section lacks the code flag. first_word counts words, not bytes.
    const LdsStsUse use = find_lds_sts(image);
    EXPECT_EQ(use.count, 2u);
    EXPECT_EQ(use.first_word, 1u);
}

// With no section headers, the execute permission of the segments has to separate code from
// constants: 0xafff at word 1 counts and 0xa000 at word 2 does not.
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

// A raw binary has nothing that tells code from data, so the constants count too: 0xa00f at word 2
// and 0xaf10 at word 3 match, while 0x9588 and 0x9500 do not.
TEST(Mkrom, LdsStsInARawBinaryCountsEveryWord) {
    const LdsStsUse use = find_lds_sts(read_raw_image({0x88, 0x95, 0x00, 0x95, 0x0F, 0xA0, 0x10, 0xAF}));
    EXPECT_EQ(use.count, 2u);
    EXPECT_EQ(use.first_word, 2u);
}

// The converter's choice of reader, and what it refuses outright.
struct InputCase {
    // Exactly one of result and message is set in each entry, and the null one tells the test
    // which outcome would be wrong.
    const char* name;
    std::string bytes;
    const char* file_name;
    bool raw;
    const char* result;  // the image text, or nullptr when refused
    const char* message;
};
void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

// Copies by range, so zero bytes in the ELF file are kept; building from a C string would stop at
// the first one.
std::string as_text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The raw flag wins over the contents, even over an ELF signature. A .bin name also selects raw,
// but ELF contents under such a name are refused as contradictory. Otherwise the contents decide:
// the space in ihex_by_contents draws an error of the HEX reader, which proves that it was chosen.
// Literals with a zero byte pass their length, and "\x7f" "ELF" is split because the E would
// otherwise be read as a further hex digit.
const InputCase kInputs[] = {
    {"elf_by_contents", as_text(make_elf(kProgram)), "prog", false, "e001\n9588\n2211\n4433\n", nullptr},
    {"ihex_by_contents", ":020000000F E3\n:00000001FF\n", "prog.hex", false, nullptr, "line 1: a character"},
    {"bin_name_is_raw", "\x0f\xe3", "prog.bin", false, "e30f\n", nullptr},
    {"raw_flag_takes_any_name", "#include", "prog.c", true, "6923\n636e\n756c\n6564\n", nullptr},
    {"raw_flag_takes_elf_bytes_as_flash", std::string("\x7f" "ELF", 4), "x", true, "457f\n464c\n", nullptr},
    {"raw_starting_with_a_colon", ":\xe0", "prog.bin", false, "e03a\n", nullptr},
    {"elf_named_bin", as_text(make_elf(kProgram)), "prog.bin", false, nullptr, "an ELF file named .bin"},
    {"empty", "", "prog.elf", false, nullptr, "empty input"},
    {"empty_raw", "", "prog.bin", true, nullptr, "empty input"},
    {"c_source", "#include <avr/io.h>\nint main(void) { return 0; }\n", "prog.c", false, nullptr,
     "neither a linked ELF file nor an Intel HEX file but text (C or assembly source?): compile and "
     "link it with avr-gcc -mmcu=attiny40 first; a raw binary of avr-objcopy -O binary needs --raw "
     "or a name ending in .bin"},
    {"binary_junk", std::string("\x00\x01\x02\xff", 4), "prog.img", false, nullptr,
     "neither a linked ELF file nor an Intel HEX file: give the ELF file avr-gcc links"},
    {"truncated_elf", as_text(make_elf(kProgram)).substr(0, 30), "prog.elf", false, nullptr,
     "truncated ELF file"},
};

class MkromInputs : public testing::TestWithParam<InputCase> {};

TEST_P(MkromInputs, ReadOrRefused) {
    const InputCase& c = GetParam();
    const std::vector<uint8_t> file(c.bytes.begin(), c.bytes.end());
    try {
        const RomImage image = read_input_image(file, c.file_name, c.raw);
        // Stops the test when a refusal was expected, before the null result could be compared as
        // a string.
        ASSERT_NE(c.result, nullptr) << "accepted: " << format_rom(image);
        EXPECT_EQ(format_rom(image), c.result);
    } catch (const MkromError& e) {
        ASSERT_NE(c.message, nullptr) << "refused: " << e.what();
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MkromInputs, testing::ValuesIn(kInputs),
                         [](const auto& i) { return std::string(i.param.name); });

// One Intel HEX record: its line with the checksum that makes the bytes sum
// to 0 mod 256, as the format defines it.
std::string record(uint8_t type, uint16_t address, std::vector<uint8_t> data) {
    // Intel HEX puts the high byte of the address first, unlike the flash words, which are stored
    // low byte first.
    std::vector<uint8_t> b = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                              static_cast<uint8_t>(address), type};
    b.insert(b.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t v : b) sum = static_cast<uint8_t>(sum + v);
    // The negated sum, kept to 8 bits. For record(0, 0, {0x88, 0x95}) the bytes 02, 88 and 95 add
    // up to 0x11f, which is kept as 0x1f, so the checksum is 0xe1.
    b.push_back(static_cast<uint8_t>(-sum));
    std::string line = ":";
    char text[3];
    for (uint8_t v : b) {
        std::snprintf(text, sizeof text, "%02X", v);
        line += text;
    }
    return line + "\n";
}

// Length 0, address 0, type 01 and checksum FF. It has to stand above kHexCases, whose entries are
// built from it at start-up.
const std::string kEof = ":00000001FF\n";

struct HexCase {
    const char* name;
    std::string text;
    // When both this and message are set, the image is accepted but must carry that note.
    const char* result;   // image text, or nullptr when refused
    const char* message;  // the refusal, or a note the image must carry
};
void PrintTo(const HexCase& c, std::ostream* os) { *os << c.name; }

// Addresses count bytes while the results list words. In objcopy_records 0x5e is byte 94, so 47
// zero words come first. In segment_address the base 0x0001 is multiplied by 16 and the offset 2
// added, giving byte 0x12, which is word 9. The start address 00 01 00 00 is a segment and an
// offset, hence 0x10. beyond_flash puts two bytes at 0x3fff, and the second falls on 0x4000, one
// past the last flash byte.
const HexCase kHexCases[] = {
    // The last two records of avr-objcopy -O ihex of an attiny40 program
    // whose .data initialiser (05 00) follows its constants.
    {"objcopy_records", ":04005E006162630078\n:02006200050097\n:00000001FF\n",
     "0000\n0000\n0000\n0000\n0000\n0000\n0000\n0000\n0000\n0000\n0000\n0000\n0000\n0000\n0000\n0000\n"
     "0000\n0000\n0000\n0000\n0000\n0000\n0000\n0000\n0000\n0000\n0000\n0000\n0000\n0000\n0000\n0000\n"
     "0000\n0000\n0000\n0000\n0000\n0000\n0000\n0000\n0000\n0000\n0000\n0000\n0000\n0000\n0000\n6261\n"
     "0063\n0005\n",
     nullptr},
    {"lower_case_crlf_and_blank_lines", "\r\n:0200000001e01d\r\n\r\n:00000001ff\r\n", "e001\n", nullptr},
    {"segment_address", record(2, 0, {0x00, 0x01}) + record(0, 2, {0x88, 0x95}) + kEof,
     "0000\n0000\n0000\n0000\n0000\n0000\n0000\n0000\n0000\n9588\n", nullptr},
    {"linear_address_zero_and_start_zero",
     record(4, 0, {0, 0}) + record(0, 0, {0x88, 0x95}) + record(5, 0, {0, 0, 0, 0}) +
         record(3, 0, {0, 0, 0, 0}) + kEof,
     "9588\n", nullptr},
    {"eeprom_left_out_with_a_note",
     record(0, 0, {0x88, 0x95}) + record(4, 0, {0x00, 0x81}) + record(0, 0, {1, 2}) + record(0, 2, {3}) + kEof,
     "9588\n", "ignored 3 bytes loaded at 0x810000 (EEPROM): not program memory"},
    {"bad_checksum", ":0200000001E01E\n" + kEof, nullptr, "line 1: checksum 0x1e is wrong: the record needs 0x1d"},
    {"length_disagrees", record(0, 0, {0x88, 0x95}) + ":0300000001E01D\n" + kEof, nullptr,
     "line 2: the record says 3 data bytes but holds 2"},
    {"not_hex_digit", ":02000000G1E01D\n" + kEof, nullptr, "line 1: a character that is not a hexadecimal digit"},
    {"odd_digit_count", ":0200000001E01D0\n" + kEof, nullptr, "line 1: an odd number of hexadecimal digits"},
    {"too_short", ":0000\n" + kEof, nullptr, "line 1: too short for a record"},
    {"no_colon", record(0, 0, {0x88, 0x95}) + "0200000001E01D\n" + kEof, nullptr,
     "line 2: not an Intel HEX record"},
    {"unknown_type", record(6, 0, {}) + kEof, nullptr, "line 1: record type 0x6 is none of Intel HEX's"},
    {"eof_with_data", record(0, 0, {0x88, 0x95}) + record(1, 0, {0}), nullptr,
     "line 2: an end-of-file record holds 1 data bytes, not 0"},
    {"extended_address_wrong_length", record(4, 0, {0}) + kEof, nullptr,
     "line 1: an extended linear address record holds 1 data bytes, not 2"},
    {"start_address_not_zero", record(0, 0, {0x88, 0x95}) + record(5, 0, {0, 0, 0, 2}) + kEof, nullptr,
     "line 2: start address 0x2: this core always starts at address 0"},
    {"segment_start_address_not_zero", record(3, 0, {0, 1, 0, 0}) + kEof, nullptr,
     "line 1: start address 0x10"},
    {"records_after_eof", record(0, 0, {0x88, 0x95}) + kEof + record(0, 2, {0x88, 0x95}), nullptr,
     "line 3: more after the end-of-file record of line 2"},
    {"no_eof", record(0, 0, {0x88, 0x95}), nullptr, "no end-of-file record"},
    {"overlap", record(0, 0, {0x88, 0x95, 0, 0}) + record(0, 3, {1}) + kEof, nullptr,
     "line 2: flash byte 0x3 was already written by line 1"},
    {"beyond_flash", record(0, 0x3FFF, {0x88, 0x95}) + kEof, nullptr,
     "line 1: data up to flash byte 0x4000, beyond the 8192 words of program memory"},
    {"segment_wraps", record(0, 0xFFFF, {1, 2}) + kEof, nullptr,
     "line 1: data running past the end of its 64 KiB segment"},
    {"nothing_in_flash", record(4, 0, {0x00, 0x81}) + record(0, 0, {1}) + kEof, nullptr,
     "nothing to load into program memory"},
    {"only_eof", kEof, nullptr, "nothing to load into program memory"},
};

class MkromHex : public testing::TestWithParam<HexCase> {};

TEST_P(MkromHex, ConvertedOrRefused) {
    const HexCase& c = GetParam();
    const std::vector<uint8_t> file(c.text.begin(), c.text.end());
    try {
        const RomImage image = read_ihex_image(file);
        ASSERT_NE(c.result, nullptr) << "accepted: " << format_rom(image);
        EXPECT_EQ(format_rom(image), c.result);
        if (c.message) {
            ASSERT_EQ(image.notes.size(), 1u);
            // Compared in full, not as a fragment. The EEPROM case loads 2 bytes and then 1 from
            // separate records, and they must be merged into a single note of 3 bytes.
            EXPECT_EQ(image.notes[0], c.message);
        } else {
            EXPECT_TRUE(image.notes.empty());
        }
    } catch (const MkromError& e) {
        // Tests result and not message, because an accepted case may have a message too, as its
        // note.
        ASSERT_EQ(c.result, nullptr) << "refused: " << e.what();
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MkromHex, testing::ValuesIn(kHexCases),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
