#include "core/image_file.h"

#include <sys/stat.h>

#include "core/instance.h"

namespace {
constexpr const char kWordFormat[] = "%04x";
}

std::FILE* open_image(const char* path) {
    std::FILE* image = std::fopen(path, "r");
    if (!image) return nullptr;
    struct stat st;
    if (fstat(fileno(image), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(image);
        return nullptr;
    }
    return image;
}

int read_image(std::FILE* image, uint16_t (&words)[kProgramWords]) {
    int count = 0;
    unsigned value = 0;
    while (count < kProgramWords && std::fscanf(image, kWordFormat, &value) == 1)
        words[count++] = static_cast<uint16_t>(value & 0xFFFF);
    return count;
}

int rom_size_for(int count) {
    if (2 * count <= 2048) return 2048;
    if (2 * count <= 4096) return 4096;
    return 8192;
}

int load_image(qv_machine* m, std::FILE* image) {
    uint16_t words[kProgramWords];
    const int count = read_image(image, words);
    qv_core::install_words(m, words, static_cast<size_t>(count));
    return count;
}
