/*
 * Turns an input already in memory into a RomImage, and that image into text. read_input_image
 * picks the parser; each one fills the bytes and the code ranges and throws MkromError at the
 * first thing it cannot accept. Only the Intel HEX parser refuses bytes beyond program memory
 * itself; the ELF and raw ones leave that to check_fits. find_lds_sts and format_rom work on the
 * finished image through image_words and image_word, which pair bytes into words. read_input_file
 * reports failure by its return value and an errno instead of throwing.
 */
#include "loaders/rom_image.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

constexpr uint16_t kEmAvr = 83;
constexpr uint16_t kEtExec = 2;
// e_flags of an AVR ELF file: the low seven bits name the architecture
// the code was built for; the reduced core is avrtiny.
constexpr uint32_t kEfAvrArchMask = 0x7F;
constexpr uint32_t kEfAvrArchAvrtiny = 100;
constexpr uint32_t kPtLoad = 1;
constexpr uint32_t kPfX = 1;
constexpr uint32_t kShtProgbits = 1;
constexpr uint32_t kShfExecinstr = 4;
// The AVR linker scripts put RAM, EEPROM, fuses, lock bits and signature at
// these load addresses; below the first of them everything is flash.
constexpr uint32_t kFlashLimit = 0x800000;

constexpr const char* kReducedCoreFix =
    "build it with -mmcu=attiny40 or another reduced-core device (attiny4, attiny5, attiny9, "
    "attiny10, attiny20)";

std::string hex(uint32_t v) {
    // The longest result, 0xffffffff, takes 11 bytes with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", v);
    return text;
}

// Bounds-checked little-endian reads. It keeps a reference, so the file vector must outlive it.
struct Reader {
    const std::vector<uint8_t>& file;

    // Offset and size are 64-bit so that the sum of two 32-bit header fields cannot wrap:
    // 0xFFFFFFFF + 2 stays above the file size instead of becoming 1.
    void need(uint64_t offset, uint64_t size, const char* what) const {
        if (offset + size > file.size())
            throw MkromError(std::string("truncated ELF file: it ends inside the ") + what);
    }
    uint16_t u16(uint64_t offset) const {
        need(offset, 2, "header");
        return static_cast<uint16_t>(file[offset] | file[offset + 1] << 8);
    }
    uint32_t u32(uint64_t offset) const {
        need(offset, 4, "header");
        // The casts come before the shifts because a byte promotes to int, and one of 0x80 or more
        // shifted by 24 would reach the sign bit.
        return static_cast<uint32_t>(file[offset]) | static_cast<uint32_t>(file[offset + 1]) << 8 |
               static_cast<uint32_t>(file[offset + 2]) << 16 |
               static_cast<uint32_t>(file[offset + 3]) << 24;
    }
};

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

// Expects the masked value, not the whole e_flags. Values from 101 count the xmega families from
// 1, so 103 gives "xmega3".
std::string arch_name(uint32_t arch) {
    switch (arch) {
    case 1: case 2: case 3: case 4: case 5: case 6: return "avr" + std::to_string(arch);
    case 25: case 31: case 35: case 51: return "avr" + std::to_string(arch);
    case 100: return "avrtiny";
    case 101: case 102: case 103: case 104: case 105: case 106: case 107:
        return "xmega" + std::to_string(arch - 100);
    default: return "an unknown AVR architecture";
    }
}

// The upper 16 bits pick the region: 0x810010 >> 16 is 0x81, EEPROM.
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

// The program header fields that matter here: where the bytes lie in the file, where they load,
// how many the file stores, and the permission flags.
struct Segment {
    uint32_t offset, paddr, filesz, flags;
};

// Bytes loaded above flash: one note per region (for HEX records, however
// many records fill it).
struct Ignored {
    // region is the address shifted right by 16, first the address where the data begins, bytes
    // the amount left out.
    uint32_t region, first, bytes;
};

std::string ignored_note(const Ignored& i) {
    return "ignored " + std::to_string(i.bytes) + " bytes loaded at " + hex(i.first) + " (" +
           region_name(i.first) + "): not program memory";
}

