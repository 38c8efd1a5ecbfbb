// quorvik-dis IMAGE|PROGRAM.elf: an annotated listing of a ROM image, read
// exactly as the simulator reads it, or of the linked ELF file it is made
// from, with the ELF file's symbols as labels.
#include <cstdio>
#include <cstring>
#include <string>

#include "quorvik/version.h"
#include "disasm/disasm.h"
#include "tools/dis/program.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return std::printf("quorvik-dis %s\n", QUORVIK_VERSION) < 0 || std::fflush(stdout) != 0;
    static const char usage[] = "usage: quorvik-dis IMAGE|PROGRAM.elf\n";
    // Asked for, the usage is the answer and goes to standard output, as
    // the other tools' --help does; a wrong command line gets it on stderr.
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0))
        return std::fputs(usage, stdout) < 0 || std::fflush(stdout) != 0;
    if (argc != 2) {
        std::fputs(usage, stderr);
        return 1;
    }
    Program program;
    std::string error;
    if (!load_program(argv[1], program, error)) {
        std::fprintf(stderr, "quorvik-dis: cannot read %s\n", error.c_str());
        return 1;
    }
    list_program(program, argv[1], stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
