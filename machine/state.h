// The one processor state of the simulated reduced core and the small
// operations every other module uses to reach registers, SREG and PC.
#pragma once

#include <cstdint>

#include "machine/trace.h"

constexpr int kProgramWords = 8192;
constexpr int kRamBytes = 2048;

// SREG bits.
constexpr int SREG_C = 0;
constexpr int SREG_Z = 1;
constexpr int SREG_N = 2;
constexpr int SREG_V = 3;
constexpr int SREG_S = 4;
constexpr int SREG_H = 5;
constexpr int SREG_T = 6;
constexpr int SREG_I = 7;

// Status byte bits (I/O 0x32); bits 1 to 5 are always 0.
constexpr uint8_t CORE_ID = 0x01;
constexpr uint8_t PAGE2_LOCK = 0x40;
constexpr uint8_t PM_LOCK = 0x80;

// Member initializers are the power-on values, so `machine = MachineState{}`
// is a full reset.
struct MachineState {
    uint8_t regs[16] = {};  // r16..r31, indexed by register number & 0xF
    uint8_t sreg = 0;
    uint16_t sp = 0;
    uint16_t pc = 0;
    uint16_t program[kProgramWords] = {};
    int rom_size = 8192;  // bytes of program memory the data-space window shows
    uint8_t ram[kRamBytes] = {};
    int ram_size = kRamBytes;
    uint8_t status = PM_LOCK;
    uint8_t command = 0;
    uint8_t write_latch = 0;
    uint8_t port03 = 0;
    uint8_t port07 = 0;
    uint8_t port08 = 0;
    uint8_t ind_high = 0;
    uint8_t ind_low = 0;
    bool trace_emitted = false;
    int sleep_count = 0;
};

extern MachineState machine;

// Told the index of every word of program memory a store rewrites, so a
// decoded copy of program memory can follow; nullptr when none is kept.
extern void (*program_watcher)(int index);

void reset_machine();

// The trace lines, stamped with the state as it stands when they print.
inline void print_reg_line(int number, uint8_t value) {
    trace_reg_line(number, value, machine.pc, machine.sreg, machine.sp);
}
inline void print_store_line(int address, uint8_t value) {
    trace_store_line(address, value, machine.pc, machine.sreg, machine.sp);
}

inline uint8_t read_reg(int number) { return machine.regs[number & 0xF]; }

inline void write_reg(int number, int value, bool quiet) {
    const uint8_t v = static_cast<uint8_t>(value);
    machine.regs[number & 0xF] = v;
    if (quiet) return;
    print_reg_line(number, v);
    machine.trace_emitted = true;
}

inline uint8_t get_sreg() { return machine.sreg; }
inline void set_sreg(uint8_t value) { machine.sreg = value; }
inline int sreg_bit(int n) { return (machine.sreg >> n) & 1; }

// Branch-free: the bit and I/O-bit instructions use it on every step they
// run, and a select per bit would be a branch the predictor must guess.
inline uint8_t with_bit(uint8_t byte, int n, int flag) {
    return static_cast<uint8_t>((byte & ~(1u << n)) | (static_cast<unsigned>(flag != 0) << n));
}

inline void set_sreg_bit(int n, int flag) { machine.sreg = with_bit(machine.sreg, n, flag); }

inline uint16_t get_pc() { return machine.pc; }
inline void set_pc(int value) { machine.pc = static_cast<uint16_t>(value & 0xFFFF); }

// Sequential and relative flow wraps at 4096 words although program memory
// holds 8192: only the absolute loads of set_pc reach above 0x0FFF.
inline void advance_pc(int n) { machine.pc = static_cast<uint16_t>((machine.pc + n) & 0x0FFF); }
