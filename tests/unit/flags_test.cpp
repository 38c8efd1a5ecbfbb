// The whole-byte SREG functions against plain integer arithmetic, over
// every operand pair, both carry-in values and old SREG bytes that set or
// clear every bit. A carry-in shows only in the full-width result the
// functions are given, so these also prove they need no carry term.
#include <gtest/gtest.h>

#include <cstdint>

#include "decoder/flags.h"

namespace {

int as_signed(int v) { return v >= 0x80 ? v - 0x100 : v; }

// SREG from the flag definitions: C Z N V S H in bits 0 to 5.
uint8_t expected_sreg(uint8_t old, int r, int c, int v, int h) {
    const int n = (r >> 7) & 1, z = (r & 0xFF) == 0;
    return static_cast<uint8_t>((old & 0xC0) | c | z << 1 | n << 2 | v << 3 | (n ^ v) << 4 | h << 5);
}

constexpr uint8_t kOldSregs[] = {0x00, 0xFF, 0xC0, 0x3F, 0x02, 0xFD};

TEST(FlagFunctions, AddMatchesNineBitSum) {
    int failures = 0;
    for (uint8_t old : kOldSregs)
        for (int a = 0; a < 256; ++a)
            for (int b = 0; b < 256; ++b)
                for (int c = 0; c < 2; ++c) {
                    const int sum = a + b + c;
                    const uint8_t r = static_cast<uint8_t>(sum);
                    const int s = as_signed(a) + as_signed(b) + c;
                    const uint8_t want = expected_sreg(old, r, sum > 0xFF, s < -128 || s > 127,
                                                       (a & 0xF) + (b & 0xF) + c > 0xF);
                    if (add_sreg(old, sum, a, b) != want && ++failures <= 5)
                        ADD_FAILURE() << "old=" << +old << " a=" << a << " b=" << b << " c=" << c;
                }
    EXPECT_EQ(failures, 0);
}

// keep_z: the old Z survives only a zero result, as in a multi-byte chain.
TEST(FlagFunctions, SubtractMatchesBorrowingDifference) {
    int failures = 0;
    for (uint8_t old : kOldSregs)
        for (int keep_z = 0; keep_z < 2; ++keep_z)
            for (int a = 0; a < 256; ++a)
                for (int b = 0; b < 256; ++b)
                    for (int c = 0; c < 2; ++c) {
                        const uint8_t r = static_cast<uint8_t>(a - b - c);
                        const int s = as_signed(a) - as_signed(b) - c;
                        uint8_t want = expected_sreg(old, r, a < b + c, s < -128 || s > 127,
                                                     (a & 0xF) < (b & 0xF) + c);
                        if (keep_z && !(old & 0x02)) want &= 0xFD;
                        if (subtract_sreg(old, a - b - c, a, b, keep_z) != want && ++failures <= 5)
                            ADD_FAILURE() << "old=" << +old << " keep_z=" << keep_z << " a=" << a
                                          << " b=" << b << " c=" << c;
                    }
    EXPECT_EQ(failures, 0);
}

TEST(FlagFunctions, NzvsTableFollowsTheResultAndOverflow) {
    for (int r = 0; r < 256; ++r)
        for (unsigned v = 0; v < 2; ++v) {
            const int n = r >> 7;
            const uint8_t want = static_cast<uint8_t>((r == 0) << 1 | n << 2 | v << 3 | (n ^ v) << 4);
            EXPECT_EQ(nzvs_bits(static_cast<uint8_t>(r), v), want) << "r=" << r << " v=" << v;
        }
}

}  // namespace