// Copies without checking the file bounds, so the caller must have done that. The image only ever
// grows, which lets segments come in any order: 0x20 bytes at 0x100 make it at least 0x120 long,
// with zeros in whatever gap is left.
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
    // Twenty bytes reach through e_machine, enough for the checks on byte order, machine, class
    // and file type below.
    r.need(0, 20, "ELF header");
    // e_machine sits at the same offset in both classes, so a 64-bit file
    // of another architecture is named as such.
    const uint16_t machine = r.u16(18);
    // Byte order is judged before the machine number, since a big-endian 83 would read here as
    // 0x5300 and be reported as machine 21248.
    if (file[5] != 1) throw MkromError("big-endian ELF file: an AVR program is little-endian");
    if (machine != kEmAvr)
        throw MkromError("ELF file for machine " + std::to_string(machine) + machine_name(machine) +
                         ", not for AVR (83)");
    if (file[4] != 1) throw MkromError("64-bit ELF file: an AVR program is a 32-bit ELF file");
    if (r.u16(16) != kEtExec)
        throw MkromError("ELF file is not a linked program (an object file?): link it with avr-gcc first");
    // The full 32-bit header is 52 bytes; its size is known to apply only once the class has been
    // checked.
    r.need(0, 52, "ELF header");
    // Bits above the low seven do not matter: 0xE4 & 0x7F is 100, still avrtiny.
    const uint32_t arch = r.u32(36) & kEfAvrArchMask;
    if (arch != kEfAvrArchAvrtiny)
        throw MkromError("ELF file built for " + arch_name(arch) + " (e_flags architecture " +
                         std::to_string(arch) + "), not for the reduced core (avrtiny, " +
                         std::to_string(kEfAvrArchAvrtiny) + "): " + kReducedCoreFix);

    const uint32_t phoff = r.u32(28), shoff = r.u32(32);
    const uint16_t phentsize = r.u16(42), phnum = r.u16(44);
    const uint16_t shentsize = r.u16(46), shnum = r.u16(48);
    // Entries of another size would be read at the wrong places.
    if (phnum != 0 && phentsize != 32)
        throw MkromError("damaged ELF file: program header entries of " + std::to_string(phentsize) +
                         " bytes, not 32");
    // A zero shoff means there is no section table, so the entry size is then not looked at.
    if (shnum != 0 && shoff != 0 && shentsize != 40)
        throw MkromError("damaged ELF file: section header entries of " + std::to_string(shentsize) +
                         " bytes, not 40");

    RomImage image;
    std::vector<Segment> flash;
    for (uint32_t i = 0; i < phnum; ++i) {
        const uint64_t ph = uint64_t{phoff} + uint64_t{i} * phentsize;
        r.need(ph, 32, "program header table");
        if (r.u32(ph) != kPtLoad) continue;
        // The load address (+12) is taken, not the run address (+8): .data runs in RAM but its
        // initial values are stored in flash.
        const Segment s{r.u32(ph + 4), r.u32(ph + 12), r.u32(ph + 16), r.u32(ph + 24)};
        if (s.filesz == 0) continue;  // .bss and the like: nothing to store
        // place relies on this check, as it copies straight from the file.
        r.need(s.offset, s.filesz, "contents of a segment");
        if (s.paddr >= kFlashLimit) {
            image.notes.push_back(ignored_note({s.paddr >> 16, s.paddr, s.filesz}));
            continue;
        }
        flash.push_back(s);
        place(image, file, s);
    }
    if (flash.empty()) throw MkromError("ELF file has nothing to load into program memory");

    // Code is what the sections say is executable; a file stripped of its
    // section headers falls back on the executable segments.
    bool have_sections = false;
    // With shoff 0 the loop never runs and have_sections stays false, which selects the fallback
    // below.
    for (uint32_t i = 0; i < shnum && shoff != 0; ++i) {
        const uint64_t sh = uint64_t{shoff} + uint64_t{i} * shentsize;
        r.need(sh, 40, "section header table");
        // Set by any section, executable or not: once a table exists, its answer stands even if it
        // yields no code range.
        have_sections = true;
        const uint32_t type = r.u32(sh + 4), flags = r.u32(sh + 8);
        const uint32_t offset = r.u32(sh + 16), size = r.u32(sh + 20);
        if (type != kShtProgbits || !(flags & kShfExecinstr) || size == 0) continue;
        // A section header gives no load address, so it is derived from the segment whose file
        // bytes contain the section. With a segment at file offset 0x94 loading at 0, a section at
        // 0xA0 of 0x10 bytes becomes the range 0x0C to 0x1C.
        for (const Segment& s : flash)
            if (offset >= s.offset && uint64_t{offset} + size <= uint64_t{s.offset} + s.filesz) {
                const uint32_t lma = s.paddr + (offset - s.offset);
                image.code.push_back({lma, lma + size});
            }
    }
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

