// Compares a program's words with the words its listing reassembles to.
// usage: roundtrip_check FIRST.mem SECOND.mem [--every-form]
// The one-word LDS and STS must come back with bit 8 flipped, since the
// assembler reads that bit the other way round from the core; every other
// word must come back unchanged. With --every-form, FIRST must also use
// every row of the decode table, so the round trip has spoken for all.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/image_file.h"
#include "decoder/decode_table.h"
#include "machine/state.h"

namespace {
std::vector<uint16_t> read_words(const char* path) {
    std::FILE* f = open_image(path);
    if (!f) {
        std::fprintf(stderr, "cannot read %s\n", path);
        std::exit(2);
    }
    uint16_t words[kProgramWords];
    const int count = read_image(f, words);
    std::fclose(f);
    return {words, words + count};
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::vector<uint16_t> first = read_words(argv[1]);
    const std::vector<uint16_t> second = read_words(argv[2]);
    int faults = 0;
    if (first.size() != second.size()) {
        std::printf("%zu words assembled, %zu reassembled\n", first.size(), second.size());
        ++faults;
    }
    for (size_t i = 0; i < first.size() && i < second.size(); ++i) {
        const Pattern* row = find_pattern(first[i]);
        const bool flipped = row && (std::strcmp(row->name, "LDS") == 0 || std::strcmp(row->name, "STS") == 0);
        const uint16_t want = flipped ? first[i] ^ 0x0100 : first[i];
        if (second[i] != want) {
            std::printf("word %04zx: %04x assembled, %04x reassembled, %04x expected\n", i, first[i],
                        second[i], want);
            ++faults;
        }
    }
    if (argc > 3 && std::strcmp(argv[3], "--every-form") == 0) {
        for (int r = 0; r < kPatternCount; ++r) {
            bool used = false;
            for (uint16_t w : first) used = used || find_pattern(w) == &kPatterns[r];
            if (!used) {
                std::printf("form %s is not in the program\n", kPatterns[r].name);
                ++faults;
            }
        }
    }
    std::printf("%zu words, %d faults\n", first.size(), faults);
    return faults ? 1 : 0;
}
