/*
 * Checks how simulator output that is not a clean event line is classed, shown and stripped of its
 * prefix. find_shape separates a damaged event from chatter, binary_line and printable deal with
 * raw bytes, and digits_alike and PrefixMatcher settle whether a text is a prefix. One test sends
 * two temporary files through TraceReader and compare_traces, then searches the printed answer for
 * the captured time. The last test runs plain_read and plain_verdict on strings in memory.
 */
#include "tools/tracecmp/line_shape.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/tracecmp/compare.h"
#include "tools/tracecmp/plain_reader.h"
#include "tools/tracecmp/prefix.h"
#include "tools/tracecmp/trace_reader.h"

namespace {

struct ShapeCase {
    const char* name;
    std::string line;
    bool event;  // an event with a defect, or chatter
    // Compared only when event is true; the chatter rows carry step just to fill the field.
    EventKind kind;
};
// GoogleTest finds this by argument-dependent lookup and shows the case name in a failure instead
// of the struct's raw bytes.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

const ShapeCase kShapes[] = {
    {"trailing_space", "S mem[0040] = 5a : PC 0028 FLAGS 02 SP 013d ", true, EventKind::store},
    {"time_stamp", "@ 10ns: L r16 = f0 : PC 0000 FLAGS 00 SP 0000", true, EventKind::reg},
    {"upper_case", "L R16 = F0 : pc 0000 Flags 00 sp 013F", true, EventKind::reg},
    {"escape_sequences", "\x1b[32mSLEEP  : PC 0008 FLAGS 00 SP 0000\x1b[0m", true, EventKind::sleep},
    {"control_byte", "       :\x07PC 0006 FLAGS 14 SP 0000", true, EventKind::step},
    {"no_break_space", "L r17\xc2\xa0= 02 : PC 0001 FLAGS 00 SP 0000", true, EventKind::reg},
    {"stamp_only", "pc=0010 flags=00 sp=0000", true, EventKind::step},
    {"store_without_stamp", "# S mem[0041] = 31", true, EventKind::store},
    {"register_without_stamp", "tb: L r 5 = 01", true, EventKind::reg},
    {"sleep_colon", "SLEEP :", true, EventKind::sleep},
    {"inst_count", "[top] *** INST-COUNT 9 ***", true, EventKind::report},
    {"register_row", "| r16:31 r17:20 r18:00", true, EventKind::report},
    {"ram_row", "@ 150ns: 0040: 10 31 00 00 00 00 00 00 00 00 00 00 00 00 00 00", true, EventKind::report},
    {"reset_message", "# top_tb: reset released at 100ns", false, EventKind::step},
    {"sleep_word", "# top_tb: SLEEP at 190 ns", false, EventKind::step},
    {"pc_alone", "PC mismatch reported by the scoreboard", false, EventKind::step},
    {"banner", "******** TEST PASSED ********", false, EventKind::step},
    {"blank", "", false, EventKind::step},
};

class Shapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(Shapes, EventOrChatter) {
    const Shape s = find_shape(GetParam().line);
    EXPECT_EQ(s.found, GetParam().event);
    if (GetParam().event) {
        EXPECT_EQ(s.fields.kind, GetParam().kind);
    }
}

// GoogleTest accepts only letters, digits and underscores in a generated name and needs the names
// to be unique, which binds the name column of kShapes.
INSTANTIATE_TEST_SUITE_P(Cases, Shapes, testing::ValuesIn(kShapes), [](const auto& i) { return std::string(i.param.name); });

TEST(Shapes, ValuesReadThroughTheDefect) {
    // The escape sequence, MEM and the capital digits are defects, yet the values must still come
    // out: 004A as 0x4a, F0 as 0xf0.
    const Shape s = find_shape("\x1b[1mS MEM[004A] = F0 : PC 0001 FLAGS 00 SP 013F");
    ASSERT_TRUE(s.fields_read);
    EXPECT_EQ(s.fields.target, 0x4a);
    EXPECT_EQ(s.fields.value, 0xf0);
    EXPECT_EQ(s.fields.pc, 1);
    EXPECT_EQ(s.fields.sp, 0x13f);
    EXPECT_FALSE(find_shape("L r16 = f0 : PC 0000 FLA").fields_read);  // cut short
}

TEST(Bytes, BinaryData) {
    // The length is given because construction from a bare literal would stop at the NUL: 11
    // bytes, the NUL and 8 more make 20.
    const std::string nul("L r16 = f0 \0 PC 0000", 20);
    EXPECT_TRUE(binary_line(nul.data(), nul.size()));
    const std::string odd(12, '\x01');
    EXPECT_TRUE(binary_line(odd.data(), odd.size()));
    // Escape sequences, tabs and UTF-8 text are text.
    const std::string text = "\x1b[31m\tr\xc3\xa9sultat \xe2\x9c\x93\x1b[0m";
    EXPECT_FALSE(binary_line(text.data(), text.size()));
    // A few odd bytes in a long line leave it text.
    const std::string some = std::string(7, '\x02') + std::string(40, 'x');
    // Here 7 bytes of 47 are odd, against 12 of 12 in the binary case above.
    EXPECT_FALSE(binary_line(some.data(), some.size()));
}

TEST(Printable, InvisibleBytesMadeVisible) {
    EXPECT_EQ(printable("\xef\xbb\xbfL r16"), "<U+FEFF>L r16");
    // The literal is split because a hex escape takes as many hex digits as follow, so the b would
    // become part of \xa0.
    EXPECT_EQ(printable("a\xc2\xa0" "b"), "a<U+00A0>b");
    EXPECT_EQ(printable("\x07\x1b[0m"), "\\x07\\x1b[0m");
    EXPECT_EQ(printable("\xff\xc3"), "\\xff\\xc3");       // no UTF-8
    // The three-byte pattern would decode these to U+D800, so the bytes are shown one by one.
    EXPECT_EQ(printable("\xed\xa0\x80"), "\\xed\\xa0\\x80");  // a surrogate is no character
    EXPECT_EQ(printable("\xf0\x9f\x98\x80"), "<U+1F600>");
}

// alike is true where swapping one digit of a text for another cannot change the match. A false
// answer does not prove the opposite: \pN takes all ten digits and is still expected to be false.
struct PatternCase {
    const char* pattern;
    bool alike;
};
const PatternCase kPatterns[] = {
    {"@ [0-9]+ns: ", true},        {"@ \\d+ ns: ", true},        {"\\[ *[0-9]{1,12}\\] ", true},
    {"(?P<time>[0-9]+): ", true},  {"[[:digit:]]+\\|", true},     {"[^0-9]*: ", true},
    {"top\\.u[0-9]\\.trace: ", true}, {"# [0-5]+ ", false},       {"cycle 1[0-9]*: ", false},
    {"\\x31: ", false},            {"\\pN+ ", false},             {"[05-9]: ", false},
};

TEST(Prefix, DigitsAlike) {
    for (const PatternCase& c : kPatterns) EXPECT_EQ(digits_alike(c.pattern), c.alike) << c.pattern;
}

// Whatever the path, the matcher answers as the regex does, first time
// and from its table.
TEST(Prefix, MatcherAnswersAsTheRegex) {
    // Several texts differ only in their digits. "# 0123 " matches "# [0-5]+ " and "# 0129 " does
    // not, so a table that merged digits for that pattern would give one of them the wrong answer.
    const char* texts[] = {"@ 10ns: ", "@ 99ns: ", "@ 10ns:", "@ ns: ", "@ 1234567ns: ", "@ 12a4ns: ", "[  42] ",
                           "[42] ", "7: ", "17: ", "# 0123 ", "# 0129 ", "cycle 12: ", "cycle 22: ", "top.u3.trace: ",
                           "x: ", ": ", ""};
    for (const char* p : {"@ [0-9]+ns: ", "\\[ *[0-9]{1,12}\\] ", "(?P<time>[0-9]+): ", "# [0-5]+ ", "cycle 1[0-9]*: ",
                          "top.u3.trace: ", "[^0-9]*: "}) {
        const re2::RE2 regex(p);
        PrefixMatcher m(regex);
        // The matcher is built outside this loop, so the second round meets whatever the first one
        // stored.
        for (int round = 0; round < 2; ++round)
            for (const char* t : texts)
                EXPECT_EQ(m.whole(t), re2::RE2::FullMatch(t, regex)) << p << " on \"" << t << "\"";
    }
    // The temporary regex lives to the end of the full expression, so path() has to be called
    // within it.
    EXPECT_EQ(PrefixMatcher(re2::RE2("tb: ")).path(), PrefixMatcher::Path::literal);
    EXPECT_EQ(PrefixMatcher(re2::RE2("@ [0-9]+ns: ")).path(), PrefixMatcher::Path::digits_alike);
    EXPECT_EQ(PrefixMatcher(re2::RE2("cycle 1[0-9]*: ")).path(), PrefixMatcher::Path::regex);
}

// A group named time shows its text beside each ACTUAL line of the answer.
TEST(Prefix, TimeBesideActualLines) {
    const std::string e = "L r16 = 01 : PC 0000 FLAGS 00 SP 0000\nL r17 = 02 : PC 0001 FLAGS 00 SP 0000\n";
    const std::string a = "@ 110 ns: L r16 = 01 : PC 0000 FLAGS 00 SP 0000\n@ 120 ns: L r17 = 07 : PC 0001 FLAGS 00 SP 0000\n";
    // These must be writable arrays: mkstemp replaces the XXXXXX in place, and the names it leaves
    // there are opened and removed below.
    char ep[] = "/tmp/tracecmp_time_XXXXXX", ap[] = "/tmp/tracecmp_time_XXXXXX";
    for (auto [path, text] : {std::pair{ep, &e}, std::pair{ap, &a}}) {
        std::FILE* f = fdopen(mkstemp(path), "w");
        std::fwrite(text->data(), 1, text->size(), f);
        // Closing flushes the buffered text, which has to be on disk before the readers open the
        // file.
        std::fclose(f);
    }
    const re2::RE2 regex("@ (?P<time>[0-9]+) ns: ");
    PrefixMatcher m(regex);
    TraceReader er, ar;
    std::string error;
    ASSERT_TRUE(er.open(ep, error) && ar.open(ap, error));
    // Only the ACTUAL side gets the matcher; the expected lines carry no prefix.
    er.configure({nullptr, "EXPECTED", false, 3});
    ar.configure({&m, "ACTUAL", false, 3});
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(compare_traces(er, ar, CompareOptions{}, out), kTracesDiffer);
    // A stream that was just written must be repositioned before it is read.
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
    std::fclose(out);
    std::remove(ep);
    std::remove(ap);
    EXPECT_NE(text.find("\n  ACTUAL   line 2 (time 120): @ 120 ns: L r17 = 07"), std::string::npos) << text;
    EXPECT_NE(text.find("\n       1  (time 110)  @ 110 ns: L r16"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  EXPECTED line 2: L r17 = 02"), std::string::npos) << text;
}

// The plain reader on its own, against verdicts worked out by hand.
TEST(PlainReader, Verdicts) {
    const std::string t = "L r16 = 01 : PC 0000 FLAGS 00 SP 0000\nSLEEP  : PC 0001 FLAGS 00 SP 0000\n";
    const re2::RE2 stamp("@ [0-9]+ns: ");
    // The prefix applies to the second text only, and plain_verdict is told separately whether
    // there was one.
    auto verdict = [&](const std::string& e, const std::string& a, const re2::RE2* prefix) {
        return plain_verdict(plain_read(e, nullptr, false), plain_read(a, prefix, false), prefix != nullptr);
    };
    EXPECT_EQ(verdict(t, "# hello\n" + t, nullptr), PlainVerdict::agree);
    EXPECT_EQ(verdict(t, "\xef\xbb\xbf" + t, nullptr), PlainVerdict::agree);
    // The extra last line ends in a space. It must count as an event with a defect, not be skipped
    // like the "# hello" chatter.
    EXPECT_EQ(verdict(t, t + "L r16 = 01 : PC 0000 FLAGS 00 SP 0000 \n", nullptr), PlainVerdict::differ);
    EXPECT_EQ(verdict(t, "@ 1ns: L r16 = 01 : PC 0000 FLAGS 00 SP 0000\n@ 2ns: SLEEP  : PC 0001 FLAGS 00 SP 0000\n", &stamp),
              PlainVerdict::agree);
    EXPECT_EQ(verdict(t, t, &stamp), PlainVerdict::trouble);  // the prefix takes nothing
    // The explicit length keeps the NUL, which "\0" alone would lose.
    EXPECT_EQ(verdict(t, std::string("\0", 1) + t, nullptr), PlainVerdict::trouble);
}

}  // namespace
