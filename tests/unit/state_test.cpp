// Register, SREG and PC access, and the exact bytes of the trace lines.
#include <ostream>
#include <string>

#include "machine_test.h"

namespace {

using StateTest = MachineTest;

// The fixture assigns a fresh MachineState before each test, so these are the defaults of its
// members. The cases that expect FLAGS 00 and SP 0000 without setting them depend on these values.
TEST_F(StateTest, PowerOnValues) {
    EXPECT_EQ(machine.status, 0x80);
    EXPECT_EQ(machine.sreg, 0);
    EXPECT_EQ(machine.sp, 0);
    EXPECT_EQ(machine.pc, 0);
    EXPECT_EQ(machine.ram_size, 2048);
    EXPECT_FALSE(ctx.traced);
    EXPECT_EQ(m->sleeps, 0u);
}

// Numbers 0..15 fold onto r16..r31; the line prints the number as passed.
TEST_F(StateTest, LowNumberNamesHighRegisterAndPrintsAsPassed) {
    // The value is cut to its low byte, 0x1AB to 0xAB, and number 5 reaches r21 because 5 + 16 =
    // 21.
    write_reg(5, 0x1AB, false);
    EXPECT_EQ(read_reg(21), 0xAB);
    EXPECT_EQ(read_reg(5), 0xAB);
    EXPECT_TRUE(ctx.traced);
    EXPECT_EQ(take_stdout(), "L r 5 = ab : PC 0000 FLAGS 00 SP 0000\n");
}

TEST_F(StateTest, LineCarriesPcFlagsAndSpInLowerCase) {
    machine.pc = 0x1234;
    machine.sreg = 0xA5;
    machine.sp = 0xBEEF;
    // Writing a register does not move the PC, so both lines show 1234.
    write_reg(31, 0x0F, false);
    write_reg(16, 0xFE, false);
    EXPECT_EQ(take_stdout(),
              "L r31 = 0f : PC 1234 FLAGS a5 SP beef\n"
              "L r16 = fe : PC 1234 FLAGS a5 SP beef\n");
}

// The fixture sets up registers through quiet writes, so a line or a traced mark from one would
// spoil the other tests' expectations.
TEST_F(StateTest, QuietWriteChangesRegisterOnly) {
    write_reg(20, 0x55, true);
    EXPECT_EQ(read_reg(20), 0x55);
    EXPECT_FALSE(ctx.traced);
    EXPECT_EQ(take_stdout(), "");
}

TEST_F(StateTest, UnchangedValueStillPrints) {
    write_reg(16, 0x00, false);
    EXPECT_EQ(take_stdout(), "L r16 = 00 : PC 0000 FLAGS 00 SP 0000\n");
}

struct PcCase {
    uint16_t start;
    int n;
    uint16_t want;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const PcCase& c, std::ostream* os) { *os << std::hex << "0x" << c.start << " + " << std::dec << c.n; }

// Sequential and relative flow wraps at 4096 words.
const PcCase kAdvanceCases[] = {
    {0x0FFF, 1, 0x0000},  {0x0000, -1, 0x0FFF}, {0x1234, 1, 0x0235},
    {0x0100, -63, 0x00C1}, {0x0800, 2048, 0x0000}, {0xFFFF, 1, 0x0000},
    {0x0000, -2048, 0x0800}, {0x0FFE, 2, 0x0000},
};

class AdvancePc : public MachineTest, public testing::WithParamInterface<PcCase> {};

// The sum keeps its low 12 bits, whatever the start held above them: 0x1234 + 1 = 0x1235 becomes
// 0x0235, and 0x0000 - 1 becomes 0x0FFF.
TEST_P(AdvancePc, WrapsAtFourThousandWords) {
    machine.pc = GetParam().start;
    advance_pc(GetParam().n);
    EXPECT_EQ(get_pc(), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Cases, AdvancePc, testing::ValuesIn(kAdvanceCases), [](const auto& i) {
    char name[32];
    // Test names may hold only letters, digits and underscores, so the sign is spelled out and the
    // amount printed without it, as in pc_0100_minus_63.
    std::snprintf(name, sizeof name, "pc_%04x_%s_%d", static_cast<unsigned>(i.param.start),
                  i.param.n < 0 ? "minus" : "plus", i.param.n < 0 ? -i.param.n : i.param.n);
    return std::string(name);
});

// Unlike advance_pc, setting the PC does not wrap at 4096 words: 0x1234 stays as it is, and only
// bits above the sixteenth are dropped.
TEST_F(StateTest, SetPcKeepsSixteenBits) {
    set_pc(0x1234);
    EXPECT_EQ(get_pc(), 0x1234);
    set_pc(0x12345);
    EXPECT_EQ(get_pc(), 0x2345);
    set_pc(-1);
    EXPECT_EQ(get_pc(), 0xFFFF);
    set_pc(0x1234);
    write_reg(16, 1, false);
    EXPECT_EQ(take_stdout(), "L r16 = 01 : PC 1234 FLAGS 00 SP 0000\n");
}

TEST(WithBit, SetsAndClearsOneBit) {
    EXPECT_EQ(with_bit(0xFF, 3, 0), 0xF7);
    EXPECT_EQ(with_bit(0x00, 7, 1), 0x80);
    EXPECT_EQ(with_bit(0x80, 7, 1), 0x80);
    EXPECT_EQ(with_bit(0x00, 0, 5), 0x01);  // any non-zero flag means 1
    EXPECT_EQ(with_bit(0x01, 0, 0), 0x00);
}

TEST_F(StateTest, SregBitOperations) {
    set_sreg(0x42);
    EXPECT_EQ(sreg_bit(SREG_T), 1);
    EXPECT_EQ(sreg_bit(SREG_Z), 1);
    EXPECT_EQ(sreg_bit(SREG_C), 0);
    set_sreg_bit(SREG_I, 1);
    set_sreg_bit(SREG_Z, 0);
    EXPECT_EQ(get_sreg(), 0xC0);
    set_sreg_bit(SREG_C, 2);
    EXPECT_EQ(get_sreg(), 0xC1);
}

// The hand-formatted lines must be byte for byte what the printf formats
// give, for every register number and value a handler can pass.
TEST_F(StateTest, HandFormattedLinesMatchPrintf) {
    std::string want;
    const uint16_t pcs[] = {0x0000, 0x0abc, 0xffff};
    const uint16_t sps[] = {0x0000, 0x10fe, 0xffff};
    // Steps of 17 give 0x00, 0x11 up to 0xFF, so each hex digit appears in both places of the
    // value. FLAGS is the value xor 0x5A, so a mix-up of the two fields would show.
    for (int number = 0; number < 32; ++number)
        for (int value = 0; value < 256; value += 17)
            for (int k = 0; k < 3; ++k) {
                // These lines go straight to the output and do not move the fixture's own cursor.
                // A handler that printed before take_stdout brings the two together would write
                // over them.
                out->line_done(trace_text::put_reg_line(out->cursor, number, value, pcs[k], value ^ 0x5A, sps[k]));
                want += reg_line(number, value, pcs[k], value ^ 0x5A, sps[k]);
            }
    for (int address = 0; address < 0x800; address += 0x7B)
        for (int value = 0; value < 256; value += 51) {
            out->line_done(trace_text::put_store_line(out->cursor, address, value, address * 7, value, 0xFFFF - address));
            want += store_line(address, value, (address * 7) & 0xFFFF, value, 0xFFFF - address);
        }
    // The fixture has no helper for lines without a register or an address, so their expected text
    // is written out in full below.
    out->line_done(trace_text::put_tail_line(out->cursor, trace_text::kSleepHead, 0x00c7, 0x80, 0x013f));
    out->line_done(trace_text::put_tail_line(out->cursor, trace_text::kStepHead, 0x0fff, 0x01, 0xfffe));
    want += "SLEEP  : PC 00c7 FLAGS 80 SP 013f\n";
    want += "       : PC 0fff FLAGS 01 SP fffe\n";
    EXPECT_EQ(take_stdout(), want);
}

}  // namespace
