// The two diagnostic formats, the 128-byte cut, and that an error ends
// the run with status 1.
#include <string>

#include "diagnostics/report.h"
#include "machine_test.h"

namespace {

using ReportTest = MachineTest;

TEST_F(ReportTest, WarningFormat) {
    std::string err;
    EXPECT_EQ(run_end_status([] { report_warning("decoder", 59, "Unknown opcode: 0x%04x\n", 0xffff); },
                             &err),
              -1);
    EXPECT_EQ(err, "decoder:59: WARNING: Unknown opcode: 0xffff\n");
}

TEST_F(ReportTest, ErrorFormatEndsRunWithStatusOne) {
    std::string err;
    EXPECT_EQ(run_end_status(
                  [] { report_error("decoder", 1306, "Results of operation are undefined"); }, &err),
              1);
    EXPECT_EQ(err, "\ndecoder:1306: ERROR: Results of operation are undefined\n\n");
}

TEST_F(ReportTest, ErrorWithArgument) {
    std::string err;
    EXPECT_EQ(run_end_status(
                  [] {
                      report_error("decoder", 2348, "Results of operation are undefined: 0x%04x",
                                   0x93bd);
                  },
                  &err),
              1);
    EXPECT_EQ(err, "\ndecoder:2348: ERROR: Results of operation are undefined: 0x93bd\n\n");
}

// The built format is cut to 127 characters before the arguments go in.
TEST_F(ReportTest, LongFormatIsCut) {
    const std::string tail(200, 'a');
    std::string err;
    run_end_status([&] { report_warning("decoder", 59, tail.c_str()); }, &err);
    const std::string full = "decoder:59: WARNING: " + tail;
    EXPECT_EQ(err, full.substr(0, 127));

    // The cut also removes the error's closing line ends.
    run_end_status([&] { report_error("decoder", 1270, tail.c_str()); }, &err);
    const std::string full_error = "\ndecoder:1270: ERROR: " + tail + "\n\n";
    EXPECT_EQ(err, full_error.substr(0, 127));
}

// Pending trace output goes out before the diagnostic, so a merged
// stream keeps the order in which things happened.
TEST_F(ReportTest, PendingTraceIsFlushedFirst) {
#ifdef QUORVIK_PRINTF_TRACE
    GTEST_SKIP() << "stdio orders the streams itself";
#endif
    write_reg(16, 0x01, false);
    std::string err;
    run_end_status([] { report_warning("decoder", 59, "x\n"); }, &err);
    EXPECT_EQ(delivered_stdout(), "L r16 = 01 : PC 0000 FLAGS 00 SP 0000\n");
}

}  // namespace
