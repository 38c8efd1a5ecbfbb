// Logic, shift and move instructions: result, whole SREG byte and the one
// register trace line every one of them prints.
#include <ostream>
#include <string>

#include "decoder/forms.h"
#include "machine_test.h"

namespace {

// Tells what the second operand is: a register, a constant or nothing. The test needs it twice, to
// decide whether rr is loaded beforehand and whether the handler gets rr or -1.
enum Form { kRegs, kImm, kOne };

// One row is one instruction run from a known state. Where rd and rr name the same register, as 16
// and 16 or the alias pair 5 and 21, d and r must be equal, because r is written last and replaces
// d.
struct LogicCase {
    const char* name;
    FormId op;
    Form form;
    int rd, rr;    // register numbers; for kImm rr is the constant K
    uint8_t d, r;  // contents of rd and rr before (r unused unless kRegs)
    uint8_t sreg, want, want_sreg;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LogicCase& c, std::ostream* os) { *os << c.name; }

// SREG bytes: I T H S V N Z C = 80 40 20 10 08 04 02 01.
const LogicCase kLogicCases[] = {
    {"eor_self_zero_keeps_c_h", kForm_EOR, kRegs, 16, 16, 0x5A, 0x5A, 0x21, 0x00, 0x23},
    {"eor_alias_5_is_21", kForm_EOR, kRegs, 5, 21, 0x77, 0x77, 0x1C, 0x00, 0x02},
    {"eor_negative", kForm_EOR, kRegs, 16, 17, 0x0F, 0xF0, 0x00, 0xFF, 0x14},
    {"and_self_rewrites", kForm_AND, kRegs, 16, 16, 0x81, 0x81, 0x08, 0x81, 0x14},
    {"and_clears_v_n_s_z", kForm_AND, kRegs, 16, 17, 0xF0, 0x3C, 0x1E, 0x30, 0x00},
    {"andi_zero_keeps_c_h", kForm_ANDI, kImm, 16, 0xF0, 0x0F, 0, 0x21, 0x00, 0x23},
    {"or_zero", kForm_OR, kRegs, 16, 17, 0x00, 0x00, 0x00, 0x00, 0x02},
    {"or_keeps_t_i", kForm_OR, kRegs, 16, 17, 0x01, 0x02, 0xC0, 0x03, 0xC0},
    {"ori_negative", kForm_ORI, kImm, 16, 0x01, 0x80, 0, 0x00, 0x81, 0x14},
    {"lsr_one", kForm_LSR, kOne, 16, -1, 0x01, 0, 0x00, 0x00, 0x1B},
    {"lsr_0x80", kForm_LSR, kOne, 16, -1, 0x80, 0, 0x00, 0x40, 0x00},
    {"lsr_keeps_h", kForm_LSR, kOne, 16, -1, 0x80, 0, 0x3F, 0x40, 0x20},
    {"lsr_alias_0_is_16", kForm_LSR, kOne, 0, -1, 0x03, 0, 0x00, 0x01, 0x19},
    {"asr_0x80", kForm_ASR, kOne, 16, -1, 0x80, 0, 0x00, 0xC0, 0x0C},
    {"asr_0x81", kForm_ASR, kOne, 16, -1, 0x81, 0, 0x00, 0xC0, 0x15},
    {"asr_0xff", kForm_ASR, kOne, 16, -1, 0xFF, 0, 0x00, 0xFF, 0x15},
    {"asr_one", kForm_ASR, kOne, 16, -1, 0x01, 0, 0x00, 0x00, 0x1B},
    {"asr_positive_clears", kForm_ASR, kOne, 16, -1, 0x40, 0, 0x1F, 0x20, 0x00},
    {"ror_one_carry_in", kForm_ROR, kOne, 16, -1, 0x01, 0, 0x01, 0x80, 0x15},
    {"ror_one_no_carry", kForm_ROR, kOne, 16, -1, 0x01, 0, 0x00, 0x00, 0x1B},
    {"ror_zero_carry_in", kForm_ROR, kOne, 16, -1, 0x00, 0, 0x01, 0x80, 0x0C},
    {"ror_keeps_h_t_i", kForm_ROR, kOne, 16, -1, 0x02, 0, 0xE0, 0x01, 0xE0},
    {"swap", kForm_SWAP, kOne, 16, -1, 0x3C, 0, 0xA5, 0xC3, 0xA5},
    {"swap_alias", kForm_SWAP, kOne, 15, -1, 0x12, 0, 0x00, 0x21, 0x00},
    {"mov", kForm_MOV, kRegs, 16, 17, 0x00, 0x99, 0x5A, 0x99, 0x5A},
    {"mov_alias_5_is_21", kForm_MOV, kRegs, 5, 21, 0x42, 0x42, 0x00, 0x42, 0x00},
    {"ldi_zero_sets_no_flag", kForm_LDI, kImm, 16, 0x00, 0x77, 0, 0x00, 0x00, 0x00},
    {"ldi_keeps_sreg", kForm_LDI, kImm, 31, 0xFF, 0x00, 0, 0x3F, 0xFF, 0x3F},
};

class Logic : public MachineTest, public testing::WithParamInterface<LogicCase> {};

TEST_P(Logic, ResultFlagsLineAndPc) {
    const LogicCase& c = GetParam();
    put_reg(c.rd, c.d);
    if (c.form == kRegs) put_reg(c.rr, c.r);
    set_sreg(c.sreg);
    // The last of the 4096 program words, so the step to the next instruction has to wrap to
    // 0x0000.
    machine.pc = 0x0FFF;

    exec(c.op, 0, c.rd, c.form == kOne ? -1 : c.rr);

    EXPECT_EQ(read_reg(c.rd), c.want);
    // Kept flags count as much as changed ones. For lsr_one, 0x01 shifts to 0x00 with C = 1 and Z
    // = 1; N is 0, so V = N xor C = 1 and S = N xor V = 1, giving 10 + 08 + 02 + 01 = 0x1B.
    EXPECT_EQ(get_sreg(), c.want_sreg);
    EXPECT_EQ(get_pc(), 0x0000);
    EXPECT_TRUE(ctx.traced);
    // The line holds the PC from before the step but SREG from after it, so a handler must set the
    // flags, then print, then advance.
    EXPECT_EQ(take_stdout(), reg_line(c.rd, c.want, 0x0FFF, c.want_sreg, 0));
}

INSTANTIATE_TEST_SUITE_P(Cases, Logic, testing::ValuesIn(kLogicCases),
                         [](const auto& i) { return std::string(i.param.name); });

using LogicTest = MachineTest;

TEST_F(LogicTest, MovLeavesSourceAlone) {
    put_reg(16, 0x11);
    put_reg(17, 0x22);
    // The table compares rd alone, so the source register of a move between two distinct registers
    // is checked here.
    op_MOV(0, 16, 17);
    EXPECT_EQ(read_reg(17), 0x22);
    EXPECT_EQ(read_reg(16), 0x22);
}

}  // namespace
