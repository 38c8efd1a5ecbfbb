// quorvik-mkrom: from the toolchain's output to a ROM image quorvik loads.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/mkrom/rom_image.h"
#include "quorvik/version.h"

namespace {

constexpr const char* kProgram = "quorvik-mkrom";

enum class LdsStsPolicy { warn, error, ignore };

struct Options {
    std::string input;
    std::string output;  // empty: standard output
    LdsStsPolicy lds_sts = LdsStsPolicy::warn;
};

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: %s [-o image.mem] [--lds-sts=warn|error|ignore] program.elf|program.bin\n"
                 "  Writes the ROM image of a linked AVR ELF file (or of the raw binary of\n"
                 "  avr-objcopy -O binary): one %%04x word per line, flash from address 0.\n"
                 "  --lds-sts  what to do when the code holds one-word LDS/STS instructions,\n"
                 "             whose address quorvik decodes with opcode bit 8 clear as\n"
                 "             0x40-0x7F: warn (the default), error, or ignore (the words\n"
                 "             were written for this decoding on purpose).\n",
                 kProgram);
    std::exit(1);
}

[[noreturn]] void fail(const std::string& where, const std::string& what) {
    std::fprintf(stderr, "%s: error: %s: %s\n", kProgram, where.c_str(), what.c_str());
    std::exit(1);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-o" && i + 1 < argc) {
            o.output = argv[++i];
        } else if (a == "--lds-sts=warn") {
            o.lds_sts = LdsStsPolicy::warn;
        } else if (a == "--lds-sts=error") {
            o.lds_sts = LdsStsPolicy::error;
        } else if (a == "--lds-sts=ignore") {
            o.lds_sts = LdsStsPolicy::ignore;
        } else if (!a.empty() && a[0] == '-') {
            usage();
        } else if (o.input.empty()) {
            o.input = a;
        } else {
            usage();
        }
    }
    if (o.input.empty()) usage();
    return o;
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(path, std::strerror(errno));
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) fail(path, "read error");
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return std::printf("%s %s\n", kProgram, QUORVIK_VERSION) < 0 || std::fflush(stdout) != 0;
    const Options o = parse(argc, argv);
    const std::vector<uint8_t> file = read_file(o.input);

    RomImage image;
    try {
        image = looks_like_elf(file) ? read_elf_image(file) : read_raw_image(file);
        check_fits(image);
    } catch (const MkromError& e) {
        fail(o.input, e.what());
    }
    for (const std::string& note : image.notes)
        std::fprintf(stderr, "%s: warning: %s: %s\n", kProgram, o.input.c_str(), note.c_str());

    const LdsStsUse use = find_lds_sts(image);
    if (use.count != 0 && o.lds_sts != LdsStsPolicy::ignore) {
        const bool error = o.lds_sts == LdsStsPolicy::error;
        std::fprintf(stderr,
                     "%s: %s: %s: %u one-word LDS/STS instruction%s, the first at word 0x%04x: "
                     "quorvik decodes their address with opcode bit 8 clear as 0x40-0x7F and set as "
                     "0x80-0xBF, the other way round from the GNU assembler\n",
                     kProgram, error ? "error" : "warning", o.input.c_str(), use.count,
                     use.count == 1 ? "" : "s", use.first_word);
        if (error) return 1;
    }

    const std::string text = format_rom(image);
    if (o.output.empty()) {
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
            fail("standard output", std::strerror(errno));
        return 0;
    }
    // Written beside the target and renamed, so a failed run never leaves a
    // half-written image for a build to pick up.
    const std::string partial = o.output + ".partial";
    std::FILE* out = std::fopen(partial.c_str(), "wb");
    if (!out) fail(partial, std::strerror(errno));
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (std::fclose(out) != 0 || !written) {
        std::remove(partial.c_str());
        fail(partial, "write error");
    }
    if (std::rename(partial.c_str(), o.output.c_str()) != 0) {
        std::remove(partial.c_str());
        fail(o.output, std::strerror(errno));
    }
    return 0;
}
