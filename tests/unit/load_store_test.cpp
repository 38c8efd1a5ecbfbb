// Loads, stores and the stack instructions: every pointer form, the
// aliases 10..15 of the pointer registers, and the refused combinations.
#include <cstring>
#include <ostream>
#include <string>

#include "decoder/forms.h"
#include "machine/io.h"
#include "machine_test.h"

namespace {

struct PointerCase {
    const char* name;
    uint16_t word;  // with r16 as the loaded or stored register
    int low;        // low register of the pointer used
    int access;     // data address reached from a pointer of 0x0100
    uint16_t final_pointer;
    bool store;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const PointerCase& c, std::ostream* os) { *os << c.name; }

const PointerCase kPointerCases[] = {
    {"ld_x", 0x910C, 26, 0x0100, 0x0100, false},
    {"ld_x_postinc", 0x910D, 26, 0x0100, 0x0101, false},
    {"ld_x_predec", 0x910E, 26, 0x00FF, 0x00FF, false},
    {"ld_y_postinc", 0x9109, 28, 0x0100, 0x0101, false},
    {"ld_y_predec", 0x910A, 28, 0x00FF, 0x00FF, false},
    {"ld_z_postinc", 0x9101, 30, 0x0100, 0x0101, false},
    {"ld_z_predec", 0x9102, 30, 0x00FF, 0x00FF, false},
    {"ld_y_is_ldd_q0", 0x8108, 28, 0x0100, 0x0100, false},
    {"ld_z_is_ldd_q0", 0x8100, 30, 0x0100, 0x0100, false},
    {"ldd_y_plus_5", 0x810D, 28, 0x0105, 0x0100, false},
    {"ldd_z_plus_20", 0x8904, 30, 0x0114, 0x0100, false},
    {"st_x", 0x930C, 26, 0x0100, 0x0100, true},
    {"st_x_postinc", 0x930D, 26, 0x0100, 0x0101, true},
    {"st_x_predec", 0x930E, 26, 0x00FF, 0x00FF, true},
    {"st_y_postinc", 0x9309, 28, 0x0100, 0x0101, true},
    {"st_y_predec", 0x930A, 28, 0x00FF, 0x00FF, true},
    {"st_z_postinc", 0x9301, 30, 0x0100, 0x0101, true},
    {"st_z_predec", 0x9302, 30, 0x00FF, 0x00FF, true},
    {"st_y_is_std_q0", 0x8308, 28, 0x0100, 0x0100, true},
    {"st_z_is_std_q0", 0x8300, 30, 0x0100, 0x0100, true},
    {"std_y_plus_5", 0x830D, 28, 0x0105, 0x0100, true},
    {"std_z_plus_20", 0x8B04, 30, 0x0114, 0x0100, true},
};

class Pointer : public MachineTest, public testing::WithParamInterface<PointerCase> {};

// Only the named pointer moves, quietly; the access prints exactly one line.
TEST_P(Pointer, AccessAndUpdate) {
    const PointerCase& c = GetParam();
    for (int low : {26, 28, 30}) put_pair(low, 0x0100);
    machine.pc = 0x0042;
    machine.sreg = 0x21;
    machine.sp = 0x0300;
    if (c.store)
        put_reg(16, 0xA7);
    else
        machine.ram[c.access] = 0x5A;

    run_word(c.word);

    if (c.store) {
        EXPECT_EQ(machine.ram[c.access], 0xA7);
        EXPECT_EQ(take_stdout(), store_line(c.access, 0xA7, 0x0042, 0x21, 0x0300));
    } else {
        EXPECT_EQ(read_reg(16), 0x5A);
        EXPECT_EQ(take_stdout(), reg_line(16, 0x5A, 0x0042, 0x21, 0x0300));
    }
    for (int low : {26, 28, 30})
        EXPECT_EQ(pair(low), low == c.low ? c.final_pointer : 0x0100) << "pointer at r" << low;
    EXPECT_EQ(get_pc(), 0x0043);
    EXPECT_EQ(get_sreg(), 0x21);
    EXPECT_TRUE(ctx.traced);
}

INSTANTIATE_TEST_SUITE_P(Cases, Pointer, testing::ValuesIn(kPointerCases),
                         [](const auto& i) { return std::string(i.param.name); });

using LoadStoreTest = MachineTest;

TEST_F(LoadStoreTest, PredecrementFromZeroReadsWindowTop) {
    machine.program[0x0FFF] = 0xAB12;
    run_word(0x910E);  // LD r16, -X
    EXPECT_EQ(pair(26), 0xFFFF);
    EXPECT_EQ(read_reg(16), 0xAB);
    EXPECT_EQ(take_stdout(), "L r16 = ab : PC 0000 FLAGS 00 SP 0000\n");
}

TEST_F(LoadStoreTest, PostincrementWrapsPointer) {
    machine.program[0x0FFF] = 0xAB12;
    put_pair(26, 0xFFFF);
    run_word(0x910D);  // LD r16, X+
    EXPECT_EQ(read_reg(16), 0xAB);
    EXPECT_EQ(pair(26), 0x0000);
}

// Y + q is not wrapped to 16 bits: 0xFFF0 + 31 lands in the window.
TEST_F(LoadStoreTest, DisplacementPastFfffReachesWindow) {
    machine.program[7] = 0xCD00;
    put_pair(28, 0xFFF0);
    run_word(0x8D0F);  // LDD r16, Y+31
    EXPECT_EQ(read_reg(16), 0xCD);

    io_write(IO_COMMAND, 0x1D);
    machine.write_latch = 0x34;
    put_pair(30, 0xFFF0);
    put_reg(16, 0x12);
    take_stdout();
    run_word(0x8F07);  // STD Z+31, r16
    EXPECT_EQ(machine.program[7], 0x1234);
    EXPECT_EQ(take_stdout(), "");
}

TEST_F(LoadStoreTest, AliasLoadIntoPointerLowLosesByte) {
    put_pair(26, 0x0060);
    machine.ram[0x60] = 0x99;
    run_word(0x90AD);  // LD r10, X+
    EXPECT_EQ(take_stdout(), "L r10 = 99 : PC 0000 FLAGS 00 SP 0000\n");
    EXPECT_EQ(read_reg(26), 0x61);
    EXPECT_EQ(read_reg(27), 0x00);
}

TEST_F(LoadStoreTest, AliasLoadIntoPointerHighAfterIncrement) {
    put_pair(30, 0x0105);
    machine.ram[0x105] = 0x33;
    run_word(0x90F1);  // LD r15, Z+
    EXPECT_EQ(take_stdout(), "L r15 = 33 : PC 0000 FLAGS 00 SP 0000\n");
    EXPECT_EQ(pair(30), 0x0106);
}

TEST_F(LoadStoreTest, AliasPredecrementLoadOverwritesUpdatedPointer) {
    put_pair(30, 0x0161);
    machine.ram[0x160] = 0x77;
    run_word(0x90E2);  // LD r14, -Z
    EXPECT_EQ(take_stdout(), "L r14 = 77 : PC 0000 FLAGS 00 SP 0000\n");
    EXPECT_EQ(pair(30), 0x0177);
}

// The source register is read after the decrement, so r10 (= r26) stores
// the new low byte of X.
TEST_F(LoadStoreTest, AliasPredecrementStoreSendsNewLowByte) {
    put_pair(26, 0x0061);
    run_word(0x92AE);  // ST -X, r10
    EXPECT_EQ(pair(26), 0x0060);
    EXPECT_EQ(machine.ram[0x60], 0x60);
    EXPECT_EQ(take_stdout(), "S mem[0060] = 60 : PC 0000 FLAGS 00 SP 0000\n");
}

TEST_F(LoadStoreTest, AliasPostincrementStoreSendsOldHighByte) {
    put_pair(26, 0x01FF);
    run_word(0x92BD);  // ST X+, r11
    EXPECT_EQ(machine.ram[0x1FF], 0x01);
    EXPECT_EQ(pair(26), 0x0200);
    EXPECT_EQ(take_stdout(), "S mem[01ff] = 01 : PC 0000 FLAGS 00 SP 0000\n");
}

struct UndefinedCase {
    const char* name;
    uint16_t word;
    int line;
    bool store;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const UndefinedCase& c, std::ostream* os) { *os << c.name; }

const UndefinedCase kUndefinedCases[] = {
    {"ld_r26_predec_x", 0x91AE, 1270, false}, {"ld_r27_predec_x", 0x91BE, 1270, false},
    {"ld_r26_x_postinc", 0x91AD, 1306, false}, {"ld_r27_x_postinc", 0x91BD, 1306, false},
    {"ld_r28_predec_y", 0x91CA, 1342, false}, {"ld_r29_predec_y", 0x91DA, 1342, false},
    {"ld_r28_y_postinc", 0x91C9, 1378, false}, {"ld_r29_y_postinc", 0x91D9, 1378, false},
    {"ld_r30_z_postinc", 0x91E1, 1414, false}, {"ld_r31_z_postinc", 0x91F1, 1414, false},
    {"ld_r30_predec_z", 0x91E2, 1450, false}, {"ld_r31_predec_z", 0x91F2, 1450, false},
    {"st_predec_x_r26", 0x93AE, 2312, true},  {"st_predec_x_r27", 0x93BE, 2312, true},
    {"st_x_postinc_r26", 0x93AD, 2348, true}, {"st_x_postinc_r27", 0x93BD, 2348, true},
    {"st_predec_y_r28", 0x93CA, 2384, true},  {"st_predec_y_r29", 0x93DA, 2384, true},
    {"st_y_postinc_r28", 0x93C9, 2420, true}, {"st_y_postinc_r29", 0x93D9, 2420, true},
    {"st_predec_z_r30", 0x93E2, 2456, true},  {"st_predec_z_r31", 0x93F2, 2456, true},
    {"st_z_postinc_r30", 0x93E1, 2492, true}, {"st_z_postinc_r31", 0x93F1, 2492, true},
};

class Undefined : public MachineTest, public testing::WithParamInterface<UndefinedCase> {};

// The error ends the run before anything of the instruction happens.
TEST_P(Undefined, ErrorAndNothingElse) {
    const UndefinedCase& c = GetParam();
    for (int low : {26, 28, 30}) put_pair(low, 0x0101);
    machine.pc = 0x0033;
    machine.sp = 0x0200;
    for (int i = 0; i < kRamBytes; ++i) machine.ram[i] = static_cast<uint8_t>(i);
    const MachineState before = machine;

    run_word(c.word);

    char want[96];
    if (c.store)
        std::snprintf(want, sizeof want, "decoder:%d: ERROR: Results of operation are undefined: 0x%04x",
                      c.line, c.word);
    else
        std::snprintf(want, sizeof want, "decoder:%d: ERROR: Results of operation are undefined", c.line);
    EXPECT_EQ(refusal(), want);
    EXPECT_EQ(take_stdout(), "");
    EXPECT_EQ(std::memcmp(machine.regs, before.regs, sizeof before.regs), 0);
    EXPECT_EQ(std::memcmp(machine.ram, before.ram, sizeof before.ram), 0);
    EXPECT_EQ(machine.pc, before.pc);
    EXPECT_EQ(machine.sp, before.sp);
    EXPECT_FALSE(ctx.traced);
}

INSTANTIATE_TEST_SUITE_P(Cases, Undefined, testing::ValuesIn(kUndefinedCases),
                         [](const auto& i) { return std::string(i.param.name); });

// Forms without an update, and the aliases, pass the check.
TEST_F(LoadStoreTest, UnrefusedPointerRegisterForms) {
    put_pair(26, 0x0100);
    machine.ram[0x100] = 0x42;
    run_word(0x91AC);  // LD r26, X
    EXPECT_EQ(read_reg(26), 0x42);
    run_word(0x93ED);  // ST X+, r30
    run_word(0x81E8);  // LD r30, Y
    EXPECT_EQ(refusal(), "");
}

TEST_F(LoadStoreTest, LdsAndStsAddresses) {
    machine.ram[0x40] = 0x12;
    machine.ram[0x80] = 0x34;
    run_word(0xA000);  // LDS r16, 0x40
    EXPECT_EQ(read_reg(16), 0x12);
    run_word(0xA100);  // LDS r16, 0x80
    EXPECT_EQ(read_reg(16), 0x34);
    put_reg(17, 0x56);
    run_word(0xAE1F);  // STS 0x7F, r17
    EXPECT_EQ(machine.ram[0x7F], 0x56);
    EXPECT_EQ(take_stdout(),
              "L r16 = 12 : PC 0000 FLAGS 00 SP 0000\n"
              "L r16 = 34 : PC 0001 FLAGS 00 SP 0000\n"
              "S mem[007f] = 56 : PC 0002 FLAGS 00 SP 0000\n");
}

TEST_F(LoadStoreTest, InAndOutReachIoDirectly) {
    set_sreg(0xA5);
    run_word(0xB70F);  // IN r16, 0x3F
    EXPECT_EQ(take_stdout(), "L r16 = a5 : PC 0000 FLAGS a5 SP 0000\n");
    ctx.traced = false;
    put_reg(16, 0x3C);
    run_word(0xBF0F);  // OUT 0x3F, r16
    EXPECT_EQ(get_sreg(), 0x3C);
    put_reg(16, 0x34);
    put_reg(17, 0x12);
    run_word(0xBF0D);  // OUT 0x3D, r16
    run_word(0xBF1E);  // OUT 0x3E, r17
    EXPECT_EQ(machine.sp, 0x1234);
    EXPECT_FALSE(ctx.traced);
    EXPECT_EQ(take_stdout(), "");
}

TEST_F(LoadStoreTest, IndirectPortFromOutAndFromStore) {
    machine.ind_high = 0x02;
    machine.ind_low = 0x22;
    put_reg(16, 0x5A);
    run_word(0xBB0F);  // OUT 0x1F, r16
    EXPECT_FALSE(ctx.traced);
    put_pair(26, 0x001F);
    put_reg(16, 0x6B);
    run_word(0x930C);  // ST X, r16
    EXPECT_FALSE(ctx.traced);
    EXPECT_EQ(machine.ram[0x222], 0x6B);
    EXPECT_EQ(take_stdout(),
              "S mem[0222] = 5a : PC 0000 FLAGS 00 SP 0000\n"
              "S mem[0222] = 6b : PC 0001 FLAGS 00 SP 0000\n");
    run_word(0xB30F);  // IN r16, 0x1F
    EXPECT_EQ(take_stdout(), "L r16 = 6b : PC 0002 FLAGS 00 SP 0000\n");
}

TEST_F(LoadStoreTest, PushAndPopAroundSpZero) {
    put_reg(16, 0x42);
    run_word(0x930F);  // PUSH r16 at SP 0: into the locked window
    EXPECT_EQ(machine.sp, 0xFFFF);
    EXPECT_EQ(take_stdout(), "");
    run_word(0x910F);  // POP r16 at SP 0xFFFF: I/O 0x00
    EXPECT_EQ(read_reg(16), 0x00);
    EXPECT_EQ(machine.sp, 0x0000);
    EXPECT_EQ(take_stdout(), "L r16 = 00 : PC 0001 FLAGS 00 SP 0000\n");
}

TEST_F(LoadStoreTest, PushAndPopInRam) {
    machine.sp = 0x0100;
    put_reg(16, 0x42);
    run_word(0x930F);  // PUSH r16
    run_word(0x911F);  // POP r17
    EXPECT_EQ(read_reg(17), 0x42);
    EXPECT_EQ(machine.sp, 0x0100);
    EXPECT_EQ(take_stdout(),
              "S mem[0100] = 42 : PC 0000 FLAGS 00 SP 00ff\n"
              "L r17 = 42 : PC 0001 FLAGS 00 SP 0100\n");
}

}  // namespace
