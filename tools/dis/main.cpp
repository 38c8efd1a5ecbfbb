// quorvik-dis IMAGE: an annotated listing of a ROM image, read exactly as
// the simulator reads it.
#include <cstdio>
#include <cstring>

#include "driver/driver.h"
#include "quorvik/version.h"
#include "tools/dis/disasm.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return std::printf("quorvik-dis %s\n", QUORVIK_VERSION) < 0 || std::fflush(stdout) != 0;
    if (argc != 2 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0) {
        std::fputs("usage: quorvik-dis IMAGE\n", stderr);
        return argc == 2 ? 0 : 1;
    }
    std::FILE* image = open_image(argv[1]);
    if (!image) {
        std::fprintf(stderr, "quorvik-dis: cannot read %s\n", argv[1]);
        return 1;
    }
    list_image(image, stdout);
    std::fclose(image);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
