// Random reduced-core programs for the sanitizer batch and the fuzz seeds.
// The generator knows the encodings on its own, so it does not share a bug
// with the decoder it feeds; what it aims at is reach, not a result: every
// instruction form, every region of the data space, both write locks, the
// indirect port and a stack pointer that wraps through zero.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GeneratedProgram {
    std::vector<uint16_t> words;
    // Options a run of this program should get, as separate arguments.
    std::vector<std::string> options;
};

GeneratedProgram generate_program(uint64_t seed);

// One word per line, "%04x", as a ROM image file holds them.
std::string image_text(const std::vector<uint16_t>& words);
