// Runs ROM images through the library and counts what each instruction
// did into the coverage model's bins.
#pragma once

#include <cstdint>
#include <string>

#include "tools/cov/coverage.h"

namespace qvcov {

struct RunOptions {
    uint64_t max_steps = 1000000;
    bool exbi = false;     // the CLI's -exbi
    bool core_id = false;  // the CLI's -1
};

// Adds one run of the image to counts; answers "" or why it could not run.
std::string run_image(const std::string& path, const RunOptions& options, Counts& counts);
// The same for words already in memory.
std::string run_words(const uint16_t* words, size_t count, const RunOptions& options, Counts& counts);

}  // namespace qvcov
