// What the library takes for a ROM image file: judged by its content, so
// that a file of another kind is refused with what it looks like instead
// of loading as whatever prefix the command line's reader happens to take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qv_core {

// Fills words[0..count) from file when it is a ROM image: fields of hex
// digits separated by white space and nothing else, at most `capacity`
// words, taken four digits at a time as the command line's "%4x" reader
// takes them (so an image loads here as the command line runs it).
// Otherwise answers false with why: what the file looks like, without
// its path.
bool read_image_words(const std::vector<uint8_t>& file, uint16_t* words, size_t capacity, size_t& count,
                      std::string& why);

}  // namespace qv_core
