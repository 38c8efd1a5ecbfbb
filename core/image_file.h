// The ROM image of hex words, read two ways: as the command line reads it
// ("%04x" fields up to the first that is not one), and as the library's
// qv_load_image_file takes it, judged by its whole content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/state.h"

// The image to read, or nullptr when it cannot be opened. A directory
// counts as one that cannot be opened: reading it would quietly give an
// empty program.
std::FILE* open_image(const char* path);

// Reads "%04x" fields into words until the first field that is not a hex
// word, the end of the file, or kProgramWords words; answers the number
// read. The rest of words is left as it was.
int read_image(std::FILE* image, uint16_t (&words)[kProgramWords]);

// The program-memory window must reach every byte of the image, so it is
// the smallest size that holds count words.
int rom_size_for(int count);

struct qv_machine;
// The image into m by the command line's rules: program memory filled
// from word 0, the rest 0xffff, the window sized, the machine reset.
// Answers the number of words read.
int load_image(qv_machine* m, std::FILE* image);

namespace qv_core {

// What the library takes for a ROM image file: judged by its content, so
// that a file of another kind is refused with what it looks like instead
// of loading as whatever prefix the command line's reader happens to take.
//
// Fills words[0..count) from file when it is a ROM image: fields of hex
// digits separated by white space and nothing else, at most `capacity`
// words, taken four digits at a time as the command line's "%4x" reader
// takes them (so an image loads here as the command line runs it).
// Otherwise answers false with why: what the file looks like, without
// its path.
bool read_image_words(const std::vector<uint8_t>& file, uint16_t* words, size_t capacity, size_t& count,
                      std::string& why);

}  // namespace qv_core
