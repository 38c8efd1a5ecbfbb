// The two diagnostic formats and the 128-byte cut, printed and kept.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "diagnostics/report.h"

namespace {

// Runs f and returns what it wrote to stderr. The first flush keeps earlier buffered text out of
// the capture, the second gets the text of f into it before it is read.
template <typename F>
std::string stderr_of(F&& f) {
    std::fflush(stderr);
    testing::internal::CaptureStderr();
    f();
    std::fflush(stderr);
    return testing::internal::GetCapturedStderr();
}

// The line end comes from the caller's format, so the printed and the kept warning are the same
// text.
TEST(Report, WarningFormat) {
    EXPECT_EQ(stderr_of([] { report_warning("decoder", 59, "Unknown opcode: 0x%04x\n", 0xffff); }),
              "decoder:59: WARNING: Unknown opcode: 0xffff\n");
    char kept[160];
    format_warning(kept, sizeof kept, "decoder", 59, "Unknown opcode: 0x%04x\n", 0xffff);
    EXPECT_STREQ(kept, "decoder:59: WARNING: Unknown opcode: 0xffff\n");
}

// The printed error has a line end before it and two after it. The kept text has none of them, and
// print_error puts them back.
TEST(Report, ErrorFormat) {
    EXPECT_EQ(stderr_of([] { report_error("decoder", 1306, "Results of operation are undefined"); }),
              "\ndecoder:1306: ERROR: Results of operation are undefined\n\n");
    char kept[160];
    format_error(kept, sizeof kept, "decoder", 1306, "Results of operation are undefined");
    EXPECT_STREQ(kept, "decoder:1306: ERROR: Results of operation are undefined");
    // Kept and printed later, the text is what report_error prints.
    EXPECT_EQ(stderr_of([&] { print_error(kept); }), "\ndecoder:1306: ERROR: Results of operation are undefined\n\n");
}

TEST(Report, ErrorWithArgument) {
    EXPECT_EQ(stderr_of([] { report_error("decoder", 2348, "Results of operation are undefined: 0x%04x", 0x93bd); }),
              "\ndecoder:2348: ERROR: Results of operation are undefined: 0x93bd\n\n");
    char kept[160];
    format_error(kept, sizeof kept, "decoder", 2348, "Results of operation are undefined: 0x%04x", 0x93bd);
    EXPECT_STREQ(kept, "decoder:2348: ERROR: Results of operation are undefined: 0x93bd");
}

// The built format is cut to 127 characters before the arguments go in.
TEST(Report, LongFormatIsCut) {
    // The text is passed as the format itself, so it must not contain a percent sign.
    const std::string tail(200, 'a');
    const std::string full = "decoder:59: WARNING: " + tail;
    EXPECT_EQ(stderr_of([&] { report_warning("decoder", 59, tail.c_str()); }), full.substr(0, 127));
    char kept[256];
    format_warning(kept, sizeof kept, "decoder", 59, tail.c_str());
    // The prefix takes 21 characters, which leaves 106 of the 200 letters. The buffer holds 256,
    // so it is not what limits the text.
    EXPECT_EQ(std::string(kept), full.substr(0, 127));

    // The cut also removes the error's closing line ends.
    const std::string full_error = "\ndecoder:1270: ERROR: " + tail + "\n\n";
    // The leading line end counts too: the prefix is 22 characters here, leaving 105 letters.
    EXPECT_EQ(stderr_of([&] { report_error("decoder", 1270, tail.c_str()); }), full_error.substr(0, 127));
}

}  // namespace
