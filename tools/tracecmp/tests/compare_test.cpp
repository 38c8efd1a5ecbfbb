#include "tools/tracecmp/compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/state.h"

namespace {

// A trace written to a file of its own, as the comparator reads it.
class TraceFile {
public:
    explicit TraceFile(const std::string& text) {
        std::snprintf(path_, sizeof path_, "/tmp/tracecmp_test_XXXXXX");
        const int fd = mkstemp(path_);
        std::FILE* f = fdopen(fd, "w");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    ~TraceFile() { std::remove(path_); }
    const char* path() const { return path_; }

private:
    char path_[64];
};

struct Outcome {
    int status;
    std::string text;
};

Outcome compare(const std::string& expected, const std::string& actual, CompareOptions options = {}) {
    TraceFile e(expected), a(actual);
    TraceReader er, ar;
    std::string error;
    EXPECT_TRUE(er.open(e.path(), error) && ar.open(a.path(), error)) << error;
    std::FILE* out = std::tmpfile();
    const int status = compare_traces(er, ar, options, out);
    std::rewind(out);
    std::string text;
    for (int ch; (ch = std::fgetc(out)) != EOF;) text += static_cast<char>(ch);
    std::fclose(out);
    return {status, text};
}

std::string last_line(const std::string& text) {
    const size_t end = text.size() - 1;
    const size_t start = text.rfind('\n', end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

bool has_line(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

const std::string l1 = "L r16 = 01 : PC 0000 FLAGS 00 SP 0000\n";
const std::string l2 = "L r17 = 02 : PC 0001 FLAGS 00 SP 0000\n";
const std::string s3 = "S mem[0040] = 03 : PC 0002 FLAGS 00 SP 0000\n";
const std::string l4 = "L r18 = 04 : PC 0003 FLAGS 00 SP 0000\n";
const std::string l5 = "L r19 = 05 : PC 0004 FLAGS 00 SP 0000\n";
const std::string base = l1 + l2 + s3 + l4 + l5;

struct CompareCase {
    const char* name;
    std::string expected, actual;
    const char* headline;  // the line naming the first divergence
    const char* summary;   // the last line
};
void PrintTo(const CompareCase& c, std::ostream* os) { *os << c.name; }


// Each class of divergence from a pair of small traces; the third event
// is the one that differs unless the case says otherwise.
const CompareCase kCases[] = {
    {"value", base, l1 + l2 + "S mem[0040] = 07 : PC 0002 FLAGS 00 SP 0000\n" + l4 + l5,
     "event 3: different value", "first divergence at event 3, line 3"},
    {"address", base, l1 + l2 + "S mem[0041] = 03 : PC 0002 FLAGS 00 SP 0000\n" + l4 + l5,
     "event 3: different address", "first divergence at event 3, line 3"},
    {"register", base, l1 + "L r18 = 02 : PC 0001 FLAGS 00 SP 0000\n" + s3 + l4 + l5,
     "event 2: different register", "first divergence at event 2, line 2"},
    {"pc_and_flags", base, l1 + l2 + "S mem[0040] = 03 : PC 0003 FLAGS 01 SP 0000\n" + l4 + l5,
     "event 3: different PC and FLAGS", "first divergence at event 3, line 3"},
    {"sp", base, l1 + l2 + "S mem[0040] = 03 : PC 0002 FLAGS 00 SP 013f\n" + l4 + l5,
     "event 3: different SP", "first divergence at event 3, line 3"},
    {"missing", base, l1 + l2 + l4 + l5, "event 3: line missing from ACTUAL",
     "first divergence at event 3, line 3"},
    {"extra", base, l1 + l2 + l2 + s3 + l4 + l5, "event 3: extra line in ACTUAL",
     "first divergence at event 3, line 3"},
    // A value change that the following events still line up behind is a
    // difference, not a missing line, even when it is the last event.
    {"last_event_differs", base, l1 + l2 + s3 + l4 + "L r19 = 06 : PC 0004 FLAGS 00 SP 0000\n",
     "event 5: different value", "first divergence at event 5, line 5"},
    {"actual_ends_early", base, l1 + l2, "event 3: ACTUAL ends early", "first divergence at event 3, line 3"},
    {"expected_ends_early", l1 + l2, base, "event 3: EXPECTED ends early", "first divergence at event 3, line 3"},
    {"kind", base, l1 + l2 + "       : PC 0002 FLAGS 00 SP 0000\n" + "S mem[0099] = 00 : PC 0003 FLAGS 00 SP 0000\n",
     "event 3: different kind of line", "first divergence at event 3, line 3"},
    // The summary gives the line in ACTUAL, past its chatter.
    {"line_is_actual_line", base, "# reset\n" + l1 + "# tick\n" + l2 + "S mem[0040] = 07 : PC 0002 FLAGS 00 SP 0000\n",
     "event 3: different value", "first divergence at event 3, line 5"},
    {"agree_through_chatter", base, "# reset\n" + l1 + l2 + "\n" + s3 + l4 + l5 + "# done\n", nullptr,
     "traces agree: 5 events"},
};

class Divergence : public testing::TestWithParam<CompareCase> {};

TEST_P(Divergence, ClassifiedAndSummarised) {
    const CompareCase& c = GetParam();
    const Outcome o = compare(c.expected, c.actual);
    EXPECT_EQ(o.status, c.headline ? kTracesDiffer : kTracesAgree) << o.text;
    if (c.headline) {
        EXPECT_TRUE(has_line(o.text, c.headline)) << o.text;
    }
    EXPECT_EQ(last_line(o.text), c.summary) << o.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, Divergence, testing::ValuesIn(kCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(Divergence, FieldDetails) {
    const Outcome flags = compare(base, l1 + l2 + "S mem[0040] = 03 : PC 0002 FLAGS 03 SP 0000\n" + l4 + l5);
    EXPECT_TRUE(has_line(flags.text, "  FLAGS: 00 in EXPECTED, 03 in ACTUAL (Z and C differ)")) << flags.text;
    EXPECT_TRUE(has_line(flags.text, "  ACTUAL   line 3: S mem[0040] = 03 : PC 0002 FLAGS 03 SP 0000")) << flags.text;

    // r5 and r21 are one register of the machine under two numbers.
    const Outcome folded = compare(l1 + "L r21 = 02 : PC 0001 FLAGS 00 SP 0000\n",
                                   l1 + "L r 5 = 02 : PC 0001 FLAGS 00 SP 0000\n");
    EXPECT_TRUE(has_line(folded.text,
                         "  register: r21 in EXPECTED, r5 in ACTUAL (one register, r21, numbered differently)"))
        << folded.text;
}

const std::string kReport =
    "SLEEP  : PC 0004 FLAGS 00 SP 0000\n"
    "*** inst-count 5 ***\n"
    "*** gpr dump ***\n"
    " r16:01 r17:02 r18:00 r19:00 r20:00 r21:00 r22:00 r23:00\n"
    " r24:00 r25:00 r26:00 r27:00 r28:00 r29:00 r30:00 r31:00\n"
    "*** ram dump ***\n"
    "0040: 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
    "0050: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
    " * \n"
    "****************\n";

std::string report_with(const std::string& from, const std::string& to) {
    std::string r = kReport;
    r.replace(r.find(from), from.size(), to);
    return r;
}

// A report is one event; its divergence points at the line that differs.
TEST(Divergence, InTheReport) {
    const Outcome count = compare(l1 + kReport, l1 + report_with("count 5", "count 6"));
    EXPECT_TRUE(has_line(count.text, "event 3: different value in the final report (instruction count)")) << count.text;
    EXPECT_EQ(last_line(count.text), "first divergence at event 3, line 3");

    const Outcome reg = compare(l1 + kReport, l1 + report_with("r17:02", "r17:12"));
    EXPECT_TRUE(has_line(reg.text, "  r17: 02 in EXPECTED, 12 in ACTUAL")) << reg.text;
    EXPECT_EQ(last_line(reg.text), "first divergence at event 3, line 5");

    // RAM compares byte by byte, although one dump prints a row the other
    // folds into its " * ".
    const Outcome ram = compare(l1 + kReport,
                                l1 + report_with("0050: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n * \n",
                                                 "0050: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
                                                 "0060: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 09\n"
                                                 "0070: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n * \n"));
    EXPECT_TRUE(has_line(ram.text, "  RAM 006f: 00 in EXPECTED, 09 in ACTUAL")) << ram.text;
    EXPECT_EQ(last_line(ram.text), "first divergence at event 3, line 10");

    EXPECT_EQ(compare(l1 + kReport, l1 + kReport).status, kTracesAgree);
}

// The registers and RAM shown are those the agreeing lines set, register
// numbers folded as the machine folds them.
TEST(Divergence, MachineBuiltFromTheTrace) {
    const std::string e = "L r 5 = ab : PC 0000 FLAGS 00 SP 0000\n"
                          "S mem[0041] = 11 : PC 0001 FLAGS 00 SP 0000\n"
                          "S mem[0041] = 22 : PC 0002 FLAGS 00 SP 0000\n"
                          "L r31 = 0f : PC 0003 FLAGS 02 SP 013f\n"
                          "L r16 = 01 : PC 0004 FLAGS 00 SP 013f\n";
    const std::string a = e.substr(0, e.rfind("L r16")) + "L r16 = 02 : PC 0004 FLAGS 00 SP 013f\n";
    const Outcome o = compare(e, a);
    EXPECT_TRUE(has_line(o.text, "  last line: PC 0003 FLAGS 02 SP 013f (EXPECTED line 4, ACTUAL line 4)")) << o.text;
    EXPECT_TRUE(has_line(o.text, "  r16:-- r17:-- r18:-- r19:-- r20:-- r21:ab r22:-- r23:--")) << o.text;
    EXPECT_TRUE(has_line(o.text, "  r24:-- r25:-- r26:-- r27:-- r28:-- r29:-- r30:-- r31:0f")) << o.text;
    EXPECT_TRUE(has_line(o.text, "  0040: -- 22 -- -- -- -- -- -- -- -- -- -- -- -- -- --")) << o.text;
}

TEST(Divergence, ContextLines) {
    CompareOptions one;
    one.context = 1;
    const Outcome o = compare(base, "# reset\n" + l1 + l2 + "S mem[0040] = 07 : PC 0002 FLAGS 00 SP 0000\n" + l4, one);
    EXPECT_NE(o.text.find("ACTUAL "), std::string::npos);
    const std::string actual_block = o.text.substr(o.text.find("\nACTUAL "));
    EXPECT_NE(actual_block.find("\n       3  " + l2), std::string::npos) << o.text;
    EXPECT_NE(actual_block.find("\n>      4  S mem[0040] = 07"), std::string::npos) << o.text;
    EXPECT_NE(actual_block.find("\n       5  " + l4), std::string::npos) << o.text;
    EXPECT_EQ(actual_block.find("\n       2  "), std::string::npos) << o.text;
}

// Lines that are no trace lines are listed with the reason, unless asked
// not to; they never count as events. A line in the shape of a trace line
// is no such line, whatever is wrong with it: it is an event, and its
// defect a mismatch, with --ignore-other too.
TEST(OtherLines, ReportedOrIgnored) {
    const std::string chatter = "# reset\n" + l1 + "\n" + l2 + s3 + l4 + l5;
    const Outcome shown = compare(base, chatter);
    EXPECT_EQ(shown.status, kTracesAgree);
    EXPECT_TRUE(has_line(shown.text, "  line 1: # reset")) << shown.text;
    EXPECT_TRUE(has_line(shown.text, "    (not a trace line, nor the shape of one)")) << shown.text;
    EXPECT_TRUE(has_line(shown.text, "    (empty line)")) << shown.text;
    EXPECT_NE(shown.text.find(": 2 lines are not trace lines"), std::string::npos) << shown.text;

    CompareOptions quiet;
    quiet.ignore_other = true;
    EXPECT_EQ(compare(base, chatter, quiet).text, "traces agree: 5 events\n");

    // One store too many, in upper case: an extra event, never chatter.
    const std::string upper = "L r17 = 0A : PC 0001 FLAGS 00 SP 0000\n";
    for (const CompareOptions& o : {CompareOptions{}, quiet}) {
        const Outcome extra = compare(base, l1 + upper + l2 + s3 + l4 + l5, o);
        EXPECT_EQ(extra.status, kTracesDiffer);
        EXPECT_TRUE(has_line(extra.text, "event 2: extra line in ACTUAL")) << extra.text;
        EXPECT_TRUE(has_line(extra.text, "  ACTUAL line 2: letters or digits in another case than quorvik's; quorvik "
                                         "would print \"L r17 = 0a : PC 0001 FLAGS 00 SP 0000\""))
            << extra.text;
    }
    // In place of the right line, with the right values: still a mismatch.
    const Outcome in_place = compare(base, l1 + "L r17 = 02 : PC 0001 FLAGS 00 SP 0000 \n" + s3 + l4 + l5, quiet);
    EXPECT_TRUE(has_line(in_place.text, "event 2: register line not as quorvik prints it")) << in_place.text;
    EXPECT_TRUE(has_line(in_place.text, "  ACTUAL line 2: white space after the line; quorvik would print \"" +
                                            l2.substr(0, l2.size() - 1) + "\""))
        << in_place.text;
}

TEST(Image, InstructionAtTheDivergence) {
    std::vector<uint16_t> image(kProgramWords, 0xFFFF);
    image[0] = 0xD005;  // rcall .+10
    image[1] = 0x0E51;  // add r5, r17
    image[2] = 0x930D;  // st X+, r16
    CompareOptions o;
    o.image = &image;
    const std::string call = "S mem[013f] = 01 : PC 0000 FLAGS 00 SP 013e\n";
    const Outcome value = compare(call + "L r 5 = 01 : PC 0001 FLAGS 00 SP 013e\n",
                                  call + "L r 5 = 02 : PC 0001 FLAGS 00 SP 013e\n", o);
    EXPECT_TRUE(has_line(value.text, "instruction at PC 0001: 0e51  add r5, r17  ; r5 folds onto r21")) << value.text;
    EXPECT_TRUE(has_line(value.text, ">      2  L r 5 = 02 : PC 0001 FLAGS 00 SP 013e  ; add r5, r17")) << value.text;

    const Outcome pcs = compare("L r16 = 01 : PC 0001 FLAGS 00 SP 0000\n", "L r16 = 01 : PC 0002 FLAGS 00 SP 0000\n", o);
    EXPECT_TRUE(has_line(pcs.text, "EXPECTED's instruction at PC 0001: 0e51  add r5, r17  ; r5 folds onto r21"))
        << pcs.text;
    EXPECT_TRUE(has_line(pcs.text, "ACTUAL's instruction at PC 0002: 930d  st X+, r16")) << pcs.text;

    // The second byte of a call's return address carries the call's PC + 1.
    const Outcome ret = compare(call + "S mem[013e] = 00 : PC 0001 FLAGS 00 SP 013d\n",
                                call + "S mem[013e] = 10 : PC 0001 FLAGS 00 SP 013d\n", o);
    EXPECT_TRUE(has_line(ret.text, "instruction at PC 0001: none; the line is the second byte of the return "
                                   "address pushed by 0000: d005  rcall .+10  ; to 0006"))
        << ret.text;
}

TEST(Unreadable, DirectoryIsTrouble) {
    TraceReader dir;
    std::string error;
    EXPECT_FALSE(dir.open("/", error));
    EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
    TraceReader missing;
    EXPECT_FALSE(missing.open("/nonexistent/trace", error));
}

}  // namespace

namespace {

std::string lines_of(int n, const std::string& line) {
    std::string text;
    for (int i = 0; i < n; ++i) text += line;
    return text;
}

size_t count_lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// However many lines that are no trace lines stand before the divergence,
// the answer names a few and counts the rest.
TEST(OtherLines, ManyBeforeTheDivergenceAreCounted) {
    const Outcome o = compare(base, l1 + l2 + lines_of(200000, "# tick\r\n") + "S mem[0040] = 07 : PC 0002 FLAGS 00 SP 0000\n" + l4 + l5);
    EXPECT_EQ(o.status, kTracesDiffer);
    EXPECT_TRUE(has_line(o.text, "  ACTUAL has 200,000 lines that are no trace lines before it; the last of them:")) << o.text;
    EXPECT_TRUE(has_line(o.text, "  ACTUAL line 200002, before it, is no trace line: not a trace line, nor the shape of one")) << o.text;
    EXPECT_TRUE(has_line(o.text, "  and 199,995 more")) << o.text;
    EXPECT_LT(count_lines(o.text), 50u) << o.text;
}

// Every trace needs one event: with none there is no verdict.
TEST(NoFalsePass, TraceWithoutEventsIsTrouble) {
    std::string why;
    TraceFile e(base), a("# a testbench that printed nothing\n");
    TraceReader er, ar;
    std::string error;
    ASSERT_TRUE(er.open(e.path(), error) && ar.open(a.path(), error));
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(compare_traces(er, ar, {}, out, &why), kTraceUnreadable);
    EXPECT_EQ(std::ftell(out), 0);
    std::fclose(out);
    EXPECT_NE(why.find(": 0 of 1 lines are trace lines, so there is nothing to compare; the first one, line 1: # a testbench"),
              std::string::npos) << why;
}

// With --keep-going each mismatch is counted, a missing line is taken out
// and the rest lines up again; --max-mismatches stops the count.
TEST(KeepGoing, ResynchronisesAndCounts) {
    const std::string changed = "L r17 = 09 : PC 0001 FLAGS 00 SP 0000\n";
    const std::string actual = l1 + changed + l4 + "L r19 = 00 : PC 0004 FLAGS 00 SP 0000\n";  // s3 missing
    CompareOptions go;
    go.keep_going = true;
    const Outcome all = compare(base, actual, go);
    EXPECT_EQ(all.status, kTracesDiffer);
    EXPECT_TRUE(has_line(all.text, "event 2: different value")) << all.text;
    EXPECT_TRUE(has_line(all.text, "event 3: line missing from ACTUAL")) << all.text;
    EXPECT_TRUE(has_line(all.text, "event 5: different value")) << all.text;
    EXPECT_TRUE(has_line(all.text, "first divergence at event 2, line 2")) << all.text;
    EXPECT_FALSE(has_line(all.text, "event 4: different value")) << all.text;
    EXPECT_EQ(last_line(all.text), "2 mismatches, 1 missing event, 0 extra events in 5 events");

    go.max_mismatches = 2;
    const Outcome two = compare(base, actual, go);
    EXPECT_EQ(last_line(two.text), "1 mismatch, 1 missing event, 0 extra events in the first 3 events (stopped at --max-mismatches)") << two.text;
    EXPECT_FALSE(has_line(two.text, "event 5: different value")) << two.text;
}

// A step line against a trace that has none: -d on one side only.
TEST(Hints, StepLinesOnOneSide) {
    const Outcome o = compare(l1 + l2 + l4, l1 + "       : PC 0001 FLAGS 00 SP 0000\n" + l2 + l4);
    EXPECT_TRUE(has_line(o.text, "event 2: extra line in ACTUAL")) << o.text;
    EXPECT_TRUE(has_line(o.text, "  ACTUAL has step lines and EXPECTED none so far: was one trace made with -d and the other without?"))
        << o.text;
}

}  // namespace

namespace {

// A register line of event i, every one of them different.
std::string event_line(int i) {
    char text[64];
    std::snprintf(text, sizeof text, "L r%d = %02x : PC %04x FLAGS 00 SP 0100\n", 16 + i % 16, i & 0xFF, i);
    return text;
}
std::string events(int from, int to) {
    std::string t;
    for (int i = from; i < to; ++i) t += event_line(i);
    return t;
}

struct ResyncCase {
    const char* name;
    std::string expected, actual;
    const char* summary;  // the last line with --keep-going, worked out from the fixture
};
void PrintTo(const ResyncCase& c, std::ostream* os) { *os << c.name; }

// The two stores of a call's return address, the line after a call.
const std::string kCall = "S mem[0100] = 05 : PC 0004 FLAGS 00 SP 00ff\nS mem[00ff] = 00 : PC 0005 FLAGS 00 SP 00fe\n";

const ResyncCase kResync[] = {
    {"return_address_missing", events(0, 10) + kCall + events(10, 20), events(0, 20),
     "0 mismatches, 2 missing events, 0 extra events in 22 events"},
    {"three_extra", events(0, 10), events(0, 4) + events(100, 103) + events(4, 10),
     "0 mismatches, 0 missing events, 3 extra events in 10 events"},
    {"cut_in_half", events(0, 20), events(0, 10), "0 mismatches, 10 missing events, 0 extra events in 20 events"},
    {"expected_ends_early", events(0, 8), events(0, 12), "0 mismatches, 0 missing events, 4 extra events in 8 events"},
    // One changed, and later one missing: each counted once.
    {"changed_then_missing", events(0, 20), events(0, 3) + event_line(103) + events(4, 12) + events(13, 20),
     "1 mismatch, 1 missing event, 0 extra events in 20 events"},
    // Two changed in a row are two mismatches, not two missing and two extra.
    {"two_changed", events(0, 10), events(0, 3) + events(103, 105) + events(5, 10),
     "2 mismatches, 0 missing events, 0 extra events in 10 events"},
    // A missing event beside a changed one: the alignment pairs by values.
    {"missing_beside_changed", events(0, 10), events(0, 3) + events(4, 5) + event_line(105) + events(6, 10),
     "1 mismatch, 1 missing event, 0 extra events in 10 events"},
    // No place within the window where the traces agree again.
    {"never_again", events(0, 300), events(0, 5) + events(1000, 1300),
     "1 mismatch, 0 missing events, 0 extra events in the first 6 events (stopped: the traces do not agree again on 3 "
     "events in a row within 100 events of either)"},
};

class Resync : public testing::TestWithParam<ResyncCase> {};

TEST_P(Resync, CountsMissingAndExtra) {
    CompareOptions go;
    go.keep_going = true;
    const Outcome o = compare(GetParam().expected, GetParam().actual, go);
    EXPECT_EQ(o.status, kTracesDiffer);
    EXPECT_EQ(last_line(o.text), GetParam().summary) << o.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, Resync, testing::ValuesIn(kResync), [](const auto& i) { return std::string(i.param.name); });

TEST(Resync, TwoMissingNamedTogether) {
    const Outcome o = compare(events(0, 10) + kCall + events(10, 20), events(0, 20));
    EXPECT_TRUE(has_line(o.text, "event 11: 2 lines missing from ACTUAL")) << o.text;
    EXPECT_TRUE(has_line(o.text, "  ACTUAL has no events where EXPECTED lines 11-12 have theirs; its line 11 is EXPECTED's next event"))
        << o.text;
}

// The differing line is shown however much chatter follows it: the
// search for the next agreeing events reads far past it.
TEST(Context, DifferingLineShownBeforeMuchChatter) {
    const std::string changed = "L r19 = 99 : PC 0003 FLAGS 00 SP 0100\n";
    const Outcome o = compare(events(0, 20), events(0, 3) + changed + lines_of(300, "# tick\n") + events(4, 20));
    EXPECT_TRUE(has_line(o.text, "  ACTUAL   line 4: " + changed.substr(0, changed.size() - 1))) << o.text;
    EXPECT_TRUE(has_line(o.text, ">      4  " + changed.substr(0, changed.size() - 1))) << o.text;
    EXPECT_TRUE(has_line(o.text, "?      7  # tick")) << o.text;
    EXPECT_EQ(o.text.find("(end of trace)"), std::string::npos) << o.text;
}

// The pointer-update hint needs the instruction: only with the image, and
// only for a line ACTUAL has and EXPECTED (quorvik's own) does not.
TEST(Hints, PointerUpdateOnlyWhereKnown) {
    std::vector<uint16_t> image(kProgramWords, 0xFFFF);
    image[0] = 0x930D;  // st X+, r16
    image[1] = 0x9189;  // ld r24, Y+
    const std::string store = "S mem[0040] = 01 : PC 0000 FLAGS 00 SP 0000\n";
    const std::string update = "L r26 = 41 : PC 0000 FLAGS 00 SP 0000\n";
    const std::string load = "L r24 = 00 : PC 0001 FLAGS 00 SP 0000\n";
    const std::string y = "L r28 = 01 : PC 0001 FLAGS 00 SP 0000\n";
    const std::string tail = events(20, 24);
    CompareOptions with;
    with.image = &image;
    const char* hint = "ACTUAL's line 2 is the pointer update of st X+, r16, which quorvik never prints";
    EXPECT_TRUE(has_line(compare(store + load + tail, store + update + load + tail, with).text, std::string("  ") + hint));
    EXPECT_EQ(compare(store + load + tail, store + update + load + tail).text.find("pointer update of"), std::string::npos);
    // Missing from ACTUAL: quorvik printed it, so it is no pointer update.
    const Outcome missing = compare(store + load + y + tail, store + load + tail, with);
    EXPECT_TRUE(has_line(missing.text, "event 3: line missing from ACTUAL")) << missing.text;
    EXPECT_EQ(missing.text.find("pointer update of"), std::string::npos) << missing.text;
}

// Binary data found late, after mismatches were printed, is still trouble.
TEST(NoFalsePass, BinaryDataDeepInTheTraceIsTrouble) {
    TraceFile e(events(0, 50)), a(events(0, 2) + event_line(102) + events(3, 40) + std::string("\0\0\0\n", 4) + events(40, 50));
    TraceReader er, ar;
    std::string error, why;
    ASSERT_TRUE(er.open(e.path(), error) && ar.open(a.path(), error));
    er.configure({nullptr, "EXPECTED", false, 3});
    ar.configure({nullptr, "ACTUAL", false, 3});
    CompareOptions go;
    go.keep_going = true;
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(compare_traces(er, ar, go, out, &why), kTraceUnreadable);
    std::fclose(out);
    EXPECT_NE(why.find("line 41 holds binary data (NUL bytes)"), std::string::npos) << why;
}

}  // namespace
