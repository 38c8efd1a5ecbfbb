// quorvik-gen's generator: reproducible from its options, one listing line
// per word, and the options it parses steer what it emits.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "decoder/decode_table.h"
#include "tools/gen/forms.h"
#include "tools/gen/generator.h"

namespace {

using qvgen::Options;

// Counts the lines that do not start with ';'; an empty line would count as a word too. The text
// must end in a newline, because each step moves one past the newline just found.
int lines_of_words(const std::string& listing) {
    int n = 0;
    size_t start = 0;
    while (start < listing.size()) {
        const size_t end = listing.find('\n', start);
        if (listing[start] != ';') ++n;
        start = end + 1;
    }
    return n;
}

// The form table is written apart from the decoder; the two must still
// agree on every word, or the generator and the coverage would name forms
// the simulator does not run.
TEST(FormTable, AgreesWithTheDecoderOnEveryWord) {
    int differ = 0;
    // The counter is an int because a uint16_t would wrap from 65535 to 0 and the loop would not
    // end.
    for (int w = 0; w < 65536; ++w) {
        const Pattern* row = find_pattern(static_cast<uint16_t>(w));
        const int i = qvgen::form_of(static_cast<uint16_t>(w));
        const std::string mine = i < 0 ? "-" : qvgen::kForms[i].name, theirs = row ? row->name : "-";
        // The counter rises only on a mismatch, so the first five are printed and the final check
        // still sees the total. "-" stands for no form on either side, so a word only one table
        // knows is a mismatch too.
        if (mine != theirs && ++differ <= 5) ADD_FAILURE() << std::hex << w << ": " << mine << " vs " << theirs;
    }
    EXPECT_EQ(differ, 0);
}

// Two separate calls with equal options must agree, so generate may carry no state from one call
// to the next.
TEST(Generator, SameOptionsSameProgramAnotherSeedAnother) {
    Options o;
    o.seed = 12345;
    const qvgen::Program a = qvgen::generate(o), b = qvgen::generate(o);
    EXPECT_EQ(a.words, b.words);
    EXPECT_EQ(qvgen::listing_text(o, a), qvgen::listing_text(o, b));
    o.seed = 12346;
    EXPECT_NE(qvgen::generate(o).words, a.words);
}

TEST(Generator, ListingHasTheOptionsAndALinePerWord) {
    Options o;
    o.seed = 9;
    o.pad_to = 400;
    ASSERT_EQ(qvgen::parse_forms("add=2,sub", o.weights), "");
    const qvgen::Program p = qvgen::generate(o);
    const std::string t = qvgen::listing_text(o, p);
    EXPECT_EQ(t.rfind("; quorvik-gen --seed 9 --length 200 ", 0), 0u) << t.substr(0, 200);
    EXPECT_NE(t.find("--forms add=2,sub"), std::string::npos);
    EXPECT_NE(t.find("--pad 400"), std::string::npos);
    EXPECT_EQ(lines_of_words(t), static_cast<int>(p.words.size()));
    EXPECT_EQ(p.words.size(), 400u);
    // sleep_at is an index into words, and 0x9588 is the AVR encoding of SLEEP.
    EXPECT_EQ(p.words[p.sleep_at], 0x9588);
    EXPECT_GE(p.bound, static_cast<uint64_t>(p.code_words) / 2);
}

// With no block kinds and one form, the program is that form and the
// start-up and ending every program needs.
TEST(Generator, FormsAndRegionsChooseTheWords) {
    Options o;
    ASSERT_EQ(qvgen::parse_forms("adc", o.weights), "");
    ASSERT_EQ(qvgen::parse_regions("none", o.regions), "");
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        o.seed = seed;
        const qvgen::Program p = qvgen::generate(o);
        std::set<std::string> names;
        // form_of answers a negative index for a word with no form, so this lookup relies on every
        // word below code_words decoding.
        for (int i = 0; i < p.code_words; ++i) names.insert(qvgen::kForms[qvgen::form_of(p.words[i])].name);
        // Set equality fails both ways: on a form that was not asked for and on one of the four
        // that never appeared.
        EXPECT_EQ(names, (std::set<std::string>{"ADC", "LDI", "OUT", "SLEEP"}));
        EXPECT_EQ(p.bound, static_cast<uint64_t>(p.code_words));  // no loop: each word at most once
    }
}

