// Turning what the GNU AVR toolchain produces (a linked ELF, or the raw
// binary of avr-objcopy -O binary) into quorvik's ROM image: one "%04x"
// word per line, each word made of a little-endian byte pair of flash.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

constexpr uint32_t kRomWords = 8192;  // the program memory the image fills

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
// that is not a linked little-endian 32-bit AVR program.
RomImage read_elf_image(const std::vector<uint8_t>& file);

// A raw binary is flash from address 0; all of it counts as code, since
// nothing says where the code ends.
RomImage read_raw_image(const std::vector<uint8_t>& file);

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
