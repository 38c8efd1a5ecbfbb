// Turning what the GNU AVR toolchain produces (a linked ELF, the Intel HEX
// of avr-objcopy -O ihex, or the raw binary of avr-objcopy -O binary) into
// quorvik's ROM image: one "%04x" word per line, each word made of a
// little-endian byte pair of flash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

constexpr uint32_t kRomWords = 8192;  // the program memory the image fills

// More than any AVR program's ELF file, debug information included; the
// limit keeps an endless input (/dev/zero, a FIFO fed forever) from
// filling memory.
constexpr size_t kMaxInputBytes = 64u << 20;

// Why reading an input file stopped, for each tool to word in its own way.
enum class InputRead { ok, cannot_open, too_large, read_error };

// The whole file, read in chunks up to kMaxInputBytes. A directory counts
// as a file that cannot be opened (cause EISDIR); cause is the errno of a
// failed open or read.
InputRead read_input_file(const std::string& path, std::vector<uint8_t>& bytes, int& cause);

// Flash bytes from address 0 upwards, and which of them hold code. Bytes
// that no part of the input covers are 0x00, as avr-objcopy leaves gaps.
struct RomImage {
    std::vector<uint8_t> bytes;
    struct Range {
        uint32_t begin, end;  // flash byte addresses, end exclusive
    };
    std::vector<Range> code;
    std::vector<std::string> notes;  // things worth a warning, already worded
};

struct MkromError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

bool looks_like_elf(const std::vector<uint8_t>& file);

// Takes the file bytes of every loadable segment at its load address, so
// .text, the flash-resident constants and the .data initialisers land
// where the startup code copies them from. Throws MkromError for anything
// that is not a linked little-endian 32-bit AVR program for the reduced
// core (its e_flags name the avrtiny architecture).
RomImage read_elf_image(const std::vector<uint8_t>& file);

// Intel HEX records: data (00), end of file (01), extended segment (02) and
// linear (04) addresses; a start address (03, 05) only when it is 0, where
// this core always starts. Checksums are checked, and every record that is
// malformed, overlaps an earlier one or lies beyond program memory is
// refused by its line number. Data loaded above flash (EEPROM, fuses) is
// left out with a note. All of it counts as code, as in a raw binary.
RomImage read_ihex_image(const std::vector<uint8_t>& file);

// A raw binary is flash from address 0; all of it counts as code, since
// nothing says where the code ends.
RomImage read_raw_image(const std::vector<uint8_t>& file);

// The converter's input, whichever form it has. An ELF file and an Intel
// HEX file are known by their contents; a raw binary only when the user
// says so (`raw`, or a name ending in .bin), since any bytes at all would
// pass for one. Anything else is refused with what to do instead.
RomImage read_input_image(const std::vector<uint8_t>& file, const std::string& name, bool raw);

uint32_t image_words(const RomImage& image);
uint16_t image_word(const RomImage& image, uint32_t index);

// One-word LDS and STS (0xA000-0xAFFF) inside the code ranges: this core
// reads their address field with bit 8 the other way round from the GNU
// assembler's encoding.
struct LdsStsUse {
    uint32_t count = 0;
    uint32_t first_word = 0;  // word address of the first one
};
LdsStsUse find_lds_sts(const RomImage& image);

// Throws MkromError when the image does not fit program memory.
void check_fits(const RomImage& image);

// The image text: one word per line, "%04x".
std::string format_rom(const RomImage& image);
