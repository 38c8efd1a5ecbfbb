// Arithmetic and compare instructions: result, whole SREG byte, the one
// register trace line (none for the compares) and the PC step.
#include <ostream>
#include <string>

#include "decoder/forms.h"
#include "machine_test.h"

namespace {

enum Form { kRegs, kImm, kOne };

struct AluCase {
    const char* name;
    FormId op;
    Form form;
    int rd, rr;   // register numbers; for kImm rr is the constant K
    uint8_t d, r; // contents of rd and rr before (r unused unless kRegs)
    uint8_t sreg, want, want_sreg;
    bool writes;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const AluCase& c, std::ostream* os) { *os << c.name; }

// SREG bytes: I T H S V N Z C = 80 40 20 10 08 04 02 01.
const AluCase kAluCases[] = {
    {"add_signed_overflow", kForm_ADD, kRegs, 16, 17, 0x7F, 0x01, 0x00, 0x80, 0x2C, true},
    {"adc_carry_in_overflows", kForm_ADC, kRegs, 16, 17, 0x7F, 0x00, 0x01, 0x80, 0x2C, true},
    {"add_carry_and_zero", kForm_ADD, kRegs, 16, 17, 0x80, 0x80, 0x00, 0x00, 0x1B, true},
    {"add_half_carry_zero", kForm_ADD, kRegs, 16, 17, 0xFF, 0x01, 0x00, 0x00, 0x23, true},
    {"add_keeps_t_and_i", kForm_ADD, kRegs, 16, 17, 0x01, 0x01, 0xC0, 0x02, 0xC0, true},
    {"add_same_register_doubles", kForm_ADD, kRegs, 16, 16, 0x88, 0x88, 0x00, 0x10, 0x39, true},
    {"adc_same_register_with_carry", kForm_ADC, kRegs, 16, 16, 0x88, 0x88, 0x01, 0x11, 0x39, true},
    {"add_alias_5_is_21", kForm_ADD, kRegs, 5, 21, 0x11, 0x11, 0x00, 0x22, 0x00, true},
    {"adc_clears_stale_flags", kForm_ADC, kRegs, 16, 17, 0x01, 0x02, 0x3E, 0x03, 0x00, true},
    {"sub_equal", kForm_SUB, kRegs, 16, 17, 0x42, 0x42, 0x00, 0x00, 0x02, true},
    {"sub_signed_overflow", kForm_SUB, kRegs, 16, 17, 0x80, 0x01, 0x00, 0x7F, 0x38, true},
    {"sub_clears_all_but_t_i", kForm_SUB, kRegs, 16, 17, 0x05, 0x03, 0xFF, 0x02, 0xC0, true},
    {"subi_half_borrow", kForm_SUBI, kImm, 16, 0x01, 0x10, 0, 0x00, 0x0F, 0x20, true},
    {"subi_borrow", kForm_SUBI, kImm, 31, 0xFF, 0x00, 0, 0x00, 0x01, 0x21, true},
    {"sbc_borrow_in_clears_z", kForm_SBC, kRegs, 16, 17, 0x00, 0x00, 0x03, 0xFF, 0x35, true},
    {"sbc_zero_keeps_z_set", kForm_SBC, kRegs, 16, 17, 0x01, 0x00, 0x03, 0x00, 0x02, true},
    {"sbc_zero_keeps_z_clear", kForm_SBC, kRegs, 16, 17, 0x01, 0x00, 0x01, 0x00, 0x00, true},
    {"sbc_nonzero_clears_z", kForm_SBC, kRegs, 16, 17, 0x05, 0x03, 0x02, 0x02, 0x00, true},
    {"sbci_borrow_in_clears_z", kForm_SBCI, kImm, 16, 0x00, 0x00, 0, 0x03, 0xFF, 0x35, true},
    {"sbci_zero_keeps_z", kForm_SBCI, kImm, 16, 0x0F, 0x10, 0, 0x03, 0x00, 0x22, true},
    {"cp_borrow_no_write", kForm_CP, kRegs, 16, 17, 0x00, 0x01, 0x00, 0x00, 0x35, false},
    {"cp_equal", kForm_CP, kRegs, 16, 17, 0x42, 0x42, 0x00, 0x42, 0x02, false},
    {"cpc_like_sbc", kForm_CPC, kRegs, 16, 17, 0x00, 0x00, 0x03, 0x00, 0x35, false},
    {"cpc_zero_keeps_z", kForm_CPC, kRegs, 16, 17, 0x01, 0x00, 0x03, 0x01, 0x02, false},
    {"cpc_zero_without_old_z", kForm_CPC, kRegs, 16, 17, 0x01, 0x00, 0x01, 0x01, 0x00, false},
    {"cpi_equal", kForm_CPI, kImm, 16, 0x40, 0x40, 0, 0x00, 0x40, 0x02, false},
    {"cpi_borrow", kForm_CPI, kImm, 16, 0xFF, 0x00, 0, 0x00, 0x00, 0x21, false},
    {"neg_0x80", kForm_NEG, kOne, 16, -1, 0x80, 0, 0x00, 0x80, 0x0D, true},
    {"neg_zero", kForm_NEG, kOne, 16, -1, 0x00, 0, 0x00, 0x00, 0x02, true},
    {"neg_one", kForm_NEG, kOne, 16, -1, 0x01, 0, 0x00, 0xFF, 0x35, true},
    {"neg_0x10_no_half", kForm_NEG, kOne, 16, -1, 0x10, 0, 0x00, 0xF0, 0x15, true},
    {"neg_0x08_half", kForm_NEG, kOne, 16, -1, 0x08, 0, 0x00, 0xF8, 0x35, true},
    {"com_ff_keeps_h", kForm_COM, kOne, 16, -1, 0xFF, 0, 0x20, 0x00, 0x23, true},
    {"com_zero", kForm_COM, kOne, 16, -1, 0x00, 0, 0x00, 0xFF, 0x15, true},
    {"com_clears_v", kForm_COM, kOne, 16, -1, 0x0F, 0, 0x08, 0xF0, 0x15, true},
    {"inc_signed_overflow", kForm_INC, kOne, 16, -1, 0x7F, 0, 0x00, 0x80, 0x0C, true},
    {"inc_wraps_keeps_c", kForm_INC, kOne, 16, -1, 0xFF, 0, 0x01, 0x00, 0x03, true},
    {"inc_keeps_h_and_c", kForm_INC, kOne, 16, -1, 0x0F, 0, 0x21, 0x10, 0x21, true},
    {"dec_signed_overflow", kForm_DEC, kOne, 16, -1, 0x80, 0, 0x00, 0x7F, 0x18, true},
    {"dec_to_zero", kForm_DEC, kOne, 16, -1, 0x01, 0, 0x00, 0x00, 0x02, true},
    {"dec_wraps_keeps_c", kForm_DEC, kOne, 16, -1, 0x00, 0, 0x01, 0xFF, 0x15, true},
    {"dec_alias_3_is_19", kForm_DEC, kOne, 3, -1, 0x05, 0, 0x00, 0x04, 0x00, true},
};

class Alu : public MachineTest, public testing::WithParamInterface<AluCase> {};

TEST_P(Alu, ResultFlagsLineAndPc) {
    const AluCase& c = GetParam();
    put_reg(c.rd, c.d);
    if (c.form == kRegs) put_reg(c.rr, c.r);
    set_sreg(c.sreg);
    machine.pc = 0x0123;

    exec(c.op, 0, c.rd, c.form == kOne ? -1 : c.rr);

    EXPECT_EQ(read_reg(c.rd), c.want);
    EXPECT_EQ(get_sreg(), c.want_sreg);
    EXPECT_EQ(get_pc(), 0x0124);
    EXPECT_EQ(ctx.traced, c.writes);
    // The line carries the number as passed and the flags already updated.
    EXPECT_EQ(take_stdout(), c.writes ? reg_line(c.rd, c.want, 0x0123, c.want_sreg, 0) : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, Alu, testing::ValuesIn(kAluCases),
                         [](const auto& i) { return std::string(i.param.name); });

// The second operand of a two-register form must not be disturbed, and a
// compare leaves both registers alone.
using ArithTest = MachineTest;

TEST_F(ArithTest, TwoRegisterFormsLeaveSourceAlone) {
    put_reg(16, 0x30);
    put_reg(17, 0x10);
    op_SUB(0, 16, 17);
    EXPECT_EQ(read_reg(17), 0x10);
    op_CP(0, 17, 16);
    EXPECT_EQ(read_reg(16), 0x20);
    EXPECT_EQ(read_reg(17), 0x10);
}

// SUB then SBC over 0x0100 - 0x0100 ends with Z set; over 0x0100 - 0x0001
// the low byte is non-zero, so SBC must not let the zero high byte set Z.
TEST_F(ArithTest, SubSbcChainSetsZOnlyForWholeZero) {
    put_pair(16, 0x0100);
    put_pair(18, 0x0100);
    op_SUB(0, 16, 18);
    op_SBC(0, 17, 19);
    EXPECT_EQ(get_sreg(), 0x02);

    put_pair(16, 0x0100);
    put_pair(18, 0x0001);
    op_SUB(0, 16, 18);
    op_SBC(0, 17, 19);
    EXPECT_EQ(pair(16), 0x00FF);
    EXPECT_EQ(sreg_bit(SREG_Z), 0);
    EXPECT_EQ(sreg_bit(SREG_C), 0);
}

}  // namespace
