// Constrained-random reduced-core programs that always end at SLEEP.
//
// A program is a run of blocks, each straight-line code with forward
// transfers only: branches and jumps land further down their own block,
// a call goes to a subroutine placed right after it and returns before a
// jump over that subroutine, and the only backward edges are counted loops
// whose counter nothing in the body writes. So every word runs at most
// once, or as many times as its loop counts, and the sum of those counts
// is an upper bound on the instructions a run takes to reach the SLEEP at
// the end: the bound the listing states.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/gen/forms.h"
#include "disasm/disasm.h"

namespace qvgen {

// The parts of the machine a program may be steered at, each a kind of
// block the generator can emit.
enum Region : uint32_t {
    kRam = 1u << 0,       // RAM 0x0040-0x07FF through pointers and LDS/STS
    kAlias = 1u << 1,     // its aliases 0x0800-0x3FFF, the bytes under the I/O registers among them
    kPage2 = 1u << 2,     // 0x0200-0x02FF, locked and unlocked
    kIo = 1u << 3,        // the latches and the registers without behaviour, by IN/OUT, the bit forms and the data space
    kIndirect = 1u << 4,  // the indirect port 0x1F and its address bytes 0x1E/0x20
    kLocks = 1u << 5,     // the status byte and the command register, every kind of value
    kSp = 1u << 6,        // SPL/SPH written and read
    kSreg = 1u << 7,      // SREG as I/O 0x3F and data address 0x003F
    kWindow = 1u << 8,    // reads through the program-memory window, past 0xFFFF included
    kPmWrite = 1u << 9,   // program-memory words written while unlocked, and code rewritten before it runs
    kStack = 1u << 10,    // pushes and pops with SP near its wrap, calls and returns
    kSkips = 1u << 11,    // a skip over each form
    kLoops = 1u << 12,    // counted loops (backward branches)
    kCorners = 1u << 13,  // arithmetic on operands at the carry, half-carry and overflow edges
    kBranches = 1u << 14, // forward branches over words that may or may not run
    kFar = 1u << 15,      // branches across 32-64 words, jumps and calls across hundreds to 2047
    kAllRegions = (1u << 16) - 1,
};
struct RegionName {
    const char* name;
    uint32_t bit;
    const char* what;
};
extern const RegionName kRegionNames[];
extern const int kRegionCount;

struct Options {
    uint64_t seed = 1;
    int length = 200;                 // words of program before the final SLEEP, roughly
    std::array<int, kFormCount> weights{};  // of the single-form picks; set by default_weights()
    int alias_percent = 20;           // five-bit register fields that name 0..15
    int corner_percent = 40;          // constants taken from the corner values
    uint32_t regions = kAllRegions;
    bool undefined = false;           // end at one of the twelve undefined pointer combinations
    int undecodable_percent = 0;      // of the single-form picks, an undecodable word instead
    int pad_to = 0;                   // words of data after the program, to this image size

    Options();
};

// Every form 1 but SLEEP, which only ends the program, 0.
std::array<int, kFormCount> default_weights();

struct Program {
    std::vector<uint16_t> words;
    int code_words = 0;    // words of code; the rest is data, never run
    int sleep_at = 0;      // word address of the final SLEEP
    uint64_t bound = 0;    // a run reaches SLEEP (or the undefined combination) within this many instructions
    std::vector<std::string> notes;    // per word, what the generator meant by it ("" for none)
    std::vector<std::string> headers;  // per word, a block comment to print above it
};

Program generate(const Options& o);

// The command line that regenerates the program, "--seed 7 --length 200 ...".
std::string options_text(const Options& o);

// The listing: a header with the seed, the options and the bound, then one
// line per word in quorvik-dis spelling with the generator's notes.
std::string listing_text(const Options& o, const Program& p);
// One word per line, "%04x", as a ROM image file holds them.
std::string image_text(const std::vector<uint16_t>& words);

// Option parsing shared with the tests: answers "" or what is wrong.
std::string parse_forms(const std::string& list, std::array<int, kFormCount>& weights);
std::string parse_regions(const std::string& list, uint32_t& regions);
// The group names --forms takes beside the form names.
std::vector<std::string> group_names();

}  // namespace qvgen
