/*
 * Feeds hand-written report texts to parse_final_report and checks the values it extracts and the
 * messages it refuses with. kHead and kTail hold the fixed lines around the dump, so report()
 * needs only the rows a test is about. Accepted texts go through parse_ok, while the refused ones
 * stand in kBadReports and run as one parameterised test per entry.
 */
#include "tests/programs/final_report.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char* kHead =
    "SLEEP  : PC 000c FLAGS 02 SP 013f\n"
    "*** inst-count 180 ***\n"
    "*** gpr dump ***\n"
    " r16:01 r17:09 r18:40 r19:00 r20:00 r21:00 r22:00 r23:7f\n"
    " r24:80 r25:00 r26:48 r27:00 r28:00 r29:00 r30:00 r31:ff\n"
    "*** ram dump ***\n";
constexpr const char* kTail = "****************\n";

std::string report(const std::string& rows) { return kHead + rows + kTail; }

// EXPECT_TRUE is used because ASSERT_TRUE cannot stand in a function that returns a value. After a
// failure the test therefore goes on with an all-default report.
FinalReport parse_ok(const std::string& text) {
    std::string error;
    const FinalReport r = parse_final_report(text, &error);
    EXPECT_TRUE(r.complete) << error;
    return r;
}

// Takes the address as the dump prints it, so 0x47 reads ram[7]. The index is not checked: address
// must lie from kDumpFirst up to, but not including, kDumpEnd.
uint8_t at(const FinalReport& r, unsigned address) { return r.ram[address - kDumpFirst]; }

TEST(FinalReport, ReadsCountAndRegisters) {
    // The trace line in front makes sure that text ahead of the inst-count heading is passed over.
    const FinalReport r = parse_ok("L r16 = 01 : PC 0000 FLAGS 00 SP 0000\n" + report(" * \n"));
    EXPECT_EQ(r.inst_count, 180);
    EXPECT_EQ(r.regs[0], 0x01);   // r16
    EXPECT_EQ(r.regs[7], 0x7f);   // r23
    EXPECT_EQ(r.regs[8], 0x80);   // r24
    EXPECT_EQ(r.regs[15], 0xff);  // r31
}

TEST(FinalReport, SingleCollapsedRowIsAllZero) {
    const FinalReport r = parse_ok(report(" * \n"));
    for (unsigned a = kDumpFirst; a < kDumpEnd; ++a) EXPECT_EQ(at(r, a), 0) << a;
}

TEST(FinalReport, CollapsedRunRepeatsTheRowBeforeIt) {
    // Rows 0x70..0x90 equal row 0x60, then 0xa0 differs and the zeros
    // from 0xb0 on repeat one another.
    const FinalReport r = parse_ok(report(
        "0040: 01 04 09 10 19 24 31 40 00 00 00 00 00 00 00 00\n"
        "0050: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
        "0060: aa bb cc dd ee ff 00 11 22 33 44 55 66 77 88 99\n"
        " * \n"
        "00a0: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 08\n"
        "00b0: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
        " * \n"));
    EXPECT_EQ(at(r, 0x40), 0x01);
    EXPECT_EQ(at(r, 0x47), 0x40);
    EXPECT_EQ(at(r, 0x50), 0x00);
    for (unsigned row = 0x60; row <= 0x90; row += 0x10) {
        EXPECT_EQ(at(r, row), 0xaa) << row;
        EXPECT_EQ(at(r, row + 15), 0x99) << row;
    }
    // 0xaf ends the printed row 0xa0, which shows that the collapsed run stopped before it. 0x13f
    // is reached only by copying row 0xb0 down to the end.
    EXPECT_EQ(at(r, 0xaf), 0x08);
    EXPECT_EQ(at(r, 0x13f), 0x00);
}

TEST(FinalReport, CollapsedFirstRowIsZeroAndLastRowMayStandAlone) {
    // The star moves next_row_ to 1, and 0x0130 is row 15. That jump is accepted only because the
    // line before it was collapsed.
    const FinalReport r = parse_ok(report(
        " * \n"
        "0130: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 5a\n"));
    EXPECT_EQ(at(r, 0x40), 0x00);
    EXPECT_EQ(at(r, 0x12f), 0x00);
    EXPECT_EQ(at(r, 0x13f), 0x5a);
}

struct BadReport {
    const char* name;
    std::string text;
    // A fragment to look for, since the full message of a refused line also quotes that line.
    const char* error;
};

// row_skipped_without_star goes from row 0 to row 2 while row 1 is due. rows_missing has its
// closing line but only one row, whereas stops_in_dump lacks the closing line, so the first is
// refused in feed and the second in finish.
const BadReport kBadReports[] = {
    {"no_report", "L r16 = 01 : PC 0000 FLAGS 00 SP 0000\n", "did not reach SLEEP"},
    {"stops_in_dump", std::string(kHead) + "0040: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01\n",
     "stops short"},
    {"rows_missing", report("0040: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01\n"), "stops short"},
    {"row_skipped_without_star",
     report("0040: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01\n"
            "0060: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02\n * \n"),
     "out of order"},
    {"short_row", report("0040: 00 00 00\n * \n"), "not a ram dump row"},
    {"upper_case_hex", report("0040: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 AB\n * \n"),
     "malformed byte"},
    {"two_stars", report(" * \n * \n"), "two collapsed rows"},
    {"row_outside_dump", report(" * \n0140: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"),
     "outside the dump"},
};

class FinalReportErrors : public testing::TestWithParam<BadReport> {};

TEST_P(FinalReportErrors, Refused) {
    std::string error;
    const FinalReport r = parse_final_report(GetParam().text, &error);
    EXPECT_FALSE(r.complete);
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, FinalReportErrors, testing::ValuesIn(kBadReports),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
