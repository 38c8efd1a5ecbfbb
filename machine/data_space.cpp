#include "machine/data_space.h"

#include "machine/io.h"
#include "machine/state.h"

uint8_t load_data(int address) {
    if (address >= kWindowBase) {
        const int o = (address - kWindowBase) & (machine.rom_size - 1);
        const uint16_t word = machine.program[o >> 1];
        return static_cast<uint8_t>((o & 1) ? word >> 8 : word & 0xFF);
    }
    if (address < kIoEnd) return io_read(address);
    return machine.ram[address & (machine.ram_size - 1)];
}

void store_data(int address, uint8_t value) {
    if (address >= kWindowBase) {
        if (machine.status & PM_LOCK) return;  // not even the latch
        const int o = (address - kWindowBase) & (machine.rom_size - 1);
        // A word is written by its odd byte, with whatever the latch holds as
        // the low half, so a lone odd store still writes a whole word.
        if ((o & 1) == 0) {
            machine.write_latch = value;
            return;
        }
        machine.program[o >> 1] = static_cast<uint16_t>(value * 256 + machine.write_latch);
        if (program_watcher) program_watcher(o >> 1);
        return;
    }
    if (address < kIoEnd) {
        io_write(address, value);
        return;
    }
    const int a = address & (machine.ram_size - 1);
    // The line shows what the program tried to store, even when the lock
    // drops it; a trace that hid locked stores would hide the program's bug.
    print_store_line(a, value);
    if (!((machine.status & PAGE2_LOCK) && (a & 0xFF00) == 0x0200)) machine.ram[a] = value;
    machine.trace_emitted = true;
}

void push_bytes(int n, unsigned value) {
    for (int k = 0; k < n; ++k) {
        machine.sp = static_cast<uint16_t>(machine.sp - 1);
        // SP + 1 is not wrapped: from SP 0x0000 the byte goes to 0x10000,
        // the program-memory window, not to I/O 0x00.
        store_data(machine.sp + 1, static_cast<uint8_t>(value & 0xFF));
        value >>= 8;
        machine.pc = static_cast<uint16_t>(machine.pc + 1);
    }
    machine.pc = static_cast<uint16_t>(machine.pc - n);
}

unsigned pop_bytes(int n) {
    unsigned result = 0;
    for (int k = 0; k < n; ++k) {
        result <<= 8;
        machine.sp = static_cast<uint16_t>(machine.sp + 1);
        result |= load_data(machine.sp);
    }
    return result;
}
