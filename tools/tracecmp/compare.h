// The first place two traces part, why, and what the machine held there.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/tracecmp/trace_reader.h"

class SourceInfo;
class SymbolTable;

struct CompareOptions {
    int context = 3;                               // lines shown on each side
    bool ignore_other = false;                     // say nothing of non-trace lines
    bool keep_going = false;                       // resynchronise after a mismatch and go on
    unsigned long long max_mismatches = 0;         // with keep_going: stop after this many (0: never)
    const std::vector<uint16_t>* image = nullptr;  // program memory, when given
    size_t image_words = 0;                        // how many words the image file held
    const SymbolTable* symbols = nullptr;          // the ELF file's, when the image is one
    const SourceInfo* source = nullptr;            // its C lines and data symbols (built with -g)
};

constexpr int kTracesAgree = 0;
constexpr int kTracesDiffer = 1;
constexpr int kTraceUnreadable = 2;

// Writes the comparison to out, its summary last, and answers kTracesAgree
// or kTracesDiffer; kTraceUnreadable, with nothing written, when a trace
// could not be read to the point the answer needs, or holds no event at
// all (then *trouble says what was read instead).
int compare_traces(TraceReader& expected, TraceReader& actual, const CompareOptions& options,
                   std::FILE* out, std::string* trouble = nullptr);

// Events this many beyond a differing pair are compared to tell a line
// missing or extra from one that merely differs: the reading under which
// more of them line up wins.
constexpr int kResyncEvents = 3;
// After a mismatch, the traces are looked for where they agree again on
// kResyncEvents events in a row, this many events ahead on each side at
// most.
constexpr size_t kResyncWindow = 100;