// The reduced AVR core has only r16 to r31, so a register field below 16 is an alias. At 0 percent
// no field may be one; at 100 percent every field must be.
TEST(Generator, AliasesOnlyWhenAsked) {
    Options o;
    ASSERT_EQ(qvgen::parse_forms("alu", o.weights), "");
    ASSERT_EQ(qvgen::parse_regions("none", o.regions), "");
    for (int percent : {0, 100}) {
        o.alias_percent = percent;
        int low = 0, fields = 0;
        for (uint64_t seed = 1; seed <= 10; ++seed) {
            o.seed = seed;
            for (uint16_t w : qvgen::generate(o).words) {
                const int i = qvgen::form_of(w);
                // Words without a form and forms of other shapes are passed over; each word kept
                // adds two fields, d and r.
                if (i < 0 || qvgen::kForms[i].shape != qvgen::Shape::two_regs) continue;
                const qvgen::Operands op = qvgen::operands_of(qvgen::kForms[i], w);
                fields += 2;
                low += (op.d < 16) + (op.r < 16);
            }
        }
        // Guards against an empty pass: with no two-register words, low and fields would both be 0
        // and the next check would hold for nothing.
        ASSERT_GT(fields, 50);
        EXPECT_EQ(low, percent ? fields : 0);
    }
}

struct ParseCase {
    const char* name;
    const char* list;
    const char* error;  // part of the message, "" for none
    const char* form;   // a form and the weight it must get
    int weight;
};
// A plain list sets the forms it leaves out to 0, so "add=3,sub" drops RJMP; a list that starts
// with a minus keeps the other weights, so "-rjmp" leaves ADD at 1.
const ParseCase kParseCases[] = {
    {"weights_given", "add=3,sub", "", "ADD", 3},
    {"unnamed_forms_drop_out", "add=3,sub", "", "RJMP", 0},
    {"a_group", "load", "", "LDD_Y", 1},
    {"minus_keeps_the_rest", "-rjmp", "", "ADD", 1},
    {"minus_removes", "-rjmp", "", "RJMP", 0},
    {"sleep_only_when_named", "all", "", "SLEEP", 0},
    {"case_does_not_matter", "LD_x_PostInc=7", "", "LD_X_postinc", 7},
    {"unknown_form", "add,nosuch", "unknown form", "", 0},
    {"bad_weight", "add=x", "bad weight", "", 0},
    {"removal_with_weight", "-add=2", "bad weight", "", 0},
    {"empty", "", "empty", "", 0},
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
// struct's raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
class ParseForms : public testing::TestWithParam<ParseCase> {};
TEST_P(ParseForms, WeightsOrError) {
    const ParseCase& c = GetParam();
    // Parsing starts from the default weights, which gives the removal cases something to take
    // away from.
    auto w = qvgen::default_weights();
    const std::string e = qvgen::parse_forms(c.list, w);
    if (*c.error) {
        EXPECT_NE(e.find(c.error), std::string::npos) << e;
    } else {
        ASSERT_EQ(e, "");
        EXPECT_EQ(w[qvgen::form_index(c.form)], c.weight);
    }
}
// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ParseForms, testing::ValuesIn(kParseCases),
                         [](const auto& i) { return std::string(i.param.name); });

// The same r goes through every call on purpose: it holds only ram and window before "-pmwrite",
// yet the answer is all regions but one, so a removal starts from the full set and not from the
// old value.
TEST(ParseRegions, NamesAndRemovals) {
    uint32_t r = 0;
    EXPECT_EQ(qvgen::parse_regions("ram,window", r), "");
    EXPECT_EQ(r, qvgen::kRam | qvgen::kWindow);
    EXPECT_EQ(qvgen::parse_regions("-pmwrite", r), "");
    EXPECT_EQ(r, qvgen::kAllRegions & ~qvgen::kPmWrite);
    EXPECT_EQ(qvgen::parse_regions("none", r), "");
    EXPECT_EQ(r, 0u);
    EXPECT_NE(qvgen::parse_regions("ram,bogus", r).find("unknown region"), std::string::npos);
}

}  // namespace
