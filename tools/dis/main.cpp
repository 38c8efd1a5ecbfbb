// quorvik-dis IMAGE|PROGRAM.elf: an annotated listing of a ROM image, read
// exactly as the simulator reads it, or of the linked ELF file it is made
// from, with the ELF file's symbols as labels.
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/driver.h"
#include "quorvik/version.h"
#include "tools/dis/disasm.h"
#include "tools/dis/program.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return std::printf("quorvik-dis %s\n", QUORVIK_VERSION) < 0 || std::fflush(stdout) != 0;
    static const char usage[] =
        "usage: quorvik-dis [--source] IMAGE|PROGRAM.elf\n"
        "  --source  head the words of an ELF file built with -gdwarf-4 with their C file and line\n";
    // Asked for, the usage is the answer and goes to standard output, as
    // the other tools' --help does; a wrong command line gets it on stderr.
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0))
        return std::fputs(usage, stdout) < 0 || std::fflush(stdout) != 0;
    const bool source = argc == 3 && std::strcmp(argv[1], "--source") == 0;
    if (argc != 2 + source || (argc == 2 && argv[1][0] == '-' && argv[1][1] == '-')) {
        if (argc > 1 && !source && argv[1][0] == '-' && argv[1][1] == '-')
            std::fprintf(stderr, "quorvik-dis: unknown option %s\n", argv[1]);
        std::fputs(usage, stderr);
        return 1;
    }
    const char* path = argv[argc - 1];
    Program program;
    std::string error;
    if (!load_program(path, program, error)) {
        std::fprintf(stderr, "quorvik-dis: cannot read %s\n", error.c_str());
        return 1;
    }
    if (source && !program.from_elf) {
        std::fprintf(stderr, "quorvik-dis: --source: %s is a ROM image, which holds no C lines; give the ELF file\n",
                     path);
        return 1;
    }
    if (source && !program.source.why_no_lines().empty())
        std::fprintf(stderr, "quorvik-dis: %s: %s\n", path, program.source.why_no_lines().c_str());
    else if (source && !program.source.has_lines())
        std::fprintf(stderr, "quorvik-dis: %s: no DWARF line table (build with -gdwarf-4)\n", path);
    list_program(program, path, stdout, source);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
