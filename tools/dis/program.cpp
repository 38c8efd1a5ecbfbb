#include "tools/dis/program.h"

#include <algorithm>

#include "driver/driver.h"
#include "machine/state.h"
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
        return program.symbols.load(path, error);
    }
    std::FILE* f = open_image(path.c_str());
    if (!f) {
        error = path + ": cannot be read as an image";
        return false;
    }
    program.count = static_cast<size_t>(load_image(f));
    std::fclose(f);
    program.words.assign(machine.program, machine.program + kProgramWords);
    return true;
}
