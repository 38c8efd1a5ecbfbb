// Jumps, calls, returns and the one-word system instructions: PC
// arithmetic, the return address on the stack and its trace lines.
#include <ostream>
#include <string>

#include "decoder/forms.h"
#include "machine_test.h"

namespace {

struct JumpCase {
    const char* name;
    uint16_t word;
    // A relative jump ends at (pc + 1 + offset) & 0x0FFF. Offset -2 from 0x0000 gives -1, masked
    // to 0x0FFF; offset +2047 from 0x0800 gives 0x1000, masked to 0x0000.
    uint16_t pc, want_pc;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const JumpCase& c, std::ostream* os) { *os << c.name; }

const JumpCase kJumpCases[] = {
    {"rjmp_minus_one_stays", 0xCFFF, 0x0123, 0x0123},
    {"rjmp_zero_is_next", 0xC000, 0x0123, 0x0124},
    {"rjmp_wraps_forward", 0xC000, 0x0FFF, 0x0000},
    {"rjmp_wraps_backward", 0xCFFE, 0x0000, 0x0FFF},
    {"rjmp_max_forward", 0xC7FF, 0x0800, 0x0000},
    {"rjmp_max_backward", 0xC800, 0x0800, 0x0001},
    {"rjmp_from_high_pc", 0xC000, 0x1234, 0x0235},
    {"nop_from_high_pc", 0x0000, 0x1234, 0x0235},
    {"wdr_advances", 0x95A8, 0x0FFF, 0x0000},
};

class Jump : public MachineTest, public testing::WithParamInterface<JumpCase> {};

TEST_P(Jump, PcAfter) {
    const JumpCase& c = GetParam();
    machine.pc = c.pc;
    set_sreg(0x5A);
    machine.sp = 0x0100;
    run_word(c.word);
    EXPECT_EQ(get_pc(), c.want_pc);
    EXPECT_EQ(get_sreg(), 0x5A);
    EXPECT_EQ(machine.sp, 0x0100);
    EXPECT_EQ(take_stdout(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, Jump, testing::ValuesIn(kJumpCases),
                         [](const auto& i) { return std::string(i.param.name); });

using ControlTest = MachineTest;

// The return address is 0x0010 + 1 = 0x0011, pushed low byte first: 0x11 at 0x013F, then 0x00 at
// 0x013E, leaving SP at 0x013D. The target is 0x0011 + 0x20 = 0x0031. RET undoes the push and
// continues at 0x0011.
TEST_F(ControlTest, RcallThenRetWorkedExample) {
    machine.pc = 0x0010;
    machine.sp = 0x013F;
    run_word(0xD020);  // RCALL +0x20
    EXPECT_EQ(take_stdout(),
              "S mem[013f] = 11 : PC 0010 FLAGS 00 SP 013e\n"
              "S mem[013e] = 00 : PC 0011 FLAGS 00 SP 013d\n");
    EXPECT_EQ(get_pc(), 0x0031);
    EXPECT_EQ(machine.sp, 0x013D);
    EXPECT_TRUE(ctx.traced);

    // RCALL left this flag set, so it is cleared by hand to show that RET does not set it.
    ctx.traced = false;
    run_word(0x9508);  // RET
    EXPECT_EQ(get_pc(), 0x0011);
    EXPECT_EQ(machine.sp, 0x013F);
    EXPECT_FALSE(ctx.traced);
    EXPECT_EQ(take_stdout(), "");
}

// The return address is formed without the 12-bit mask.
TEST_F(ControlTest, RcallAt0fffReturnsTo1000) {
    machine.pc = 0x0FFF;
    machine.sp = 0x0100;
    run_word(0xC000 | 0x1000 | 0x005);  // RCALL +5
    // The target is masked, 0x1000 + 5 becoming 0x0005, while the pushed address keeps bit 12 and
    // RET loads it back as 0x1000.
    EXPECT_EQ(get_pc(), 0x0005);
    EXPECT_EQ(machine.ram[0x100], 0x00);
    EXPECT_EQ(machine.ram[0x0FF], 0x10);
    run_word(0x9508);
    EXPECT_EQ(get_pc(), 0x1000);
}

// The return address 0xFFFF + 1 wraps to 0x0000 at 16 bits, so both pushed bytes are zero. The PC
// in the second trace line wraps the same way.
TEST_F(ControlTest, RcallAtFfffPushesZero) {
    machine.pc = 0xFFFF;
    machine.sp = 0x0100;
    machine.ram[0x100] = 0xAA;
    machine.ram[0x0FF] = 0xAA;
    run_word(0xD000);
    EXPECT_EQ(take_stdout(),
              "S mem[0100] = 00 : PC ffff FLAGS 00 SP 00ff\n"
              "S mem[00ff] = 00 : PC 0000 FLAGS 00 SP 00fe\n");
    EXPECT_EQ(get_pc(), 0x0000);
}

// Z is r31:r30, and the target 0x1234 keeps the bits above 0x0FFF that a relative jump would mask
// off.
TEST_F(ControlTest, IjmpLoadsAllSixteenBits) {
    put_reg(31, 0x12);
    put_reg(30, 0x34);
    machine.pc = 0x0050;
    run_word(0x9409);
    EXPECT_EQ(get_pc(), 0x1234);
    EXPECT_EQ(take_stdout(), "");
}

TEST_F(ControlTest, IcallPushesNextAddressAndJumpsToZ) {
    put_reg(31, 0x12);
    put_reg(30, 0x34);
    machine.pc = 0x0020;
    machine.sp = 0x0100;
    run_word(0x9509);
    EXPECT_EQ(take_stdout(),
              "S mem[0100] = 21 : PC 0020 FLAGS 00 SP 00ff\n"
              "S mem[00ff] = 00 : PC 0021 FLAGS 00 SP 00fe\n");
    EXPECT_EQ(get_pc(), 0x1234);
    EXPECT_EQ(machine.sp, 0x00FE);
}

// SP is raised before each read, so from 0x0200 the first byte comes from 0x0201 and becomes the
// high half, and the second comes from 0x0202 as the low half.
TEST_F(ControlTest, RetLoadsHighByteFirst) {
    machine.sp = 0x0200;
    machine.ram[0x201] = 0x12;
    machine.ram[0x202] = 0x34;
    set_sreg(0x01);
    run_word(0x9508);
    EXPECT_EQ(get_pc(), 0x1234);
    EXPECT_EQ(machine.sp, 0x0202);
    EXPECT_EQ(get_sreg(), 0x01);
}

TEST_F(ControlTest, RetiSetsOnlyI) {
    machine.sp = 0x0200;
    machine.ram[0x202] = 0x07;
    set_sreg(0x3F);
    run_word(0x9518);
    EXPECT_EQ(get_sreg(), 0xBF);
    EXPECT_EQ(get_pc(), 0x0007);
    machine.sp = 0x0200;
    run_word(0x9518);
    EXPECT_EQ(get_sreg(), 0xBF);
    EXPECT_EQ(take_stdout(), "");
}

struct SpWrapCase {
    const char* name;
    uint16_t word;
    uint16_t sp, want_sp;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SpWrapCase& c, std::ostream* os) { *os << c.name; }

// Both calls and returns move SP by two, modulo 0x10000: 0x0001 - 2 is 0xFFFF and 0xFFFF + 2 is
// 0x0001.
const SpWrapCase kSpWrapCases[] = {
    {"call_from_sp_1", 0xD000, 0x0001, 0xFFFF},
    {"call_from_sp_0", 0xD000, 0x0000, 0xFFFE},
    {"icall_from_sp_0", 0x9509, 0x0000, 0xFFFE},
    {"ret_from_ffff", 0x9508, 0xFFFF, 0x0001},
    {"reti_from_fffe", 0x9518, 0xFFFE, 0x0000},
};

class SpWrap : public MachineTest, public testing::WithParamInterface<SpWrapCase> {};

TEST_P(SpWrap, SpWrapsAtSixteenBits) {
    machine.sp = GetParam().sp;
    run_word(GetParam().word);
    EXPECT_EQ(machine.sp, GetParam().want_sp);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpWrap, testing::ValuesIn(kSpWrapCases),
                         [](const auto& i) { return std::string(i.param.name); });

// SLEEP adds one to the sleeps counter and the step still completes, with PC wrapping from 0x0FFF
// to 0x0000.
TEST_F(ControlTest, SleepCountsAndAdvances) {
    machine.pc = 0x0FFF;
    run_word(0x9588);
    EXPECT_EQ(m->sleeps, 1u);
    EXPECT_EQ(get_pc(), 0x0000);
    EXPECT_EQ(take_stdout(), "");
}

}  // namespace
