// The first place two traces part, why, and what the machine held there.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "tools/tracecmp/trace_reader.h"

struct CompareOptions {
    int context = 3;                             // lines shown on each side
    bool ignore_other = false;                   // say nothing of non-trace lines
    const std::vector<uint16_t>* image = nullptr;  // program memory, when given
};

constexpr int kTracesAgree = 0;
constexpr int kTracesDiffer = 1;
constexpr int kTraceUnreadable = 2;

// Writes the comparison to out, its one-line summary last, and answers
// kTracesAgree or kTracesDiffer; kTraceUnreadable, with nothing written,
// when a trace could not be read to the point the answer needs.
int compare_traces(TraceReader& expected, TraceReader& actual, const CompareOptions& options,
                   std::FILE* out);

// Events this many beyond a differing pair are compared to tell a line
// missing or extra from one that merely differs.
constexpr int kResyncEvents = 3;
