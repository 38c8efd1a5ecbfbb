// The state of one simulated reduced core as plain data. Handlers reach it
// through an execution context (machine/access.h), never directly.
#pragma once

#include <cstdint>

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

// Member initializers are the power-on values, so `state = MachineState{}`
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
    // Neither is used by the core any more (the run loop keeps its -d
    // bookkeeping beside the machine); kept so that snapshots keep their
    // layout.
    bool trace_emitted = false;
    int sleep_count = 0;
};

// Branch-free: the bit and I/O-bit instructions use it on every step they
// run, and a select per bit would be a branch the predictor must guess.
inline uint8_t with_bit(uint8_t byte, int n, int flag) {
    return static_cast<uint8_t>((byte & ~(1u << n)) | (static_cast<unsigned>(flag != 0) << n));
}
