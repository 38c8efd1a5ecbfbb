// The ROM image of hex words: how the command line and qv_load_image_file
// read it.
#pragma once

#include <cstdint>
#include <cstdio>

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
