// The functional-coverage model of the reduced core: a fixed list of bins,
// the counts a run adds to them, a per-run file, its merge, and the three
// reports (text with the holes first, JSON, HTML with the form x outcome
// grid).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/gen/forms.h"

namespace qvcov {

// What it takes for quorvik-gen's programs to reach a bin.
enum class Need : uint8_t {
    defaults,     // the generator's default options
    exbi,         // runs under -exbi (CBI/SBI copy the old bit into T)
    undefined,    // --undefined: the run ends at that combination
    undecodable,  // --undecodable
    never,        // nothing the generator does reaches it (the reason is in the bin's note)
};
const char* need_name(Need n);

struct Bin {
    std::string group;  // form, flags, transfer, skip, region, io, lock, stack, program, end
    std::string name;   // unique: "ADD alias", "ADD C=1", "BRBC 1 taken", "write page2 locked"
    Need need = Need::defaults;
    std::string note;   // why it is out of reach, for Need::never
};

constexpr int kNoBin = -1;
constexpr int kRegions = 8;
constexpr int kIoRegs = 12;
constexpr int kOffsetRanges = 6;
// The range bin of a relative offset k (words, PC + k + 1) of a form whose
// offsets run from -limit to limit - 1 (64 for a branch, 2048 for RJMP and
// RCALL): back near the limit, back long, back short, forward short,
// forward long, forward near the limit.
int offset_range(int k, int limit);

// Index of every bin by what it counts; kNoBin where a combination cannot
// happen (a flag the form never writes, a class the form has no field for).
struct Model {
    std::vector<Bin> bins;
    std::array<int, qvgen::kFormCount> hit{}, plain{}, alias{}, pointer{}, taken{}, not_taken{}, skipped{}, undefined{};
    std::array<std::array<std::array<int, 2>, 8>, qvgen::kFormCount> flag{};
    int skipped_undecodable = 0, undecodable_ran = 0;
    // By SREG bit: [0] BRBC (brne, brcc, ...), [1] BRBS (breq, brcs, ...).
    std::array<std::array<int, 8>, 2> branch_taken{}, branch_not_taken{};
    std::array<int, kRegions> read{}, write{};
    int write_page2_locked = 0, write_page2_unlocked = 0, write_window_locked = 0, write_window_unlocked = 0;
    int indirect_page2_locked = 0, indirect_under_io = 0;
    std::array<int, kIoRegs> io_read{}, io_write{};
    int pm_unlocked = 0, pm_locked = 0, page2_unlocked = 0, page2_locked = 0, both_locked = 0;
    int wrap_down = 0, wrap_up = 0, push_io = 0, push_window = 0;
    int pm_word_written = 0, pm_latch_only = 0, pm_rewritten_ran = 0;
    int end_sleep = 0, end_undefined = 0, end_limit = 0;
    // Offsets of the transfers taken, by range (offset_range): [0] the
    // conditional branches, [1] RJMP, [2] RCALL.
    std::array<std::array<int, kOffsetRanges>, 3> offset{};

    int find(const std::string& name) const;  // kNoBin when unknown
};
const Model& model();

// Regions of the data space, as the bins name them.
extern const char* const kRegionNames[kRegions];
// The region of a data address (may exceed 0xFFFF), for a window of
// window_bytes bytes.
int region_of(uint32_t address, unsigned window_bytes);
// The I/O bins: 0x03, 0x07, 0x08, 0x1e, 0x1f, 0x20, 0x32, 0x33, 0x3d, 0x3e, 0x3f, any other.
int io_bin(unsigned address);

struct Counts {
    uint64_t runs = 0, instructions = 0;
    std::vector<uint64_t> bins;  // by model().bins index
    Counts();
    void add(const Counts& other);
};

// The per-run file: a header line, the totals, one "bin COUNT NAME" line per
// bin. Reading refuses anything it does not understand, naming the line.
std::string to_file(const Counts& c);
std::string from_file(const std::string& text, Counts& into);  // "" or what is wrong; adds to into

std::string report_text(const Counts& c);
std::string report_json(const Counts& c);
std::string report_html(const Counts& c);
// Holes among the bins whose need is in `needs`.
std::vector<int> holes(const Counts& c, const std::vector<Need>& needs);

}  // namespace qvcov