// Rounds up, so an odd last byte still gets a word: 5 bytes make 3 words.
uint32_t image_words(const RomImage& image) {
    return static_cast<uint32_t>((image.bytes.size() + 1) / 2);
}

// Bytes past the end read as 0, so a lone last byte 0x12 gives 0x0012 and no index is out of
// bounds.
uint16_t image_word(const RomImage& image, uint32_t index) {
    const size_t low = size_t{index} * 2;
    const uint8_t lo = low < image.bytes.size() ? image.bytes[low] : 0x00;
    const uint8_t hi = low + 1 < image.bytes.size() ? image.bytes[low + 1] : 0x00;
    return static_cast<uint16_t>(lo | hi << 8);
}

LdsStsUse find_lds_sts(const RomImage& image) {
    // One flag per word, so that overlapping code ranges do not count an instruction twice.
    std::vector<bool> seen(image_words(image), false);
    // A range with odd ends takes in the words it touches: bytes 3 to 5 (exclusive) mark words 1
    // and 2.
    for (const RomImage::Range& range : image.code)
        for (uint32_t w = range.begin / 2; w < (range.end + 1) / 2 && w < seen.size(); ++w)
            seen[w] = true;
    LdsStsUse use;
    for (uint32_t w = 0; w < seen.size(); ++w)
        if (seen[w] && (image_word(image, w) & 0xF000) == 0xA000) {
            // Words are visited in ascending order, so the first hit is the lowest address.
            if (use.count++ == 0) use.first_word = w;
        }
    return use;
}

// The limit is on rounded-up words: 16383 and 16384 bytes both make 8192 words and pass, 16385
// bytes make 8193 and do not.
void check_fits(const RomImage& image) {
    const uint32_t words = image_words(image);
    if (words > kRomWords)
        throw MkromError("image needs " + std::to_string(words) + " words (" +
                         std::to_string(image.bytes.size()) + " bytes); program memory holds " +
                         std::to_string(kRomWords) + " words");
}

std::string format_rom(const RomImage& image) {
    const uint32_t words = image_words(image);
    std::string text;
    // Four digits and a newline per word.
    text.reserve(size_t{words} * 5);
    char line[8];
    for (uint32_t w = 0; w < words; ++w) {
        // The low byte comes first in flash but last in the text: bytes 0c 94 print as 940c.
        std::snprintf(line, sizeof line, "%04x\n", image_word(image, w));
        text += line;
    }
    return text;
}

