// Fuzz target: the image loader alone, on arbitrary file contents. The words
// it loads must be exactly those that successive "%4x" conversions give,
// taken here one field at a time with sscanf on a copy of just that field,
// at most 8192 of them; every later word must read 0xFFFF whatever the
// memory held before; the window size must be one the masks can use.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/image_file.h"
#include "core/instance.h"
#include "fuzz_check.h"
#include "machine/state.h"

namespace {

// The words the file holds, worked out without a FILE: white space, then
// at most four characters make a field, so a copy of that much is all one
// conversion can see. A zero byte ends the text as it ends a conversion.
std::vector<uint16_t> reference_words(const uint8_t* data, size_t size) {
    std::vector<uint16_t> words;
    if (size == 0) return words;
    const char* p = reinterpret_cast<const char*>(data);
    const void* nul = std::memchr(p, 0, size);
    const char* end = nul ? static_cast<const char*>(nul) : p + size;
    while (words.size() < static_cast<size_t>(kProgramWords)) {
        const char* field = p;
        while (field < end && std::strchr(" \t\n\v\f\r", *field)) ++field;  // never the terminator: end stops first
        const size_t take = std::min<size_t>(static_cast<size_t>(end - field), 4);
        const std::string text(p, static_cast<size_t>(field - p) + take);
        unsigned value = 0;
        int used = 0;
        if (std::sscanf(text.c_str(), "%4x%n", &value, &used) != 1) break;
        words.push_back(static_cast<uint16_t>(value & 0xFFFF));
        p += used;
    }
    return words;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_check::silence_simulator_stderr();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    // fmemopen refuses an empty buffer on some C libraries.
    std::FILE* image = size ? fmemopen(bytes.data(), size, "r") : std::fopen("/dev/null", "r");
    FUZZ_CHECK(image != nullptr, "cannot open the image stream");

    qv_machine* const m = qv_create();
    FUZZ_CHECK(m != nullptr, "no machine");
    const MachineState& machine = m->state;
    for (uint16_t& w : m->state.program) w = 0x5A5A;  // what an earlier run might have left
    const int count = load_image(m, image);
    std::fclose(image);

    const std::vector<uint16_t> want = reference_words(data, size);
    FUZZ_CHECK(count >= 0 && count <= kProgramWords, "count %d", count);
    FUZZ_CHECK(static_cast<size_t>(count) == want.size(), "loaded %d words, the file holds %zu", count,
               want.size());
    for (int i = 0; i < count; ++i)
        FUZZ_CHECK(machine.program[i] == want[i], "word %d is %04x, the file holds %04x", i, machine.program[i],
                   want[i]);
    for (int i = count; i < kProgramWords; ++i)
        FUZZ_CHECK(machine.program[i] == 0xFFFF, "word %d beyond the image is %04x", i, machine.program[i]);
    FUZZ_CHECK(machine.rom_size == 2048 || machine.rom_size == 4096 || machine.rom_size == 8192,
               "rom_size %d for %d words", machine.rom_size, count);
    qv_destroy(m);
    return 0;
}
