// The I/O registers: status byte and command register locks, SP halves,
// SREG, the plain latches and the indirect data port.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "machine/io.h"
#include "machine_test.h"

namespace {

// A sequence of command register writes and the command and status bytes that must be read
// afterwards.
struct CommandCase {
    const char* name;
    bool core_id;
    // May be empty, which checks the state the fixture starts with.
    std::vector<uint8_t> writes;  // to the command register, in order
    uint8_t want_command, want_status;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

// In the status byte 0x80 and 0x40 are the two locks and 0x01 is the core id. Each write sets both
// locks anew from its low six bits: 0x1D leaves only 0x40, 0x2D leaves only 0x80, and the other
// values leave both, 0xC0. So 0xDD acts as 0x1D, since 0xDD & 0x3F = 0x1D, and reads back that
// way. At power-on only 0x80 is set.
const CommandCase kCommandCases[] = {
    {"power_on", false, {}, 0x00, 0x80},
    {"power_on_core_1", true, {}, 0x00, 0x81},
    {"unlock_program_locks_page2", false, {0x1D}, 0x1D, 0x40},
    {"unlock_program_core_1", true, {0x1D}, 0x1D, 0x41},
    {"unlock_page2_locks_program", false, {0x1D, 0x2D}, 0x2D, 0x80},
    {"other_value_locks_both", false, {0x00}, 0x00, 0xC0},
    {"ff_reads_back_3f", false, {0xFF}, 0x3F, 0xC0},
    {"only_low_six_bits_count_5d", false, {0x5D}, 0x1D, 0x40},
    {"only_low_six_bits_count_9d", false, {0x9D}, 0x1D, 0x40},
    {"only_low_six_bits_count_dd", false, {0xDD}, 0x1D, 0x40},
    {"only_low_six_bits_count_6d", false, {0x6D}, 0x2D, 0x80},
    {"relock_after_unlock", false, {0x1D, 0x1C}, 0x1C, 0xC0},
    {"core_id_survives_locking", true, {0x00}, 0x00, 0xC1},
};

class Command : public MachineTest, public testing::WithParamInterface<CommandCase> {};

TEST_P(Command, SetsLocksAndReadsBack) {
    const CommandCase& c = GetParam();
    // Added to the power-on status before the writes, so the rows also show that changing the
    // locks keeps this bit.
    if (c.core_id) machine.status |= CORE_ID;
    for (uint8_t v : c.writes) io_write(IO_COMMAND, v);
    EXPECT_EQ(io_read(IO_COMMAND), c.want_command);
    EXPECT_EQ(io_read(IO_STATUS), c.want_status);
    // The register shows the stored byte unchanged, with nothing added on reading.
    EXPECT_EQ(machine.status, c.want_status);
    EXPECT_EQ(take_stdout(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, Command, testing::ValuesIn(kCommandCases),
                         [](const auto& i) { return std::string(i.param.name); });

using IoTest = MachineTest;

// The status address must not act as a second way to the locks: both writes leave the power-on
// value and the command register as they were.
TEST_F(IoTest, StatusByteIsReadOnly) {
    io_write(IO_STATUS, 0x00);
    io_write(IO_STATUS, 0xFF);
    EXPECT_EQ(io_read(IO_STATUS), 0x80);
    EXPECT_EQ(machine.command, 0x00);
}

// Both halves are views of the one 16-bit machine.sp, and writing one must keep the other: 0x1234
// becomes 0x1256, then 0x7856.
TEST_F(IoTest, StackPointerHalves) {
    machine.sp = 0x1234;
    io_write(SPL, 0x56);
    EXPECT_EQ(machine.sp, 0x1256);
    io_write(SPH, 0x78);
    EXPECT_EQ(machine.sp, 0x7856);
    EXPECT_EQ(io_read(SPL), 0x56);
    EXPECT_EQ(io_read(SPH), 0x78);
}

// Checked in both directions, so the address and the SREG functions must share one state.
TEST_F(IoTest, SregAddress) {
    io_write(IO_SREG, 0xA5);
    EXPECT_EQ(get_sreg(), 0xA5);
    set_sreg(0x3C);
    EXPECT_EQ(io_read(IO_SREG), 0x3C);
    EXPECT_EQ(take_stdout(), "");
}

// All three are written before any is read, with different values, so latches that shared storage
// would show.
TEST_F(IoTest, PlainLatchesHoldTheirOwnValue) {
    io_write(0x03, 0x11);
    io_write(0x07, 0x22);
    io_write(0x08, 0x33);
    EXPECT_EQ(io_read(0x03), 0x11);
    EXPECT_EQ(io_read(0x07), 0x22);
    EXPECT_EQ(io_read(0x08), 0x33);
}

// Every address without behaviour reads 0 and ignores writes, silently.
TEST_F(IoTest, OtherAddressesReadZero) {
    // An address that is given behaviour must be added here, or the loop below expects it to read
    // 0.
    const int behaving[] = {0x03, 0x07, 0x08, 0x1E, 0x1F, 0x20, 0x32, 0x33, 0x3D, 0x3E, 0x3F};
    for (int a = 0; a < 64; ++a) {
        if (std::find(std::begin(behaving), std::end(behaving), a) != std::end(behaving)) continue;
        io_write(a, 0xFF);
        EXPECT_EQ(io_read(a), 0) << "I/O address " << a;
    }
    EXPECT_EQ(machine.sreg, 0);
    EXPECT_EQ(machine.sp, 0);
    EXPECT_EQ(machine.status, 0x80);
    // The OR is zero only if each of the latches is zero.
    EXPECT_EQ(machine.port03 | machine.port07 | machine.port08, 0);
    EXPECT_EQ(machine.ind_high | machine.ind_low, 0);
    // Catches a write that fell through to memory. ASSERT stops at the first wrong byte.
    for (int i = 0; i < kRamBytes; ++i) ASSERT_EQ(machine.ram[i], 0) << "ram " << i;
    EXPECT_EQ(take_stdout(), "");
}

// The top five bits of the high byte do not count.
TEST_F(IoTest, IndirectReadUsesMaskedAddress) {
    io_write(IO_IND_HIGH, 0xF9);
    io_write(IO_IND_LOW, 0x10);
    EXPECT_EQ(io_read(IO_IND_HIGH), 0xF9);
    EXPECT_EQ(io_read(IO_IND_LOW), 0x10);
    // Stored after the address was set, so the port has to fetch the byte when it is read, not
    // when the address is written.
    machine.ram[0x110] = 0x77;
    EXPECT_EQ(io_read(IO_IND_DATA), 0x77);
    EXPECT_EQ(take_stdout(), "");
}

TEST_F(IoTest, IndirectWritePrintsLineWithoutTraceEmitted) {
    // The printed line ends with these three registers, so each gets a value that can be
    // recognised there.
    machine.pc = 0x0042;
    machine.sreg = 0x01;
    machine.sp = 0x0100;
    io_write(IO_IND_HIGH, 0xF9);
    io_write(IO_IND_LOW, 0x10);
    io_write(IO_IND_DATA, 0x42);
    EXPECT_EQ(machine.ram[0x110], 0x42);
    // The port prints its line itself and leaves the flag alone, whether it was clear, as here, or
    // set, as in the last test.
    EXPECT_FALSE(ctx.traced);
    EXPECT_EQ(take_stdout(), "S mem[0110] = 42 : PC 0042 FLAGS 01 SP 0100\n");
}

// The port reaches RAM under the I/O addresses and ignores PAGE2_LOCK.
TEST_F(IoTest, IndirectWriteIgnoresPage2LockAndReachesLowRam) {
    // Sets both locks directly, without going through the command register.
    machine.status = PM_LOCK | PAGE2_LOCK;
    io_write(IO_IND_HIGH, 0x02);
    io_write(IO_IND_LOW, 0x50);
    io_write(IO_IND_DATA, 0x55);
    EXPECT_EQ(machine.ram[0x250], 0x55);
    io_write(IO_IND_HIGH, 0x00);
    io_write(IO_IND_LOW, 0x3F);
    io_write(IO_IND_DATA, 0x66);
    EXPECT_EQ(machine.ram[0x03F], 0x66);
    EXPECT_EQ(machine.sreg, 0x00);  // not routed to I/O 0x3F
    EXPECT_FALSE(ctx.traced);
    EXPECT_EQ(take_stdout(),
              "S mem[0250] = 55 : PC 0000 FLAGS 00 SP 0000\n"
              "S mem[003f] = 66 : PC 0000 FLAGS 00 SP 0000\n");
}

// Counterpart of the checks above that the flag stays clear: a port write must not reset one that
// is already set.
TEST_F(IoTest, IndirectWriteLeavesTraceEmittedSet) {
    ctx.traced = true;
    io_write(IO_IND_DATA, 0x01);
    EXPECT_TRUE(ctx.traced);
}

}  // namespace
