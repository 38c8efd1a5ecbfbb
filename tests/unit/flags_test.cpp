// The four flag functions against plain integer arithmetic, over every
// operand pair and both carry-in values. A carry-in shows only in the
// result, so these also prove the functions need no carry term.
#include <gtest/gtest.h>

#include <cstdint>

#include "decoder/flags.h"

namespace {

int as_signed(int v) { return v >= 0x80 ? v - 0x100 : v; }

TEST(FlagFunctions, AddMatchesNineBitSum) {
    int failures = 0;
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            for (int c = 0; c < 2; ++c) {
                const int sum = a + b + c;
                const uint8_t r = static_cast<uint8_t>(sum);
                const int carry7 = sum > 0xFF;
                const int carry3 = (a & 0xF) + (b & 0xF) + c > 0xF;
                const int s = as_signed(a) + as_signed(b) + c;
                const int overflow = s < -128 || s > 127;
                if (add_carry(r, a, b, 7) != carry7 || add_carry(r, a, b, 3) != carry3 ||
                    add_overflow(r, a, b) != overflow) {
                    if (++failures <= 5)
                        ADD_FAILURE() << "a=" << a << " b=" << b << " c=" << c;
                }
            }
    EXPECT_EQ(failures, 0);
}

TEST(FlagFunctions, SubtractMatchesBorrowingDifference) {
    int failures = 0;
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            for (int c = 0; c < 2; ++c) {
                const uint8_t r = static_cast<uint8_t>(a - b - c);
                const int borrow7 = a < b + c;
                const int borrow3 = (a & 0xF) < (b & 0xF) + c;
                const int s = as_signed(a) - as_signed(b) - c;
                const int overflow = s < -128 || s > 127;
                if (subtract_borrow(r, a, b, 7) != borrow7 ||
                    subtract_borrow(r, a, b, 3) != borrow3 ||
                    subtract_overflow(r, a, b) != overflow) {
                    if (++failures <= 5)
                        ADD_FAILURE() << "a=" << a << " b=" << b << " c=" << c;
                }
            }
    EXPECT_EQ(failures, 0);
}

// Each answer is 0 or 1 and depends on bit n alone: other bits set in
// every operand must not leak into it.
TEST(FlagFunctions, LookOnlyAtTheirBit) {
    EXPECT_EQ(add_carry(0xF7, 0xF7, 0xF7, 3), 0);
    EXPECT_EQ(add_carry(0x08, 0x08, 0x08, 3), 1);
    EXPECT_EQ(subtract_borrow(0xF7, 0xF7, 0xF7, 3), 0);
    EXPECT_EQ(subtract_borrow(0x08, 0x00, 0x00, 3), 1);
    EXPECT_EQ(add_carry(0x7F, 0x80, 0x80, 7), 1);
    EXPECT_EQ(subtract_borrow(0x80, 0x7F, 0x00, 7), 1);
}

}  // namespace
