// Runs ROM images through the library and counts what each instruction
// did into the coverage model's bins.
#pragma once

#include <cstdint>
#include <string>

#include "quorvik/quorvik.h"
#include "tools/cov/coverage.h"

namespace qvcov {

struct RunOptions {
    uint64_t max_steps = 1000000;
    bool exbi = false;     // the CLI's -exbi
    bool core_id = false;  // the CLI's -1
};

// "" when the library's events put the load or store of record r (a word of
// form f) at `address`, the data address the tool worked out; otherwise
// what differs. Stores are compared by RAM index, and only those that land
// in RAM print a line and so have an event.
std::string address_disagreement(const qv_record& r, const qvgen::Form& f, uint32_t address);

// Adds one run of the image to counts; answers "" or why it could not run.
std::string run_image(const std::string& path, const RunOptions& options, Counts& counts);
// The same for words already in memory.
std::string run_words(const uint16_t* words, size_t count, const RunOptions& options, Counts& counts);

}  // namespace qvcov
