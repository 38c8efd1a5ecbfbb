// The behaviour of the I/O registers for any execution context (see
// machine/access.h). Reads pass through c.io_read_seen, which lets an
// embedding supply the value a program sees.
#pragma once

#include <cstdint>

#include "machine/access.h"
#include "machine/io.h"

namespace qv_exec {

// The indirect port always indexes RAM, even below 0x40 where the data space
// shows I/O registers instead: it is the only way to those bytes.
inline int indirect_address(const MachineState& s) { return (s.ind_high * 256 + s.ind_low) & (s.ram_size - 1); }

// The register as stored, without any effect.
inline uint8_t io_value(const MachineState& s, int address) {
    switch (address) {
    case IO_PORT03: return s.port03;
    case IO_PORT07: return s.port07;
    case IO_PORT08: return s.port08;
    case IO_IND_HIGH: return s.ind_high;
    case IO_IND_DATA: return s.ram[indirect_address(s)];
    case IO_IND_LOW: return s.ind_low;
    case IO_STATUS: return s.status;
    case IO_COMMAND: return s.command;
    case SPL: return static_cast<uint8_t>(s.sp & 0xFF);
    case SPH: return static_cast<uint8_t>(s.sp >> 8);
    case IO_SREG: return s.sreg;
    default: return 0;
    }
}

template <class C>
inline uint8_t io_read(C& c, int address) {
    return c.io_read_seen(address, io_value(c.state(), address));
}

inline void write_command(MachineState& s, uint8_t value) {
    s.command = value & 0x3F;
    uint8_t st = s.status;
    st = s.command == kUnlockProgram ? (st & ~PM_LOCK) : (st | PM_LOCK);
    st = s.command == kUnlockPage2 ? (st & ~PAGE2_LOCK) : (st | PAGE2_LOCK);
    s.status = st;
}

template <class C>
inline void io_write(C& c, int address, uint8_t value) {
    MachineState& s = c.state();
    c.io_written(address, value);
    switch (address) {
    case IO_PORT03: s.port03 = value; break;
    case IO_PORT07: s.port07 = value; break;
    case IO_PORT08: s.port08 = value; break;
    case IO_IND_HIGH: s.ind_high = value; break;
    case IO_IND_DATA: {
        // Neither PAGE2_LOCK nor the -d bookkeeping applies here: only the
        // data-space store path knows about them.
        const int a = indirect_address(s);
        s.ram[a] = value;
        c.indirect_stored(a, value);
        break;
    }
    case IO_IND_LOW: s.ind_low = value; break;
    case IO_COMMAND: write_command(s, value); break;
    case SPL: s.sp = static_cast<uint16_t>((s.sp & 0xFF00) | value); break;
    case SPH: s.sp = static_cast<uint16_t>((s.sp & 0x00FF) | (value << 8)); break;
    case IO_SREG:
        s.sreg = value;
        c.sreg_written();
        break;
    default: break;  // the status byte among them: read-only here
    }
}

}  // namespace qv_exec
