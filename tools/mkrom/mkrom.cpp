// quorvik-mkrom: from the toolchain's output to a ROM image quorvik loads.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/output_file.h"
#include "tools/mkrom/rom_image.h"
#include "quorvik/version.h"

namespace {

constexpr const char* kProgram = "quorvik-mkrom";

// warn reports the words and still writes the image, error reports them and stops before writing,
// and ignore prints nothing.
enum class LdsStsPolicy { warn, error, ignore };

struct Options {
    std::string input;
    std::string output = "-";
    LdsStsPolicy lds_sts = LdsStsPolicy::warn;
    bool raw = false;
};

// This is a printf format: its one %s takes the program name, and a literal percent sign has to be
// written as %%.
constexpr const char* kUsage =
    "usage: %s [-o image.mem] [--raw] [--lds-sts=warn|error|ignore] program.elf|program.hex|program.bin\n"
    "  Writes the ROM image of a linked AVR ELF file built for the reduced core\n"
    "  (-mmcu=attiny4/5/9/10/20/40), of its Intel HEX (avr-objcopy -O ihex), or\n"
    "  of its raw binary (avr-objcopy -O binary): one %%04x word per line, flash\n"
    "  from address 0. Anything else is refused.\n"
    "  -o PATH    where the image goes (default and `-`: standard output). A\n"
    "             regular file is replaced only once the image is complete; a\n"
    "             symlink is followed; a device or FIFO is written in place.\n"
    "  --raw      the input is a raw binary, whatever its name; a name ending in\n"
    "             .bin says the same.\n"
    "  --lds-sts  what to do when the code holds one-word LDS/STS instructions,\n"
    "             whose address quorvik decodes with opcode bit 8 clear as\n"
    "             0x40-0x7F: warn (the default), error, or ignore (the words\n"
    "             were written for this decoding on purpose).\n"
    "  -h, --help this text.\n";

// Help that was asked for goes to standard output with status 0; refuse sends the same text to
// standard error with status 1.
[[noreturn]] void usage(std::FILE* to, int status) {
    std::fprintf(to, kUsage, kProgram);
    std::exit(status);
}

// A command line it did not take: which argument, and why, then the usage.
[[noreturn]] void refuse(const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", kProgram, why.c_str());
    usage(stderr, 1);
}

// For trouble with the files and not the command line, so no usage text follows. Being noreturn,
// it also lets callers leave out a break or return after it.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "%s: error: %s\n", kProgram, message.c_str());
    std::exit(1);
}

// One branch per option; an option with a value takes the next argument.
Options parse(int argc, char** argv) {
    // The order of the branches matters: exact spellings come first, then the broader tests that
    // explain what was wrong with a near miss.
    Options o;
    std::optional<std::string> input;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            usage(stdout, 0);
        } else if (a == "-o" && i + 1 < argc) {
            // Taking the next argument unseen lets `-o -` through, though a lone "-" elsewhere is
            // refused as an unknown option.
            o.output = argv[++i];
        } else if (a == "--raw") {
            o.raw = true;
        } else if (a == "--lds-sts=warn") {
            o.lds_sts = LdsStsPolicy::warn;
        } else if (a == "--lds-sts=error") {
            o.lds_sts = LdsStsPolicy::error;
        } else if (a == "--lds-sts=ignore") {
            o.lds_sts = LdsStsPolicy::ignore;
        } else if (a == "-o") {
            // Reached only when -o is the last argument, since the earlier branch takes it
            // whenever something follows.
            refuse("-o needs a path after it");
        } else if (a.rfind("--lds-sts", 0) == 0) {
            // The three valid values are matched above, so this prefix test catches a bare
            // --lds-sts as well as one with another value.
            refuse("'" + a + "': --lds-sts= takes warn, error or ignore");
        } else if (!a.empty() && a[0] == '-') {
            refuse("unknown option '" + a + "'");
        } else if (!input) {
            // The optional tells "no program given" from an empty argument, which is accepted here
            // as a path.
            input = a;
        } else {
            refuse("'" + a + "': a second program after '" + *input + "' (one at a time)");
        }
    }
    if (!input) refuse("no program to convert");
    o.input = *input;
    return o;
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    int cause = 0;
    // The failing cases need no break because fail does not return. cause is turned into text only
    // when the file could not be opened; shifting the limit right by 20 gives it in MiB.
    switch (read_input_file(path, bytes, cause)) {
    case InputRead::ok: break;
    case InputRead::cannot_open: fail(path + ": " + std::strerror(cause));
    case InputRead::too_large:
        fail(path + ": more than " + std::to_string(kMaxInputBytes >> 20) + " MiB: no AVR program is that large");
    case InputRead::read_error: fail(path + ": read error");
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    // Recognised only as the sole argument; next to others, parse refuses it. The returned
    // condition is 0 when both the print and the flush succeed and 1 when either fails, so a full
    // disk or closed pipe shows in the exit status.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return std::printf("%s %s\n", kProgram, QUORVIK_VERSION) < 0 || std::fflush(stdout) != 0;
    const Options o = parse(argc, argv);
    try {
        // Runs before the input is read, so naming one file as both input and output is refused at
        // once.
        check_output_is_not_input(o.output, {o.input});
    } catch (const OutputFileError& e) {
        fail(e.what());
    }
    const std::vector<uint8_t> file = read_file(o.input);

    RomImage image;
    try {
        image = read_input_image(file, o.input, o.raw);
        // The size is checked before the image is scanned or formatted, so an oversized program
        // ends here with no output written.
        check_fits(image);
    } catch (const MkromError& e) {
        fail(o.input + ": " + e.what());
    }
    // Warnings go to standard error because the image itself may be going to standard output.
    for (const std::string& note : image.notes)
        std::fprintf(stderr, "%s: warning: %s: %s\n", kProgram, o.input.c_str(), note.c_str());

    const LdsStsUse use = find_lds_sts(image);
    if (use.count != 0 && o.lds_sts != LdsStsPolicy::ignore) {
        const bool error = o.lds_sts == LdsStsPolicy::error;
        std::fprintf(stderr,
                     "%s: %s: %s: %u one-word LDS/STS instruction%s, the first at word 0x%04x: "
                     "quorvik decodes their address with opcode bit 8 clear as 0x40-0x7F and set as "
                     "0x80-0xBF, the other way round from the GNU assembler. Compile C with "
                     "-mno-absdata and reach RAM through variables or pointers, not constant "
                     "addresses; --lds-sts=error fails the build on such words, --lds-sts=ignore "
                     "accepts words written for this decoding\n",
                     kProgram, error ? "error" : "warning", o.input.c_str(), use.count,
                     use.count == 1 ? "" : "s", use.first_word);
        // Returning before the write means the error policy leaves no new image behind.
        if (error) return 1;
    }

    try {
        // format_rom builds the whole text before the output function is called, and the input
        // path is passed again so the write can also refuse to replace it.
        write_output_file(o.output, format_rom(image), {o.input});
    } catch (const OutputFileError& e) {
        fail(e.what());
    }
    return 0;
}
