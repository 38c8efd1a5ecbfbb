// The data space for any execution context (see machine/access.h).
#pragma once

#include <cstdint>

#include "machine/data_space.h"
#include "machine/io_ops.h"

namespace qv_exec {

// The byte a load sees, without any effect (I/O as stored).
inline uint8_t data_value(const MachineState& s, int address) {
    if (address >= kWindowBase) {
        const int o = (address - kWindowBase) & (s.rom_size - 1);
        const uint16_t word = s.program[o >> 1];
        return static_cast<uint8_t>((o & 1) ? word >> 8 : word & 0xFF);
    }
    if (address < kIoEnd) return io_value(s, address);
    return s.ram[address & (s.ram_size - 1)];
}

template <class C>
inline uint8_t load_data(C& c, int address) {
    const MachineState& s = c.state();
    uint8_t v;
    if (address >= kWindowBase) {
        const int o = (address - kWindowBase) & (s.rom_size - 1);
        const uint16_t word = s.program[o >> 1];
        v = static_cast<uint8_t>((o & 1) ? word >> 8 : word & 0xFF);
    } else if (address < kIoEnd) {
        v = io_read(c, address);
    } else {
        v = s.ram[address & (s.ram_size - 1)];
    }
    c.loaded(address, v);
    return v;
}

// The page-2 lock drops a store to RAM 0x0200-0x02FF (the line still prints).
inline bool page2_drops(const MachineState& s, int ram_index) {
    return (s.status & PAGE2_LOCK) && (ram_index & 0xFF00) == 0x0200;
}

template <class C>
inline void store_data(C& c, int address, uint8_t value) {
    MachineState& s = c.state();
    if (address >= kWindowBase) {
        if (s.status & PM_LOCK) return;  // not even the latch
        const int o = (address - kWindowBase) & (s.rom_size - 1);
        // A word is written by its odd byte, with whatever the latch holds as
        // the low half, so a lone odd store still writes a whole word.
        if ((o & 1) == 0) {
            s.write_latch = value;
            return;
        }
        s.program[o >> 1] = static_cast<uint16_t>(value * 256 + s.write_latch);
        c.program_written(o >> 1, s.write_latch, value);
        return;
    }
    if (address < kIoEnd) {
        io_write(c, address, value);
        return;
    }
    const int a = address & (s.ram_size - 1);
    // The line shows what the program tried to store, even when the lock
    // drops it; a trace that hid locked stores would hide the program's bug.
    c.ram_stored(a, value);
    if (!page2_drops(s, a)) s.ram[a] = value;
}

template <class C>
inline void push_bytes(C& c, int n, unsigned value) {
    MachineState& s = c.state();
    for (int k = 0; k < n; ++k) {
        s.sp = static_cast<uint16_t>(s.sp - 1);
        // SP + 1 is not wrapped: from SP 0x0000 the byte goes to 0x10000,
        // the program-memory window, not to I/O 0x00.
        store_data(c, s.sp + 1, static_cast<uint8_t>(value & 0xFF));
        value >>= 8;
        c.set_pc(static_cast<uint16_t>(c.pc() + 1));
    }
    c.set_pc(static_cast<uint16_t>(c.pc() - n));
}

template <class C>
inline unsigned pop_bytes(C& c, int n) {
    MachineState& s = c.state();
    unsigned result = 0;
    for (int k = 0; k < n; ++k) {
        result <<= 8;
        s.sp = static_cast<uint16_t>(s.sp + 1);
        result |= load_data(c, s.sp);
    }
    return result;
}

}  // namespace qv_exec
