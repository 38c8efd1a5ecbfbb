// SREG bit instructions, T transfers, branches, skips and CBI/SBI with
// and without the extension that copies the old bit into T.
#include <ostream>
#include <string>

#include "decoder/forms.h"
#include "machine/io.h"
#include "machine_test.h"

namespace {

using BitTest = MachineTest;

// Setting T a second time must leave 0x40 in place, which tells a set from a toggle. The four
// handler calls also move PC from 0 to 4, one word each.
TEST_F(BitTest, BsetAndBclrTouchOneBitSilently) {
    op_BSET(0, SREG_T, -1);
    EXPECT_EQ(get_sreg(), 0x40);
    op_BSET(0, SREG_T, -1);
    EXPECT_EQ(get_sreg(), 0x40);
    set_sreg(0xFF);
    op_BCLR(0, SREG_I, -1);
    EXPECT_EQ(get_sreg(), 0x7F);
    op_BCLR(0, SREG_C, -1);
    EXPECT_EQ(get_sreg(), 0x7E);
    EXPECT_EQ(get_pc(), 4);
    EXPECT_FALSE(ctx.traced);
    EXPECT_EQ(take_stdout(), "");
}

// r20 holds 0x80, so bit 7 turns SREG 0x01 into 0x41 and bit 6 turns it back into 0x01. C stays
// set throughout, which shows that T is the only flag replaced.
TEST_F(BitTest, BstCopiesRegisterBitIntoT) {
    put_reg(20, 0x80);
    set_sreg(0x01);
    op_BST(0, 20, 7);
    EXPECT_EQ(get_sreg(), 0x41);
    op_BST(0, 20, 6);
    EXPECT_EQ(get_sreg(), 0x01);
    op_BST(0, 4, 7);  // 4 names r20
    EXPECT_EQ(get_sreg(), 0x41);
    EXPECT_EQ(take_stdout(), "");
}

// One BLD step. sreg supplies T through its 0x40 bit and is also the byte expected afterwards,
// because BLD reads T without changing any flag.
struct BldCase {
    const char* name;
    int reg;
    uint8_t before, sreg;
    int bit;
    uint8_t want;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BldCase& c, std::ostream* os) { *os << c.name; }

// The rows cover both values of T, on bits that change and on one that does not. With T clear, bit
// 0 of 0xFF drops out and leaves 0xFE; clearing bit 3 of 0x00 changes nothing, yet the trace line
// is still expected.
const BldCase kBldCases[] = {
    {"t_set_sets_bit", 20, 0x00, 0x40, 3, 0x08},
    {"t_clear_still_prints", 20, 0x00, 0x00, 3, 0x00},
    {"t_clear_clears_bit", 20, 0xFF, 0x00, 0, 0xFE},
    {"t_set_bit7", 31, 0x00, 0xC0, 7, 0x80},
    {"alias_4_is_r20", 4, 0x00, 0x40, 3, 0x08},
};

class Bld : public MachineTest, public testing::WithParamInterface<BldCase> {};

TEST_P(Bld, WritesBitAndPrintsLine) {
    const BldCase& c = GetParam();
    put_reg(c.reg, c.before);
    set_sreg(c.sreg);
    op_BLD(0, c.reg, c.bit);
    EXPECT_EQ(read_reg(c.reg), c.want);
    EXPECT_EQ(get_sreg(), c.sreg);
    EXPECT_TRUE(ctx.traced);
    // PC is 0 in the expected line because the line shows the PC from before the step. For the
    // alias row the line is built with 4, the number passed, although the byte lands in r20.
    EXPECT_EQ(take_stdout(), reg_line(c.reg, c.want, 0, c.sreg, 0));
}

INSTANTIATE_TEST_SUITE_P(Cases, Bld, testing::ValuesIn(kBldCases),
                         [](const auto& i) { return std::string(i.param.name); });

struct FlowCase {
    const char* name;
    uint16_t word;  // run through the decoder
    uint16_t pc;
    uint8_t sreg;
    // A taken branch ends at (pc + 1 + offset) & 0x0FFF, otherwise at (pc + 1) & 0x0FFF. From
    // 0x0100 with offset -64 that is 0x0101 - 0x40 = 0x00C1, and from 0x1234 with offset +1 it is
    // 0x1236, masked to 0x0236.
    uint16_t want_pc;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.name; }

// BRBS/BRBC: bit in bits 2..0, offset in bits 9..3.
const FlowCase kBranchCases[] = {
    {"breq_taken_back_64", 0xF201, 0x0100, 0x02, 0x00C1},    // BRBS 1, -64
    {"breq_not_taken", 0xF201, 0x0100, 0x00, 0x0101},
    {"brne_taken", 0xF409, 0x0100, 0x00, 0x0102},            // BRBC 1, +1
    {"brne_not_taken", 0xF409, 0x0100, 0x02, 0x0101},
    {"taken_wraps_at_0fff", 0xF008, 0x0FFF, 0x01, 0x0001},   // BRBS 0, +1
    {"not_taken_wraps_at_0fff", 0xF008, 0x0FFF, 0x00, 0x0000},
    {"minus_one_branches_to_itself", 0xF3F8, 0x0200, 0x01, 0x0200},  // BRBS 0, -1
    {"zero_continues_next", 0xF000, 0x0200, 0x01, 0x0201},   // BRBS 0, 0
    {"plus_63", 0xF1FF, 0x0000, 0x80, 0x0040},               // BRBS 7, +63
    {"brbc_bit7_clear", 0xF7FF, 0x0005, 0x7F, 0x0005},       // BRBC 7, -1
    {"high_pc_taken_masks", 0xF008, 0x1234, 0x01, 0x0236},
    {"brbs_t", 0xF016, 0x0010, 0x40, 0x0013},                // BRBS 6, +2
    {"brbs_t_clear", 0xF016, 0x0010, 0xBF, 0x0011},
};

class Branch : public MachineTest, public testing::WithParamInterface<FlowCase> {};

TEST_P(Branch, PcAfter) {
    const FlowCase& c = GetParam();
    machine.pc = c.pc;
    set_sreg(c.sreg);
    run_word(c.word);
    EXPECT_EQ(get_pc(), c.want_pc);
    EXPECT_EQ(get_sreg(), c.sreg);
    EXPECT_EQ(take_stdout(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, Branch, testing::ValuesIn(kBranchCases),
                         [](const auto& i) { return std::string(i.param.name); });

struct SkipCase {
    const char* name;
    uint16_t word;
    uint16_t pc;
    uint8_t r20, r21, port03;
    // A skip lands on pc + 2 and a failed test on pc + 1, both masked to 12 bits: 0x0FFE + 2 =
    // 0x1000 becomes 0x0000. CPSE r5, r21 skips with any contents because both numbers name r21,
    // so it is compared with itself.
    uint16_t want_pc;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

// SBRC/SBRS on r20 (Rd5 = 20), SBIC/SBIS on I/O 0x03 or 0x00, CPSE.
const SkipCase kSkipCases[] = {
    {"sbrc_clear_skips", 0xFD43, 0x0010, 0xF7, 0, 0, 0x0012},   // SBRC r20, 3
    {"sbrc_set_no_skip", 0xFD43, 0x0010, 0x08, 0, 0, 0x0011},
    {"sbrs_set_skips", 0xFF47, 0x0010, 0x80, 0, 0, 0x0012},     // SBRS r20, 7
    {"sbrs_clear_no_skip", 0xFF47, 0x0010, 0x7F, 0, 0, 0x0011},
    {"sbrs_alias_4", 0xFE47, 0x0010, 0x80, 0, 0, 0x0012},       // SBRS r4 = r20, 7
    {"skip_wraps_at_0ffe", 0xFF47, 0x0FFE, 0x80, 0, 0, 0x0000},
    {"skip_from_high_pc", 0xFF47, 0x1234, 0x80, 0, 0, 0x0236},
    {"sbis_io0_never_skips", 0x9B07, 0x0010, 0, 0, 0, 0x0011},  // SBIS 0, 7
    {"sbic_io0_always_skips", 0x9907, 0x0010, 0, 0, 0, 0x0012}, // SBIC 0, 7
    {"sbis_latch_bit_set", 0x9B1A, 0x0010, 0, 0, 0x04, 0x0012}, // SBIS 3, 2
    {"sbic_latch_bit_set", 0x991A, 0x0010, 0, 0, 0x04, 0x0011}, // SBIC 3, 2
    {"cpse_equal_skips", 0x1345, 0x0010, 0x33, 0x33, 0, 0x0012},  // CPSE r20, r21
    {"cpse_differ_no_skip", 0x1345, 0x0010, 0x33, 0x34, 0, 0x0011},
    {"cpse_5_21_always_skips", 0x1255, 0x0010, 0x00, 0x99, 0, 0x0012},  // CPSE r5, r21
    {"cpse_skip_wraps", 0x1345, 0x0FFE, 0x00, 0x00, 0, 0x0000},
};

class Skip : public MachineTest, public testing::WithParamInterface<SkipCase> {};

TEST_P(Skip, PcAfter) {
    const SkipCase& c = GetParam();
    put_reg(20, c.r20);
    put_reg(21, c.r21);
    machine.port03 = c.port03;
    machine.pc = c.pc;
    run_word(c.word);
    EXPECT_EQ(get_pc(), c.want_pc);
    // SREG starts at 0 and must stay there even for CPSE. Comparing 0x33 with 0x34 by CP would
    // leave borrow flags behind.
    EXPECT_EQ(get_sreg(), 0);
    EXPECT_EQ(take_stdout(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, Skip, testing::ValuesIn(kSkipCases),
                         [](const auto& i) { return std::string(i.param.name); });

struct IoBitCase {
    const char* name;
    // With exbi on, T receives the value the bit had before the write; with it off, SREG keeps its
    // old byte.
    bool exbi;
    FormId op;
    int address, bit;
    uint8_t port03, sreg;
    uint8_t want_port03, want_sreg;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const IoBitCase& c, std::ostream* os) { *os << c.name; }

// CBI on bit 2 of 0x04 finds a one, so port03 becomes 0x00 and T is set, giving 0x40. I/O 0x00
// reads as zero and ignores the write: SBI there clears T, taking 0x41 to 0x01, and leaves port03
// alone.
const IoBitCase kIoBitCases[] = {
    {"cbi_exbi_old_one_sets_t", true, kForm_CBI, 3, 2, 0x04, 0x00, 0x00, 0x40},
    {"sbi_exbi_old_zero_clears_t", true, kForm_SBI, 3, 2, 0x00, 0x40, 0x04, 0x00},
    {"sbi_exbi_old_one_sets_t", true, kForm_SBI, 3, 2, 0x04, 0x00, 0x04, 0x40},
    {"cbi_exbi_keeps_other_flags", true, kForm_CBI, 3, 7, 0x80, 0xBF, 0x00, 0xFF},
    {"cbi_plain_keeps_sreg", false, kForm_CBI, 3, 2, 0x04, 0x00, 0x00, 0x00},
    {"sbi_plain_keeps_sreg", false, kForm_SBI, 3, 2, 0x00, 0x40, 0x04, 0x40},
    {"sbi_exbi_io0_clears_t", true, kForm_SBI, 0, 5, 0x00, 0x41, 0x00, 0x01},
    {"sbi_other_bits_kept", false, kForm_SBI, 3, 0, 0xA0, 0x00, 0xA1, 0x00},
};

class IoBit : public MachineTest, public testing::WithParamInterface<IoBitCase> {};

TEST_P(IoBit, ChangesBitAndMaybeT) {
    const IoBitCase& c = GetParam();
    m->exbi = c.exbi;
    machine.port03 = c.port03;
    set_sreg(c.sreg);
    exec(c.op, 0, c.address, c.bit);
    EXPECT_EQ(machine.port03, c.want_port03);
    EXPECT_EQ(get_sreg(), c.want_sreg);
    EXPECT_EQ(get_pc(), 1);
    EXPECT_EQ(take_stdout(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, IoBit, testing::ValuesIn(kIoBitCases),
                         [](const auto& i) { return std::string(i.param.name); });

// On the indirect data port the write prints its store line, also when the
// bit already had the value, and leaves trace_emitted alone.
TEST_F(BitTest, SbiAndCbiOnIndirectPort) {
    // The two halves form the RAM address 0x0100, where the byte starts as 0x10. SBI of bit 0
    // makes it 0x11; CBI of bit 1, already clear, writes 0x11 again.
    machine.ind_high = 0x01;
    machine.ind_low = 0x00;
    machine.ram[0x100] = 0x10;
    op_SBI(0, IO_IND_DATA, 0);
    EXPECT_EQ(machine.ram[0x100], 0x11);
    op_CBI(0, IO_IND_DATA, 1);
    EXPECT_EQ(machine.ram[0x100], 0x11);
    EXPECT_FALSE(ctx.traced);
    EXPECT_EQ(take_stdout(),
              "S mem[0100] = 11 : PC 0000 FLAGS 00 SP 0000\n"
              "S mem[0100] = 11 : PC 0001 FLAGS 00 SP 0000\n");
}

}  // namespace
