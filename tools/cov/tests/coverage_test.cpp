// The coverage bins against small hand-made programs whose coverage is
// known by reasoning: the words are assembled by hand from the instruction
// encodings, and each expected count follows from the instruction set
// (an ADD of 0xf8 and 0x08 carries out of bits 3 and 7, a DEC of 2 leaves
// Z clear so BRNE is taken, ...), not from the tool's own output.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tools/cov/coverage.h"
#include "tools/cov/runner.h"

namespace {

struct CoverageCase {
    const char* name;
    std::vector<uint16_t> words;
    bool exbi;
    std::vector<std::pair<const char*, uint64_t>> want;  // bin name, count
};

const CoverageCase kCases[] = {
    {"add_sets_carry_and_half_carry",
     {0xEF08, 0xE018, 0x0F01, 0x9588},  // ldi r16,0xf8; ldi r17,0x08; add r16,r17; sleep
     false,
     {{"ADD", 1}, {"ADD C=1", 1}, {"ADD H=1", 1}, {"ADD Z=1", 1}, {"ADD N=0", 1}, {"ADD V=0", 1},
      {"ADD S=0", 1}, {"ADD C=0", 0}, {"ADD H=0", 0}, {"ADD alias", 0}, {"ADD plain", 1}, {"LDI", 2}, {"SLEEP", 1},
      {"ended at SLEEP", 1}, {"ended at the step limit", 0}}},
    {"brne_taken_over_a_nop",
     {0xE002, 0x950A, 0xF409, 0x0000, 0x9588},  // ldi r16,2; dec r16; brne .+2; nop; sleep
     false,
     {{"brne taken", 1}, {"brne not taken", 0}, {"breq taken", 0}, {"NOP", 0}, {"DEC Z=0", 1},
      {"DEC Z=1", 0}}},
    {"store_to_page2_while_locked",
     // ldi r16,0; out 0x33,r16; ldi r26,0x50; ldi r27,0x02; st X,r16; sleep
     {0xE000, 0xBF03, 0xE5A0, 0xE0B2, 0x930C, 0x9588},
     false,
     {{"write page2 locked (dropped)", 1}, {"write page2 unlocked", 0}, {"write page2", 1},
      {"page 2 locked again", 1}, {"program memory locked again", 0}, {"program memory unlocked", 0},
      {"write command 0x33", 1}, {"ST_X", 1}, {"write ram", 0}}},
    {"sbrs_skips_an_inc",
     {0xE001, 0xFF00, 0x9503, 0x9588},  // ldi r16,1; sbrs r16,0; inc r16; sleep
     false,
     {{"SBRS skips", 1}, {"SBRS does not skip", 0}, {"skipped INC", 1}, {"INC", 0}}},
    {"load_through_x_into_its_own_alias",
     // ldi r26,0x60; ldi r27,0; ld r10,X+ (r10 is r26: defined, it runs); sleep
     {0xE6A0, 0xE0B0, 0x90AD, 0x9588},
     false,
     {{"LD_X_postinc", 1}, {"LD_X_postinc alias", 1}, {"LD_X_postinc plain", 0}, {"LD_X_postinc pointer-register", 1}, {"read ram", 1},
      {"undefined LD_X_postinc", 0}}},
    {"undefined_load_ends_the_run",
     {0xE6A0, 0xE0B0, 0x91AD, 0x9588},  // ...; ld r26,X+; sleep
     false,
     {{"undefined LD_X_postinc", 1}, {"ended at an undefined combination", 1}, {"LD_X_postinc", 0},
      {"SLEEP", 0}, {"ended at SLEEP", 0}}},
    {"push_and_pop_across_the_wrap",
     {0x930F, 0x911F, 0x9588},  // push r16 at SP 0 (to 0x10000); pop r17 at SP 0xffff; sleep
     false,
     {{"push at SP 0000 (wraps to ffff)", 1}, {"write window-beyond-ffff", 1}, {"push into the window", 1},
      {"write window locked (dropped)", 1}, {"pop at SP ffff (wraps to 0000)", 1}, {"read io", 1}}},
    {"program_word_rewritten_before_it_runs",
     // ldi r16,0x1d; out 0x33,r16; ldi r30,0x10; ldi r31,0x40; ldi r17,0x03; st Z+,r17;
     // ldi r17,0x95; st Z+,r17; nop (becomes inc r16); sleep
     {0xE10D, 0xBF03, 0xE1E0, 0xE4F0, 0xE013, 0x9311, 0xE915, 0x9311, 0x0000, 0x9588},
     false,
     {{"program memory unlocked", 1}, {"page 2 locked again", 1}, {"write latch loaded", 1},
      {"write window unlocked", 2}, {"program word written", 1}, {"rewritten word ran", 1}, {"INC", 1},
      {"NOP", 0}}},
    {"cbi_copies_the_old_bit_under_exbi",
     {0xE004, 0xB903, 0x981A, 0x9588},  // ldi r16,4; out 0x03,r16; cbi 0x03,2; sleep
     true,
     {{"CBI T=1", 1}, {"CBI T=0", 0}, {"write latch 0x03", 2}, {"read latch 0x03", 1}}},
    {"cbi_leaves_t_alone_without_exbi",
     {0xE004, 0xB903, 0x981A, 0x9588},
     false,
     {{"CBI", 1}, {"CBI T=1", 0}, {"CBI T=0", 0}}},
    {"load_from_the_ram_under_the_io_registers",
     {0xE3E0, 0xE0F8, 0x8100, 0x9588},  // ldi r30,0x30; ldi r31,0x08; ld r16,Z; sleep
     false,
     {{"read alias-under-io", 1}, {"LDD_Z", 1}, {"read ram", 0}}},
};

void PrintTo(const CoverageCase& c, std::ostream* os) { *os << c.name; }
class Coverage : public testing::TestWithParam<CoverageCase> {};

TEST_P(Coverage, CountsWhatTheProgramDid) {
    const CoverageCase& c = GetParam();
    qvcov::Counts counts;
    qvcov::RunOptions options;
    options.exbi = c.exbi;
    options.max_steps = 100;
    ASSERT_EQ(qvcov::run_words(c.words.data(), c.words.size(), options, counts), "");
    EXPECT_EQ(counts.runs, 1u);
    for (const auto& [name, want] : c.want) {
        const int bin = qvcov::model().find(name);
        ASSERT_NE(bin, qvcov::kNoBin) << name;
        EXPECT_EQ(counts.bins[bin], want) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(HandMade, Coverage, testing::ValuesIn(kCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(CoverageRun, StepLimitIsItsOwnEnding) {
    const uint16_t loop[] = {0xCFFF};  // rjmp .-2: forever
    qvcov::Counts counts;
    qvcov::RunOptions options;
    options.max_steps = 50;
    ASSERT_EQ(qvcov::run_words(loop, 1, options, counts), "");
    EXPECT_EQ(counts.bins[qvcov::model().end_limit], 1u);
    EXPECT_EQ(counts.bins[qvcov::model().hit[qvgen::form_index("RJMP")]], 50u);
    EXPECT_EQ(counts.instructions, 50u);
}

// ldi r16,0xf8; ldi r17,0x08; add r16,r17; sleep: an ADD that sets C and H.
const uint16_t kAdd[] = {0xEF08, 0xE018, 0x0F01, 0x9588};

TEST(CoverageFile, MergesBySumAndRefusesWhatItDoesNotKnow) {
    qvcov::Counts one;
    ASSERT_EQ(qvcov::run_words(kAdd, 4, {}, one), "");
    const std::string file = qvcov::to_file(one);
    qvcov::Counts merged;
    ASSERT_EQ(qvcov::from_file(file, merged), "");
    ASSERT_EQ(qvcov::from_file(file, merged), "");
    EXPECT_EQ(merged.runs, 2u);
    EXPECT_EQ(merged.instructions, 8u);
    EXPECT_EQ(merged.bins[qvcov::model().find("ADD C=1")], 2u);

    struct Bad {
        std::string text, why;
    };
    const std::string header = file.substr(0, file.find('\n') + 1);
    const Bad bad[] = {
        {"", "empty"},
        {"quorvik-cov coverage 2\n", "not a quorvik-cov coverage file"},
        {file + "bin 1 ADD Q=1\n", "unknown bin"},
        {file + "bin 1 ADD C=1\n", "twice"},
        {header + "runs 1\ninstructions 4\n", "missing"},
        {file + "hello\n", "not a line"},
        {header + "runs x\n", "bad number"},
    };
    for (const Bad& b : bad) {
        qvcov::Counts c;
        const std::string e = qvcov::from_file(b.text, c);
        EXPECT_NE(e.find(b.why), std::string::npos) << b.why << ": got " << e;
        EXPECT_EQ(c.runs, 0u);
    }
}

TEST(CoverageReport, ListsHolesBeforeHits) {
    qvcov::Counts c;
    ASSERT_EQ(qvcov::run_words(kAdd, 4, {}, c), "");
    const std::string t = qvcov::report_text(c);
    const size_t holes = t.find("holes:"), hits = t.find("hits:");
    ASSERT_NE(holes, std::string::npos);
    ASSERT_NE(hits, std::string::npos);
    EXPECT_LT(holes, t.find("ADD C=0"));  // a hole, listed among the holes
    EXPECT_LT(hits, t.find("ADD C=1"));   // a hit, listed only among the hits
    EXPECT_EQ(qvcov::holes(c, {qvcov::Need::never}).size(), 1u);  // the step limit
    const std::string html = qvcov::report_html(c);
    EXPECT_NE(html.find("title=\"ADD C=1: 1\""), std::string::npos);
    EXPECT_NE(qvcov::report_json(c).find("{\"group\": \"flags\", \"name\": \"ADD C=1\", \"count\": 1"),
              std::string::npos);
}

}  // namespace

namespace {

// The safety net under every run: the address the tool works out against
// the library's event, on records made up here.
TEST(CoverageCrossCheck, NamesAnAddressTheLibraryPutElsewhere) {
    const qvgen::Form& ld = qvgen::kForms[qvgen::form_index("LD_X")];
    const qvgen::Form& st = qvgen::kForms[qvgen::form_index("ST_X")];
    auto record = [](uint8_t kind, uint32_t address) {
        qv_record r{};
        r.pc = 0x12;
        r.opcode = 0x900C;
        r.event_count = 1;
        r.events[0].kind = kind;
        r.events[0].address = address;
        return r;
    };
    EXPECT_EQ(qvcov::address_disagreement(record(QV_EV_LOAD, 0x0850), ld, 0x0850), "");
    EXPECT_EQ(qvcov::address_disagreement(record(QV_EV_LOAD, 0x0850), ld, 0x0851),
              "PC 0012, 900c LD_X: the library's load address 0x0850, the instruction's 0x0851");
    EXPECT_EQ(qvcov::address_disagreement(record(QV_EV_STORE, 0x050), st, 0x0850), "");  // by RAM index
    EXPECT_NE(qvcov::address_disagreement(record(QV_EV_STORE, 0x051), st, 0x0850), "");
    EXPECT_NE(qvcov::address_disagreement(record(QV_EV_STORE, 0x000), st, 0x4000), "");  // the window prints none
    qv_record none{};
    EXPECT_EQ(qvcov::address_disagreement(none, st, 0x4000), "");
    EXPECT_NE(qvcov::address_disagreement(none, st, 0x0060).find("store address none, the instruction's 0x0060"),
              std::string::npos);
    EXPECT_NE(qvcov::address_disagreement(none, ld, 0x0060), "");  // every load has its event
}

}  // namespace
