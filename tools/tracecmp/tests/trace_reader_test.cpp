/*
 * Holds the line and report parsers to the exact text the simulator prints. Each table line goes
 * to check_line; a refused one goes on to find_shape and describe_defect, which must name the kind
 * and the reason, or find no shape at all. The report tests build a dump from a fixed head plus
 * chosen RAM rows and check the values, row positions and refusals of parse_report. The last test
 * turns render_event against check_line, changing each byte of printed lines to all 256 values, so
 * a change to either function alone shows up there.
 */
#include "tools/tracecmp/trace_reader.h"

#include "tools/tracecmp/line_shape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An accepted row lists the values to be read, with -1 where the kind has no target or value. In a
// refused row the numbers are unused, and an empty why marks the line as chatter.
struct LineCase {
    const char* name;
    const char* line;
    bool accepted;
    EventKind kind;
    int target, value, pc, flags, sp;
    const char* why;  // a part of the reason, for a refused line
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

constexpr EventKind S = EventKind::store, L = EventKind::reg, T = EventKind::step, Z = EventKind::sleep;

// Byte-exact lines are events; a near miss of the simulator's formats is
// an event of the kind it resembles, with a defect that says what is
// wrong; a line with no such shape is chatter (kind unused).
const LineCase kLineCases[] = {
    {"store", "S mem[0060] = 4f : PC 0010 FLAGS 00 SP 013f", true, S, 0x60, 0x4f, 0x10, 0x00, 0x13f, ""},
    {"store_high_fields", "S mem[07ff] = ff : PC ffff FLAGS ff SP ffff", true, S, 0x7ff, 0xff, 0xffff, 0xff, 0xffff, ""},
    {"register", "L r16 = ff : PC 0002 FLAGS 14 SP 0000", true, L, 16, 0xff, 2, 0x14, 0, ""},
    {"register_one_digit", "L r 5 = ab : PC 0000 FLAGS 00 SP 0000", true, L, 5, 0xab, 0, 0, 0, ""},
    {"register_zero", "L r 0 = 00 : PC 0000 FLAGS 00 SP 0000", true, L, 0, 0, 0, 0, 0, ""},
    {"step", "       : PC 0006 FLAGS 14 SP 0000", true, T, -1, -1, 6, 0x14, 0, ""},
    {"sleep", "SLEEP  : PC 000c FLAGS 02 SP 013f", true, Z, -1, -1, 0xc, 0x02, 0x13f, ""},

    {"upper_case_digits", "L r16 = FF : PC 0002 FLAGS 14 SP 0000", false, L, 0, 0, 0, 0, 0,
     "letters or digits in another case than quorvik's; quorvik would print \"L r16 = ff : PC 0002 FLAGS 14 SP 0000\""},
    {"register_unpadded", "L r5 = ab : PC 0000 FLAGS 00 SP 0000", false, L, 0, 0, 0, 0, 0,
     "spacing or characters other than quorvik's; quorvik would print \"L r 5 = ab : PC 0000 FLAGS 00 SP 0000\""},
    {"register_out_of_range", "L r32 = 00 : PC 0000 FLAGS 00 SP 0000", false, L, 0, 0, 0, 0, 0, "its values do not all read"},
    {"hex_prefix", "L r16 = 0x1f : PC 0002 FLAGS 14 SP 0000", false, L, 0, 0, 0, 0, 0, "its values do not all read"},
    {"short_address", "S mem[60] = 4f : PC 0010 FLAGS 00 SP 013f", false, S, 0, 0, 0, 0, 0,
     "quorvik would print \"S mem[0060] = 4f : PC 0010 FLAGS 00 SP 013f\""},
    {"wide_value", "S mem[0060] = 14f : PC 0010 FLAGS 00 SP 013f", false, S, 0, 0, 0, 0, 0, "its values do not all read"},
    {"trailing_space", "S mem[0060] = 4f : PC 0010 FLAGS 00 SP 013f ", false, S, 0, 0, 0, 0, 0, "white space after the line"},
    {"carriage_return", "S mem[0060] = 4f : PC 0010 FLAGS 00 SP 013f\r", false, S, 0, 0, 0, 0, 0, "a control byte \\x0d"},
    {"sleep_one_space", "SLEEP : PC 000c FLAGS 02 SP 013f", false, Z, 0, 0, 0, 0, 0,
     "quorvik would print \"SLEEP  : PC 000c FLAGS 02 SP 013f\""},
    {"step_six_spaces", "      : PC 0006 FLAGS 14 SP 0000", false, T, 0, 0, 0, 0, 0,
     "quorvik would print \"       : PC 0006 FLAGS 14 SP 0000\""},
    {"fields_unreadable", "S mem[0060] = zz : PC 0010 FLAGS 00 SP 013f", false, S, 0, 0, 0, 0, 0, "do not all read"},
    {"tail_cut", "L r16 = ff : PC 0002 FLAGS 14", false, L, 0, 0, 0, 0, 0, "do not all read"},
    {"chatter", "# vsim -c top", false, S, 0, 0, 0, 0, 0, ""},
    {"warning", "decoder:59: WARNING: Unknown opcode: 0xffff", false, S, 0, 0, 0, 0, 0, ""},
    {"empty", "", false, S, 0, 0, 0, 0, 0, ""},
};

class Line : public testing::TestWithParam<LineCase> {};

TEST_P(Line, AcceptedExactlyOrNamed) {
    const LineCase& c = GetParam();
    Event e;
    ASSERT_EQ(check_line(c.line, e), c.accepted);
    if (!c.accepted) {
        const Shape shape = find_shape(c.line);
        // The why column doubles as the switch: a refused line with a reason must have a shape,
        // and one without must have none.
        ASSERT_EQ(shape.found, *c.why != '\0') << "an event with a defect, or chatter";
        if (!shape.found) return;
        EXPECT_EQ(shape.fields.kind, c.kind);
        // Stays empty when the fields do not read, as with r32 or 0x1f, so describe_defect gets no
        // corrected line to suggest.
        std::string printed;
        if (shape.fields_read) {
            // Only the Fields part of the event is assigned. Printing it gives the line the
            // simulator would have written: "L r5 = ab" reads as register 5 and prints as "L r 5 =
            // ab".
            static_cast<Fields&>(e) = shape.fields;
            printed = render_event(e);
            // render_event ends its text with a newline, which the quoted suggestion must not
            // contain.
            printed.pop_back();
        }
        const std::string why = describe_defect(c.line, shape, printed);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        return;
    }
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.target, c.target);
    EXPECT_EQ(e.value, c.value);
    EXPECT_EQ(e.pc, c.pc);
    EXPECT_EQ(e.flags, c.flags);
    EXPECT_EQ(e.sp, c.sp);
    // The round trip makes acceptance exact: the values read must print back to the same bytes.
    EXPECT_EQ(render_event(e), std::string(c.line) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, Line, testing::ValuesIn(kLineCases),
                         [](const auto& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------

const char* const kHead[] = {
    "*** inst-count 180 ***",
    "*** gpr dump ***",
    " r16:01 r17:09 r18:40 r19:00 r20:00 r21:00 r22:00 r23:00",
    " r24:00 r25:00 r26:48 r27:00 r28:00 r29:00 r30:00 r31:00",
    "*** ram dump ***",
};

// Puts the five head lines before the dump, so dump[0] is index 5 of the result. The views point
// into string literals, which outlive both vectors; text built at run time would dangle here.
std::vector<std::string_view> report_lines(std::vector<const char*> dump) {
    std::vector<std::string_view> lines(std::begin(kHead), std::end(kHead));
    for (const char* l : dump) lines.push_back(l);
    return lines;
}

constexpr const char* kZeros = "0050: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
constexpr const char* kEnd = "****************";

// A " * " stands for every row up to the next printed one, each equal to
// the 16 bytes before it; the first row is compared with RAM below 0x40,
// which a report does not show and reads as zero.
TEST(Report, RowsRebuiltThroughCollapses) {
    Report r;
    std::string why;
    const auto lines = report_lines({"0040: 01 04 09 10 19 24 31 40 00 00 00 00 00 00 00 00", kZeros, " * ",
                                     "0130: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 08", kEnd,
                                     "L r16 = 00 : PC 0000 FLAGS 00 SP 0000"});
    // The result is the number of lines the report took: five head lines, four dump lines and the
    // end line make 10. The trace line after them is left for the caller.
    ASSERT_EQ(parse_report(lines, r, why), 10) << why;
    EXPECT_EQ(r.count, 180);
    // Registers r16 to r31 sit at 0 to 15, so the low four bits of the number are the index: 17
    // gives 1 and 26 gives 10.
    EXPECT_EQ(r.regs[17 & 0xF], 0x09);
    EXPECT_EQ(r.regs[26 & 0xF], 0x48);
    EXPECT_EQ(r.ram[0x40], 0x01);
    EXPECT_EQ(r.ram[0x47], 0x40);
    EXPECT_EQ(r.ram[0x48], 0x00);
    EXPECT_EQ(r.ram[0x13f], 0x08);
    // Row n starts at address 0x40 + 16 * n, and its entry is an index into lines counted from 0.
    // Row 0 is 0040 at index 5; row 15 is 0130 at index 8.
    EXPECT_EQ(r.ram_row_line[0], 5);
    EXPECT_EQ(r.ram_row_line[1], 6);
    EXPECT_EQ(r.ram_row_line[2], 7);   // 0060 stands on the " * "
    EXPECT_EQ(r.ram_row_line[14], 7);  // 0120 too
    EXPECT_EQ(r.ram_row_line[15], 8);
    // The second register row, r24 to r31, is at index 3 of the head.
    EXPECT_EQ(r.reg_row_line[1], 3);

    // A run of equal non-zero rows: each collapsed row copies the one
    // before it.
    const auto repeated = report_lines({"0040: 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11", " * ", kEnd});
    ASSERT_EQ(parse_report(repeated, r, why), 8) << why;
    EXPECT_EQ(r.ram[0x13f], 0x11);

    // With no printed row at all, the collapse starts from the zeros assumed below 0x40. r still
    // holds 0x11 at 0x40 from the parse before, so this also shows that old contents do not remain
    // there.
    const auto empty = report_lines({" * ", kEnd});
    ASSERT_EQ(parse_report(empty, r, why), 7) << why;
    EXPECT_EQ(r.ram[0x40], 0);
}

// why is a part of the expected message, not the whole of it.
struct BadReportCase {
    const char* name;
    std::vector<const char*> dump;
    const char* why;
};
void PrintTo(const BadReportCase& c, std::ostream* os) { *os << c.name; }


const BadReportCase kBadReports[] = {
    // The simulator collapses a row equal to the 16 bytes before it. (The
    // first row it compares with RAM 0x30-0x3F, which no report shows, so
    // a first row of zeros may stand printed.)
    {"row_not_collapsed", {"0040: 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "0050: 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", " * ", kEnd}, "line 7"},
    {"row_missing", {"0040: 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "0060: 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", " * ", kEnd}, "RAM rows do not read"},
    {"two_stars", {"0040: 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", " * ", " * ", kEnd}, "line 8"},
    {"cut_short", {"0040: 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", " * "}, "cut short"},
    {"upper_case_row", {"0040: 0A 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", kZeros, " * ", kEnd}, "line 6"},
};

class BadReport : public testing::TestWithParam<BadReportCase> {};

TEST_P(BadReport, Refused) {
    Report r;
    std::string why;
    // Zero means refused; an accepted report has taken at least its head, so the two cannot be
    // confused.
    EXPECT_EQ(parse_report(report_lines(GetParam().dump), r, why), 0);
    EXPECT_NE(why.find(GetParam().why), std::string::npos) << why;
}

INSTANTIATE_TEST_SUITE_P(Cases, BadReport, testing::ValuesIn(kBadReports),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(Report, RegisterRowsMustRead) {
    std::vector<std::string_view> lines(std::begin(kHead), std::end(kHead));
    // Drops r30 and r31 from the second row. The list also has no RAM rows, so the check on the
    // message makes sure the register rows are what gets blamed.
    lines[3] = " r24:00 r25:00 r26:48 r27:00 r28:00 r29:00";
    Report r;
    std::string why;
    EXPECT_EQ(parse_report(lines, r, why), 0);
    EXPECT_NE(why.find("register rows"), std::string::npos) << why;
}

}  // namespace

namespace {

// The fixed-layout check against the printers themselves: every line it
// takes is one the printers print for the values it read, and every
// lower-case digit at a digit's place still makes a trace line.
TEST(LineLayout, AgreesWithThePrinters) {
    std::vector<Event> events;
    // The values give the digits 0, 5, a and f at many places. For 0x5a the pc is 0x5a5a, the
    // flags are 0xa5 and the store address is 0x276, so fields read from the wrong place would not
    // match.
    for (int v : {0x00, 0x5a, 0xff}) {
        Event e;
        e.value = v;
        e.pc = v * 0x101;
        e.flags = v ^ 0xff;
        e.sp = 0x13f;
        e.kind = EventKind::store;
        e.target = v * 7;
        events.push_back(e);
        e.kind = EventKind::reg;
        // Covers one-digit numbers, which are padded with a space, and two-digit ones up to the
        // highest register.
        for (int r : {0, 5, 10, 19, 31}) {
            e.target = r;
            events.push_back(e);
        }
        // Step and sleep lines print neither field, and check_line must report both as -1. The
        // stores and registers therefore have to be pushed first.
        e.target = e.value = -1;
        e.kind = EventKind::step;
        events.push_back(e);
        e.kind = EventKind::sleep;
        events.push_back(e);
    }
    const std::string digits = "0123456789abcdef";
    for (const Event& e : events) {
        std::string line = render_event(e);
        line.pop_back();
        Fields f;
        ASSERT_TRUE(check_line(line, f)) << line;
        EXPECT_EQ(f.kind, e.kind);
        EXPECT_EQ(f.target, e.target);
        EXPECT_EQ(f.value, e.value);
        EXPECT_EQ(f.pc, e.pc);
        EXPECT_EQ(f.flags, e.flags);
        EXPECT_EQ(f.sp, e.sp);
        for (size_t i = 0; i < line.size(); ++i) {
            // Trying all byte values covers control bytes, capitals and bytes above 0x7f, not only
            // likely typing errors.
            for (int b = 0; b < 256; ++b) {
                std::string m = line;
                m[i] = static_cast<char>(b);
                Event got;
                if (!check_line(m, got)) {
                    // A digit of a hexadecimal field takes any lower-case digit.
                    const size_t t = line.size() - 26;  // where ": PC " starts
                    // The tail is always 26 bytes, as in ": PC 0010 FLAGS 00 SP 013f". Counted
                    // from its colon, the pc digits are at 5 to 8, the flags at 16 and 17, and the
                    // sp at 22 to 25.
                    const bool tail_digit = (i >= t + 5 && i < t + 9) || i == t + 16 || i == t + 17 || (i >= t + 22 && i < t + 26);
                    // A store has its address at 6 to 9 and its value at 14 and 15; a register
                    // line has its value at 8 and 9. The register number at 3 and 4 is left out
                    // because it is decimal and limited: turning r31 into r32 is rightly refused.
                    const bool head_digit = e.kind == EventKind::store ? (i >= 6 && i < 10) || i == 14 || i == 15
                                            : e.kind == EventKind::reg ? i == 8 || i == 9
                                                                       : false;
                    const bool hex_place = tail_digit || head_digit;
                    EXPECT_FALSE(hex_place && digits.find(static_cast<char>(b)) != std::string::npos)
                        << "refused " << m;
                    continue;
                }
                got.line = 0;
                // An altered line that is accepted must print back as altered, so check_line can
                // neither ignore a wrong byte nor read it as another value.
                EXPECT_EQ(render_event(got), m + "\n") << "took " << m;
            }
        }
        // One byte more or less is never a trace line of the same values.
        Fields f2;
        EXPECT_FALSE(check_line(line + " ", f2)) << line;
        EXPECT_FALSE(check_line(line.substr(0, line.size() - 1), f2)) << line;
        // For a step line this leaves six spaces before the colon, the same near miss as
        // step_six_spaces in the table.
        EXPECT_FALSE(check_line(line.substr(1), f2)) << line;
    }
}

}  // namespace