namespace {

[[noreturn]] void fail_line(uint32_t number, const std::string& what) {
    throw MkromError("line " + std::to_string(number) + ": " + what);
}

// Returns -1 for anything else, which callers must test before combining digits.
int hex_digit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Handles one line at a time, checking form, length and checksum before the record's type is acted
// on. The base address carries over from record to record until another 02 or 04 replaces it.
RomImage read_ihex_image(const std::vector<uint8_t>& file) {
    constexpr uint32_t kFlashBytes = 2 * kRomWords;
    RomImage image;
    std::vector<uint32_t> written_by;  // per flash byte: the line that set it, 0 for none
    std::vector<Ignored> ignored;
    uint32_t base = 0;     // from the last 02 or 04 record
    uint32_t end_line = 0;  // of the 01 record
    uint32_t number = 0;
    bool any_data = false;
    for (size_t at = 0; at < file.size();) {
        size_t stop = at;
        while (stop < file.size() && file[stop] != '\n') ++stop;
        size_t last = stop;
        if (last > at && file[last - 1] == '\r') --last;
        const size_t begin = at;
        at = stop + 1;
        ++number;
        // Tested before the end-of-file check, so blank lines may follow the last record while
        // anything else may not.
        if (last == begin) continue;  // a blank line holds no record
        if (end_line != 0)
            fail_line(number, "more after the end-of-file record of line " + std::to_string(end_line));
        if (file[begin] != ':') fail_line(number, "not an Intel HEX record: it does not start with ':'");

        std::vector<uint8_t> b;
        for (size_t i = begin + 1; i < last; i += 2) {
            // A missing second digit counts as 0 here so that it gets the message about an odd
            // number of digits, not the one about a bad character.
            const int hi = hex_digit(file[i]), lo = i + 1 < last ? hex_digit(file[i + 1]) : 0;
            if (hi < 0 || lo < 0) fail_line(number, "a character that is not a hexadecimal digit");
            if (i + 1 == last) fail_line(number, "an odd number of hexadecimal digits");
            b.push_back(static_cast<uint8_t>(hi << 4 | lo));
        }
        // Guards the reads of b[0] to b[3] below.
        if (b.size() < 5) fail_line(number, "too short for a record (length, address, type and checksum)");
        const uint32_t count = b[0];
        if (b.size() != count + 5)
            fail_line(number, "the record says " + std::to_string(count) + " data bytes but holds " +
                      std::to_string(b.size() - 5));
        // All bytes of a record, checksum included, add up to 0 modulo 256: 00 00 00 01 FF sums to
        // 0x100.
        uint8_t sum = 0;
        for (uint8_t v : b) sum = static_cast<uint8_t>(sum + v);
        if (sum != 0) {
            char text[64];
            // Taking the excess off the stored checksum gives the right one: if FE stands where FF
            // belongs, the sum is 0xFF and FE - FF is FF modulo 256.
            std::snprintf(text, sizeof text, "checksum 0x%02x is wrong: the record needs 0x%02x", b.back(),
                          static_cast<uint8_t>(b.back() - sum));
            fail_line(number, text);
        }
        // Record addresses are big-endian, unlike the words of flash.
        const uint32_t offset = static_cast<uint32_t>(b[1] << 8 | b[2]);
        const uint8_t type = b[3];
        const uint8_t* data = b.data() + 4;
        const auto need = [&](uint32_t bytes, const char* what) {
            if (count != bytes)
                fail_line(number, std::string(what) + " record holds " + std::to_string(count) + " data bytes, not " +
                          std::to_string(bytes));
        };
        switch (type) {
        case 0x00: {
            // A record may end exactly at 0x10000 but not carry into the next segment.
            if (offset + count > 0x10000) fail_line(number, "data running past the end of its 64 KiB segment");
            const uint32_t address = base + offset;
            if (address >= kFlashLimit) {
                // bytes starts at 0 because the line after adds this record's count in both cases.
                if (ignored.empty() || ignored.back().region != address >> 16)
                    ignored.push_back({address >> 16, address, 0});
                ignored.back().bytes += count;
                break;
            }
            // Comes before the resize, so a large address cannot make the image grow past 16384
            // bytes.
            if (address + count > kFlashBytes)
                fail_line(number, "data up to flash byte " + hex(address + count - 1) + ", beyond the " +
                          std::to_string(kRomWords) + " words of program memory");
            // The two vectors grow together, as both are indexed by flash address.
            if (image.bytes.size() < address + count) {
                image.bytes.resize(address + count, 0x00);
                written_by.resize(address + count, 0);
            }
            for (uint32_t i = 0; i < count; ++i) {
                // Line numbers start at 1, which leaves 0 free to mean unwritten.
                if (written_by[address + i] != 0)
                    fail_line(number, "flash byte " + hex(address + i) + " was already written by line " +
                              std::to_string(written_by[address + i]));
                written_by[address + i] = number;
                image.bytes[address + i] = data[i];
            }
            // Empty data records, and those left out above flash, do not count as something to
            // load.
            any_data = any_data || count != 0;
            break;
        }
        case 0x01:
            need(0, "an end-of-file");
            end_line = number;
            break;
        case 0x02:
            need(2, "an extended segment address");
            // A segment counts in units of 16 bytes: 0x1000 gives base 0x10000.
            base = static_cast<uint32_t>(data[0] << 8 | data[1]) << 4;
            break;
        case 0x04:
            need(2, "an extended linear address");
            // These are the upper 16 address bits: 0x0081 gives base 0x810000.
            base = static_cast<uint32_t>(data[0] << 8 | data[1]) << 16;
            break;
        case 0x03:
        case 0x05: {
            need(4, "a start address");
            const uint32_t high = static_cast<uint32_t>(data[0] << 8 | data[1]);
            const uint32_t low = static_cast<uint32_t>(data[2] << 8 | data[3]);
            // Type 03 holds a segment and an offset, type 05 one 32-bit address.
            const uint32_t start = type == 0x03 ? (high << 4) + low : high << 16 | low;
            if (start != 0)
                fail_line(number, "start address " + hex(start) + ": this core always starts at address 0");
            break;
        }
        default:
            fail_line(number, "record type " + hex(type) + " is none of Intel HEX's (0x0 to 0x5)");
        }
    }
    if (end_line == 0) throw MkromError("no end-of-file record (:00000001FF): the file is cut short");
    // Worded only now, when the byte totals are complete.
    for (const Ignored& i : ignored) image.notes.push_back(ignored_note(i));
    if (!any_data) throw MkromError("Intel HEX file has nothing to load into program memory");
    // Gaps are included, but their zero words never look like LDS or STS.
    image.code.push_back({0, static_cast<uint32_t>(image.bytes.size())});
    return image;
}

// The order decides: raw overrides both name and contents, then a .bin ending (lower case only)
// overrides the contents, and only then are the first bytes consulted.
RomImage read_input_image(const std::vector<uint8_t>& file, const std::string& name, bool raw) {
    if (file.empty()) throw MkromError("empty input: nothing to convert");
    if (raw) return read_raw_image(file);
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".bin") == 0) {
        // An ELF file mistaken for its flash bytes would convert to nonsense.
        if (looks_like_elf(file))
            throw MkromError("an ELF file named .bin: give the name of the ELF file its own ending, "
                             "or --raw if these bytes really are flash from address 0");
        return read_raw_image(file);
    }
    if (looks_like_elf(file)) return read_elf_image(file);
    if (file[0] == ':') return read_ihex_image(file);
    // Bytes from 0x80 up pass as text so that UTF-8 sources do too. The result only chooses the
    // wording of the error.
    const bool text = std::all_of(file.begin(), file.end(), [](uint8_t c) {
        return (c >= 0x20 && c < 0x7F) || c == '\n' || c == '\r' || c == '\t' || c >= 0x80;
    });
    throw MkromError(std::string("neither a linked ELF file nor an Intel HEX file") +
                     (text ? " but text (C or assembly source?): compile and link it with avr-gcc "
                             "-mmcu=attiny40 first"
                           : ": give the ELF file avr-gcc links, or avr-objcopy -O ihex of it") +
                     "; a raw binary of avr-objcopy -O binary needs --raw or a name ending in .bin");
}

InputRead read_input_file(const std::string& path, std::vector<uint8_t>& bytes, int& cause) {
    bytes.clear();
    cause = 0;
    // Directories are sorted out before fopen, which on some systems opens one for reading and
    // fails only at the first read.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        cause = errno;
        return InputRead::cannot_open;
    }
    if (S_ISDIR(st.st_mode)) {
        cause = EISDIR;
        return InputRead::cannot_open;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        cause = errno;
        return InputRead::cannot_open;
    }
    uint8_t chunk[65536];
    size_t n;
    // Cleared so that a stale errno is not reported as the cause of a read error.
    errno = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + n);
        // Checked per chunk, so bytes exceeds the limit by at most one chunk; cause stays 0 in
        // this case.
        if (bytes.size() > kMaxInputBytes) {
            std::fclose(f);
            return InputRead::too_large;
        }
    }
    // fread returns 0 both at the end and on failure; ferror tells them apart. errno is saved
    // before fclose can change it.
    const bool failed = std::ferror(f);
    if (failed) cause = errno ? errno : EIO;
    std::fclose(f);
    return failed ? InputRead::read_error : InputRead::ok;
}
