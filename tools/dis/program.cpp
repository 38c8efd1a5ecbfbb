/*
 * Turns a file into program words and prints them as a listing. The file's bytes, not its name,
 * pick the path: an ELF file goes through the converter's functions and brings symbols and source
 * lines, while anything else is parsed by the image loader into the global machine and copied out.
 * Listing then needs only the filled Program.
 */
#include "tools/dis/program.h"

#include <algorithm>

#include "driver/driver.h"
#include "machine/state.h"
#include "tools/dis/disasm.h"
#include "tools/mkrom/rom_image.h"

bool load_program(const std::string& path, Program& program, std::string& error) {
    program = Program{};
    std::vector<uint8_t> bytes;
    if (!read_whole_file(path, bytes, error)) return false;
    if (looks_like_elf(bytes)) {
        try {
            const RomImage image = read_elf_image(bytes);
            check_fits(image);
            program.count = image_words(image);
            program.words.assign(kProgramWords, 0xFFFF);
            for (uint32_t i = 0; i < program.count && i < kProgramWords; ++i) program.words[i] = image_word(image, i);
        } catch (const MkromError& e) {
            error = path + ": " + e.what();
            return false;
        }
        program.from_elf = true;
        program.source.load(bytes);
        // A failure here returns false with words and from_elf already filled in, so a caller must
        // go by the result, not the fields.
        return program.symbols.load(bytes, path, error);
    }
    // The image is parsed from the bytes already read: a FIFO or
    // /dev/stdin cannot be read a second time.
    std::FILE* f = fmemopen(bytes.data(), bytes.size(), "r");
    if (!f) {
        error = path + ": cannot be read as an image";
        return false;
    }
    program.count = static_cast<size_t>(load_image(f));
    std::fclose(f);
    // Copies all of program memory, not just count words, so words has kProgramWords entries here
    // as on the ELF path.
    program.words.assign(machine.program, machine.program + kProgramWords);
    return true;
}

void list_program(const Program& program, const std::string& path, std::FILE* out, bool source) {
    std::string last_line;
    if (program.from_elf)
        std::fprintf(out, "; %s: a linked ELF file; addresses are word addresses, as in the trace,\n"
                          "; and each label gives the byte address the ELF file has for it\n", path.c_str());
    for (size_t pc = 0; pc < program.count; ++pc) {
        for (const SymbolTable::Symbol* s : program.symbols.starting_at(static_cast<uint32_t>(pc)))
            std::fprintf(out, "; <%s>: byte address 0x%04x\n", s->name.c_str(), s->byte_address);
        if (source) {
            const std::string line = program.source.line_of(static_cast<uint32_t>(pc));
            if (!line.empty() && line != last_line) std::fprintf(out, "; %s\n", line.c_str());
            // An empty line is remembered too: words from prog.c:21, then from no line, then from
            // prog.c:21 again print that heading twice.
            last_line = line;
        }
        const std::string line = listing_line(static_cast<uint16_t>(pc), program.words[pc]);
        std::fprintf(out, "%s\n", line.c_str());
    }
    if (program.count < kProgramWords)
        std::fprintf(out, "; %zu words read; program memory beyond holds ffff\n", program.count);
}
