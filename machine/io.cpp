#include "machine/io.h"

#include "machine/state.h"

namespace {
// The indirect port always indexes RAM, even below 0x40 where the data space
// shows I/O registers instead: it is the only way to those bytes.
int indirect_address() { return (machine.ind_high * 256 + machine.ind_low) & (machine.ram_size - 1); }

void write_command(uint8_t value) {
    machine.command = value & 0x3F;
    uint8_t s = machine.status;
    s = machine.command == kUnlockProgram ? (s & ~PM_LOCK) : (s | PM_LOCK);
    s = machine.command == kUnlockPage2 ? (s & ~PAGE2_LOCK) : (s | PAGE2_LOCK);
    machine.status = s;
}
}  // namespace

uint8_t io_read(int address) {
    switch (address) {
    case IO_PORT03: return machine.port03;
    case IO_PORT07: return machine.port07;
    case IO_PORT08: return machine.port08;
    case IO_IND_HIGH: return machine.ind_high;
    case IO_IND_DATA: return machine.ram[indirect_address()];
    case IO_IND_LOW: return machine.ind_low;
    case IO_STATUS: return machine.status;
    case IO_COMMAND: return machine.command;
    case SPL: return static_cast<uint8_t>(machine.sp & 0xFF);
    case SPH: return static_cast<uint8_t>(machine.sp >> 8);
    case IO_SREG: return machine.sreg;
    default: return 0;
    }
}

void io_write(int address, uint8_t value) {
    switch (address) {
    case IO_PORT03: machine.port03 = value; break;
    case IO_PORT07: machine.port07 = value; break;
    case IO_PORT08: machine.port08 = value; break;
    case IO_IND_HIGH: machine.ind_high = value; break;
    case IO_IND_DATA: {
        // Neither PAGE2_LOCK nor trace_emitted applies here: only the
        // data-space store path knows about them.
        const int a = indirect_address();
        machine.ram[a] = value;
        print_store_line(a, value);
        break;
    }
    case IO_IND_LOW: machine.ind_low = value; break;
    case IO_COMMAND: write_command(value); break;
    case SPL: machine.sp = static_cast<uint16_t>((machine.sp & 0xFF00) | value); break;
    case SPH: machine.sp = static_cast<uint16_t>((machine.sp & 0x00FF) | (value << 8)); break;
    case IO_SREG: machine.sreg = value; break;
    default: break;  // the status byte among them: read-only here
    }
}
