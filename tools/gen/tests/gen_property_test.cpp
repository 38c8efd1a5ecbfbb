// quorvik-gen's claims, held by property over many seeds: the listing's
// first line regenerates the program, a program-memory write never leaves
// program memory unlocked past its block, SLEEP runs only where the
// listing says and within its bound, and the far transfers appear in
// long programs by default. Each program is run through the C API.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "quorvik/quorvik.h"
#include "tools/gen/forms.h"
#include "tools/gen/generator.h"

namespace {

using qvgen::Options;
using qvgen::Program;

// The options of a listing's first line, read back with the parsers the
// command line uses.
std::string parse_first_line(const std::string& listing, Options& o) {
    const std::string line = listing.substr(0, listing.find('\n'));
    const std::string lead = "; quorvik-gen ";
    if (line.rfind(lead, 0) != 0) return "no command line";
    std::istringstream in(line.substr(lead.size()));
    std::string name, value;
    while (in >> name) {
        if (name == "--undefined") {
            o.undefined = true;
            continue;
        }
        if (!(in >> value)) return "no value for " + name;
        if (name == "--seed") o.seed = std::stoull(value);
        else if (name == "--length") o.length = std::stoi(value);
        else if (name == "--aliases") o.alias_percent = std::stoi(value);
        else if (name == "--corners") o.corner_percent = std::stoi(value);
        else if (name == "--undecodable") o.undecodable_percent = std::stoi(value);
        else if (name == "--pad") o.pad_to = std::stoi(value);
        else if (name == "--forms") {
            if (std::string e = qvgen::parse_forms(value, o.weights); !e.empty()) return e;
        } else if (name == "--regions") {
            if (std::string e = qvgen::parse_regions(value, o.regions); !e.empty()) return e;
        } else return "unknown option " + name;
    }
    return "";
}

// Options drawn over the whole space the command line offers.
Options random_options(std::mt19937_64& rng) {
    auto below = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
    Options o;
    o.seed = rng() % 100000;
    o.length = 10 + below(150);
    o.alias_percent = below(101);
    o.corner_percent = below(101);
    switch (below(3)) {
    case 0: break;  // the default weights
    case 1:         // the default with a few taken out or reweighted
        for (int n = below(4); n >= 0; --n) o.weights[below(qvgen::kFormCount)] = below(4);
        break;
    default:  // a few forms from nothing
        o.weights.fill(0);
        for (int n = below(6); n >= 0; --n) o.weights[below(qvgen::kFormCount)] = 1 + below(3);
        break;
    }
    if (below(2)) o.regions = static_cast<uint32_t>(rng()) & qvgen::kAllRegions;
    o.undefined = below(5) == 0;
    o.undecodable_percent = below(4) == 0 ? below(30) : 0;
    o.pad_to = below(6) == 0 ? 1024 + below(3000) : 0;
    return o;
}

TEST(GeneratorClaims, NoGroupIsSpeltAsAForm) {
    for (const std::string& g : qvgen::group_names()) EXPECT_LT(qvgen::form_index(g), 0) << g;
}

// The case that showed it: WDR's weight apart from NOP's.
TEST(GeneratorClaims, ListingRegeneratesWithWdrTakenOut) {
    Options o;
    o.seed = 1;
    o.length = 30;
    ASSERT_EQ(qvgen::parse_forms("-wdr", o.weights), "");
    const Program p = qvgen::generate(o);
    Options back;
    ASSERT_EQ(parse_first_line(qvgen::listing_text(o, p), back), "");
    EXPECT_EQ(back.weights, o.weights);
    EXPECT_EQ(qvgen::generate(back).words, p.words);
}

TEST(GeneratorClaims, ListingRegeneratesTheProgramOverTheOptionSpace) {
    std::mt19937_64 rng(20261219);
    int differ = 0;
    for (int n = 0; n < 3000; ++n) {
        const Options o = random_options(rng);
        const Program p = qvgen::generate(o);
        const std::string listing = qvgen::listing_text(o, p);
        Options back;
        const std::string e = parse_first_line(listing, back);
        ASSERT_EQ(e, "") << listing.substr(0, listing.find('\n'));
        if (qvgen::generate(back).words != p.words && ++differ <= 3)
            ADD_FAILURE() << "another program from: " << listing.substr(0, listing.find('\n'));
    }
    EXPECT_EQ(differ, 0);
}

// Runs a program through the library, calling at(record, machine before it)
// for each instruction; answers the last record.
template <typename F>
qv_record run(const Program& p, uint64_t limit, F&& at) {
    qv_machine* m = qv_create();
    EXPECT_EQ(qv_load_words(m, p.words.data(), p.words.size()), QV_OK);
    qv_record r{};
    for (uint64_t i = 0; i < limit; ++i) {
        at(qv_get_pc(m), m);
        const qv_status s = qv_step(m, &r);
        if (s != QV_OK || (r.flags & QV_REC_SLEEP)) break;
    }
    qv_destroy(m);
    return r;
}

// Every block begins with program memory locked: a write block's lock
// command came after its store, and its target was a word already run.
TEST(GeneratorClaims, ProgramMemoryLockedAtEveryBlock) {
    Options o;
    o.length = 60;
    ASSERT_EQ(qvgen::parse_regions("pmwrite", o.regions), "");
    int blocks = 0, unlocked = 0;
    for (uint64_t seed = 1; seed <= 3000; ++seed) {
        o.seed = seed;
        const Program p = qvgen::generate(o);
        run(p, p.bound, [&](uint16_t pc, qv_machine* m) {
            if (pc >= p.headers.size() || p.headers[pc].rfind("block ", 0) != 0) return;
            ++blocks;
            if (!(qv_get_io(m, 0x32) & 0x80) && ++unlocked <= 3)
                ADD_FAILURE() << "seed " << seed << ": program memory unlocked at " << std::hex << pc;
        });
    }
    EXPECT_EQ(unlocked, 0);
    EXPECT_GT(blocks, 3000);
}

// SLEEP runs once, at the listing's "SLEEP at", within the bound; with
// --undefined the run ends at the combination just before it.
TEST(GeneratorClaims, SleepOnlyWhereTheListingSays) {
    for (bool undefined : {false, true}) {
        Options o;
        o.length = 120;
        o.undefined = undefined;
        for (uint64_t seed = 1; seed <= (undefined ? 300u : 1500u); ++seed) {
            o.seed = seed;
            const Program p = qvgen::generate(o);
            uint64_t steps = 0;
            const qv_record last = run(p, p.bound + 1, [&](uint16_t, qv_machine*) { ++steps; });
            const int want = undefined ? p.sleep_at - 1 : p.sleep_at;
            const bool ended = undefined ? (last.flags & QV_REC_UNDEFINED) != 0 : (last.flags & QV_REC_SLEEP) != 0;
            EXPECT_TRUE(ended && last.pc == want && steps <= p.bound)
                << "seed " << seed << (undefined ? " --undefined" : "") << ": ended at " << std::hex << last.pc
                << " after " << std::dec << steps << " steps, the listing says " << std::hex << want << " within "
                << std::dec << p.bound;
        }
    }
}

// Long programs carry long transfers by default, and every one of them
// runs to its SLEEP.
TEST(GeneratorClaims, LongProgramsHaveFarBranchesJumpsAndCalls) {
    Options o;
    o.length = 1500;
    const int programs = 200;
    int far_branch = 0, far_jump = 0;
    std::set<int> bins;
    for (uint64_t seed = 1; seed <= programs; ++seed) {
        o.seed = seed;
        const Program p = qvgen::generate(o);
        bool branch = false, jump = false;
        for (int a = 0; a < p.code_words; ++a) {
            const int i = qvgen::form_of(p.words[a]);
            if (i < 0) continue;
            const qvgen::Form& f = qvgen::kForms[i];
            const int k = qvgen::operands_of(f, p.words[a]).k;
            if (f.shape == qvgen::Shape::branch && (k >= 32 || k <= -32)) branch = true;
            if (f.shape == qvgen::Shape::relative && (k >= 256 || k <= -256)) jump = true;
        }
        far_branch += branch;
        far_jump += jump;
        const qv_record last = run(p, p.bound, [](uint16_t, qv_machine*) {});
        EXPECT_TRUE((last.flags & QV_REC_SLEEP) && last.pc == p.sleep_at) << "seed " << seed;
    }
    std::printf("far branches in %d, far jumps or calls in %d of %d programs\n", far_branch, far_jump, programs);
    EXPECT_GE(2 * far_branch, programs) << far_branch << " of " << programs;
    EXPECT_GE(3 * far_jump, programs) << far_jump << " of " << programs;
}

}  // namespace
