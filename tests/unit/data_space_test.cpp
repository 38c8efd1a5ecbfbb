// The data-space map (I/O, RAM and its aliases, program-memory window),
// the two write locks, and the stack on top of it.
#include <ostream>
#include <string>

#include "machine/data_space.h"
#include "machine/io.h"
#include "machine_test.h"

namespace {

struct AliasCase {
    int address;
    int ram_index;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const AliasCase& c, std::ostream* os) { *os << std::hex << "0x" << c.address; }

const AliasCase kAliasCases[] = {
    {0x0040, 0x040}, {0x0840, 0x040}, {0x0800, 0x000}, {0x083F, 0x03F}, {0x07FF, 0x7FF},
    {0x3FFF, 0x7FF}, {0x1234, 0x234}, {0x0100, 0x100}, {0x3840, 0x040},
};

class RamAlias : public MachineTest, public testing::WithParamInterface<AliasCase> {};

TEST_P(RamAlias, StoreAndLoadReachMaskedByte) {
    const AliasCase& c = GetParam();
    machine.pc = 0x0123;
    machine.sreg = 0x02;
    machine.sp = 0x0456;
    store_data(c.address, 0x5A);
    EXPECT_EQ(machine.ram[c.ram_index], 0x5A);
    EXPECT_TRUE(ctx.traced);
    EXPECT_EQ(take_stdout(), store_line(c.ram_index, 0x5A, 0x0123, 0x02, 0x0456));
    machine.ram[c.ram_index] = 0xC3;
    EXPECT_EQ(load_data(c.address), 0xC3);
    EXPECT_EQ(take_stdout(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, RamAlias, testing::ValuesIn(kAliasCases), [](const auto& i) {
    char name[16];
    std::snprintf(name, sizeof name, "at_%04x", static_cast<unsigned>(i.param.address));
    return std::string(name);
});

struct Page2Case {
    const char* name;
    int command;  // written to the command register first; -1 for none
    int address;
    bool lands;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Page2Case& c, std::ostream* os) { *os << c.name; }

const Page2Case kPage2Cases[] = {
    {"power_on_page2_writable", -1, 0x0250, true},
    {"locked_drops_0250", 0x00, 0x0250, false},
    {"locked_drops_alias_0a50", 0x00, 0x0A50, false},
    {"locked_drops_alias_3250", 0x1D, 0x3250, false},
    {"locked_drops_0200", 0x00, 0x0200, false},
    {"locked_drops_02ff", 0x00, 0x02FF, false},
    {"locked_keeps_01ff", 0x00, 0x01FF, true},
    {"locked_keeps_0300", 0x00, 0x0300, true},
    {"unlocked_by_2d", 0x2D, 0x0A50, true},
};

class Page2Lock : public MachineTest, public testing::WithParamInterface<Page2Case> {};

// The line is printed and trace_emitted set whether or not the byte lands.
TEST_P(Page2Lock, DropsOnlyTheByte) {
    const Page2Case& c = GetParam();
    if (c.command >= 0) io_write(IO_COMMAND, c.command);
    const int index = c.address & 0x7FF;
    machine.ram[index] = 0x11;
    store_data(c.address, 0x99);
    EXPECT_EQ(machine.ram[index], c.lands ? 0x99 : 0x11);
    EXPECT_TRUE(ctx.traced);
    EXPECT_EQ(take_stdout(), store_line(index, 0x99, 0, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(Cases, Page2Lock, testing::ValuesIn(kPage2Cases),
                         [](const auto& i) { return std::string(i.param.name); });

using DataSpaceTest = MachineTest;

TEST_F(DataSpaceTest, LowAddressesAreIoRegisters) {
    store_data(0x3F, 0xA5);
    EXPECT_EQ(get_sreg(), 0xA5);
    store_data(0x3D, 0x34);
    store_data(0x3E, 0x12);
    EXPECT_EQ(machine.sp, 0x1234);
    EXPECT_EQ(load_data(0x32), 0x80);
    EXPECT_EQ(load_data(0x3F), 0xA5);
    store_data(0x00, 0x77);
    EXPECT_EQ(machine.ram[0x000], 0x00);  // RAM under I/O is not reached
    EXPECT_EQ(load_data(0x00), 0x00);
    EXPECT_FALSE(ctx.traced);
    EXPECT_EQ(take_stdout(), "");
}

TEST_F(DataSpaceTest, StoreTo1fGoesThroughIndirectPort) {
    machine.ind_high = 0x01;
    machine.ind_low = 0x23;
    store_data(0x1F, 0x44);
    EXPECT_EQ(machine.ram[0x123], 0x44);
    EXPECT_FALSE(ctx.traced);
    EXPECT_EQ(take_stdout(), "S mem[0123] = 44 : PC 0000 FLAGS 00 SP 0000\n");
    EXPECT_EQ(load_data(0x1F), 0x44);
}

TEST_F(DataSpaceTest, WindowReadsLowByteAtEvenOffset) {
    machine.program[0] = 0xABCD;
    machine.program[0x0F] = 0x3412;
    EXPECT_EQ(load_data(0x4000), 0xCD);
    EXPECT_EQ(load_data(0x4001), 0xAB);
    EXPECT_EQ(load_data(0x401E), 0x12);
    EXPECT_EQ(load_data(0x401F), 0x34);
    EXPECT_EQ(take_stdout(), "");
}

struct WindowCase {
    int rom_size;
    int address;
    int word;  // program word the byte comes from
    bool high;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const WindowCase& c, std::ostream* os) { *os << std::hex << "rom_size 0x" << c.rom_size << " address 0x" << c.address; }

const WindowCase kWindowCases[] = {
    {2048, 0x4800, 0, false},     {2048, 0x47FF, 1023, true},  {4096, 0x4800, 1024, false},
    {4096, 0x5000, 0, false},     {4096, 0x4FFF, 2047, true},  {8192, 0x5FFF, 4095, true},
    {8192, 0x6000, 0, false},     {2048, 0x1001E, 0x0F, false}, {4096, 0x1001E, 0x0F, false},
    {8192, 0x1001E, 0x0F, false}, {8192, 0xFFFF, 0xFFF, true},  {2048, 0xFFFF, 0x3FF, true},
    {2048, 0x10000, 0, false},
};

class Window : public MachineTest, public testing::WithParamInterface<WindowCase> {};

// Every word of program memory holds its own pair of bytes, so a wrong
// word or the wrong half of it shows as a different value.
TEST_P(Window, RepeatsEveryRomSizeBytes) {
    const WindowCase& c = GetParam();
    machine.rom_size = c.rom_size;
    for (int i = 0; i < kProgramWords; ++i)
        machine.program[i] = static_cast<uint16_t>(
            ((i * 0x1D + (i >> 8) * 0xB1 + 0x51) & 0xFF) << 8 | ((i * 0x37 + (i >> 8) * 0x65) & 0xFF));
    const uint16_t w = machine.program[c.word];
    EXPECT_EQ(load_data(c.address), c.high ? (w >> 8) : (w & 0xFF));
}

INSTANTIATE_TEST_SUITE_P(Cases, Window, testing::ValuesIn(kWindowCases), [](const auto& i) {
    char name[32];
    std::snprintf(name, sizeof name, "rom%d_at_%05x", i.param.rom_size,
                  static_cast<unsigned>(i.param.address));
    return std::string(name);
});

TEST_F(DataSpaceTest, ProgramMemoryLockedAtPowerOn) {
    machine.program[8] = 0xFFFF;
    store_data(0x4010, 0x34);
    store_data(0x4011, 0x12);
    EXPECT_EQ(machine.program[8], 0xFFFF);
    EXPECT_EQ(machine.write_latch, 0x00);
    EXPECT_FALSE(ctx.traced);
    EXPECT_EQ(take_stdout(), "");
}

TEST_F(DataSpaceTest, UnlockedWordWriteThroughLatch) {
    io_write(IO_COMMAND, 0x1D);
    machine.program[8] = 0xFFFF;
    store_data(0x4010, 0x34);
    EXPECT_EQ(machine.write_latch, 0x34);
    EXPECT_EQ(machine.program[8], 0xFFFF);  // the even store only fills the latch
    store_data(0x4011, 0x12);
    EXPECT_EQ(machine.program[8], 0x1234);
    // The latch is never cleared: an odd store alone reuses it.
    store_data(0x4013, 0xAB);
    EXPECT_EQ(machine.program[9], 0xAB34);
    EXPECT_FALSE(ctx.traced);
    EXPECT_EQ(take_stdout(), "");
}

TEST_F(DataSpaceTest, OddStoreWithoutEvenUsesZeroLatch) {
    io_write(IO_COMMAND, 0x1D);
    store_data(0x4001, 0x9A);
    EXPECT_EQ(machine.program[0], 0x9A00);
}

TEST_F(DataSpaceTest, WindowStoreWrapsWithRomSize) {
    io_write(IO_COMMAND, 0x1D);
    machine.rom_size = 2048;
    store_data(0x4802, 0x22);
    store_data(0x4803, 0x11);
    EXPECT_EQ(machine.program[1], 0x1122);
    EXPECT_EQ(machine.program[1025], 0x0000);
}

TEST_F(DataSpaceTest, RelockingDropsWindowStores) {
    io_write(IO_COMMAND, 0x1D);
    store_data(0x4000, 0x01);
    io_write(IO_COMMAND, 0x2D);
    store_data(0x4002, 0x02);  // dropped: the latch keeps 0x01
    store_data(0x4001, 0x03);  // dropped
    EXPECT_EQ(machine.write_latch, 0x01);
    EXPECT_EQ(machine.program[0], 0x0000);
}

using StackTest = MachineTest;

TEST_F(StackTest, PushTwoBytesShowsPcPlusKAndSpAfterEachByte) {
    machine.sp = 0x0060;
    machine.pc = 0x0010;
    machine.sreg = 0x80;
    push_bytes(2, 0x0123);
    EXPECT_EQ(take_stdout(),
              "S mem[0060] = 23 : PC 0010 FLAGS 80 SP 005f\n"
              "S mem[005f] = 01 : PC 0011 FLAGS 80 SP 005e\n");
    EXPECT_EQ(machine.sp, 0x005E);
    EXPECT_EQ(machine.pc, 0x0010);
    EXPECT_EQ(machine.ram[0x60], 0x23);
    EXPECT_EQ(machine.ram[0x5F], 0x01);
    EXPECT_TRUE(ctx.traced);
}

TEST_F(StackTest, PopReturnsPushedValueSilently) {
    machine.sp = 0x0060;
    push_bytes(2, 0xBEEF);
    take_stdout();
    ctx.traced = false;
    EXPECT_EQ(pop_bytes(2), 0xBEEFu);
    EXPECT_EQ(machine.sp, 0x0060);
    EXPECT_FALSE(ctx.traced);
    EXPECT_EQ(take_stdout(), "");
}

// The PC shown for the second byte wraps at 16 bits, not 12.
TEST_F(StackTest, PushPcOffsetWrapsAtSixteenBits) {
    machine.sp = 0x0100;
    machine.pc = 0xFFFF;
    push_bytes(2, 0x0000);
    EXPECT_EQ(take_stdout(),
              "S mem[0100] = 00 : PC ffff FLAGS 00 SP 00ff\n"
              "S mem[00ff] = 00 : PC 0000 FLAGS 00 SP 00fe\n");
    EXPECT_EQ(machine.pc, 0xFFFF);
}

TEST_F(StackTest, PushAtSpZeroGoesToWindowNotIo) {
    push_bytes(1, 0x77);
    EXPECT_EQ(machine.sp, 0xFFFF);
    EXPECT_EQ(machine.write_latch, 0x00);  // locked: dropped
    EXPECT_EQ(take_stdout(), "");

    io_write(IO_COMMAND, 0x1D);
    machine.sp = 0x0000;
    push_bytes(1, 0x77);
    EXPECT_EQ(machine.write_latch, 0x77);  // window offset 0 is even
    EXPECT_FALSE(ctx.traced);
    EXPECT_EQ(take_stdout(), "");
}

// From SP 0x0001 the low byte goes to I/O 0x01 and the high byte to 0x10000.
TEST_F(StackTest, TwoBytePushAcrossZero) {
    io_write(IO_COMMAND, 0x1D);
    machine.sp = 0x0001;
    push_bytes(2, 0xABCD);
    EXPECT_EQ(machine.sp, 0xFFFF);
    EXPECT_EQ(machine.write_latch, 0xAB);
    EXPECT_EQ(take_stdout(), "");
}

TEST_F(StackTest, PopAtFfffReadsIoZero) {
    machine.rom_size = 2048;
    machine.program[0] = 0x1234;  // what a pop from 0x10000 would see
    machine.sp = 0xFFFF;
    EXPECT_EQ(pop_bytes(1), 0u);
    EXPECT_EQ(machine.sp, 0x0000);
}

TEST_F(StackTest, PopByteOrderHighFirst) {
    machine.sp = 0x0100;
    machine.ram[0x101] = 0x12;
    machine.ram[0x102] = 0x34;
    EXPECT_EQ(pop_bytes(2), 0x1234u);
    EXPECT_EQ(machine.sp, 0x0102);
}

TEST_F(StackTest, PushIntoLockedPage2PrintsButDrops) {
    io_write(IO_COMMAND, 0x00);
    machine.sp = 0x0260;
    push_bytes(1, 0x42);
    EXPECT_EQ(machine.ram[0x260], 0x00);
    EXPECT_EQ(take_stdout(), "S mem[0260] = 42 : PC 0000 FLAGS 00 SP 025f\n");
}

}  // namespace
