// Registers, SREG and PC of one core, reached through an execution
// context. A context names the core's state (c.state()) and receives what
// the instruction does as events (register writes, stores, I/O accesses),
// so one body of handler code serves every consumer: the CLI's context
// prints trace lines into its output buffer, the library's fills a step
// record. The consumer is chosen at compile time, so the CLI's threaded
// loop inlines its printing exactly as before.
#pragma once

#include <cstdint>

#include "machine/state.h"

namespace qv_exec {

template <class C>
inline uint8_t read_reg(C& c, int number) {
    return c.state().regs[number & 0xF];
}

template <class C>
inline void write_reg(C& c, int number, int value, bool quiet) {
    const uint8_t v = static_cast<uint8_t>(value);
    c.state().regs[number & 0xF] = v;
    c.reg_written(number, v, quiet);
}

template <class C>
inline uint8_t get_sreg(C& c) {
    return c.state().sreg;
}
template <class C>
inline void set_sreg(C& c, uint8_t value) {
    c.state().sreg = value;
    c.sreg_written();
}
template <class C>
inline int sreg_bit(C& c, int n) {
    return (c.state().sreg >> n) & 1;
}
template <class C>
inline void set_sreg_bit(C& c, int n, int flag) {
    c.state().sreg = with_bit(c.state().sreg, n, flag);
    c.sreg_written();
}

// PC goes through the context (c.pc(), c.set_pc()), not the state: a
// context may hold it in a register while the instruction runs and store
// it once at the end, so no store of a trace line or a register can make
// the compiler load it back from memory.
template <class C>
inline uint16_t get_pc(C& c) {
    return c.pc();
}
template <class C>
inline void set_pc(C& c, int value) {
    c.set_pc(static_cast<uint16_t>(value & 0xFFFF));
}

// Sequential and relative flow wraps at 4096 words although program memory
// holds 8192: only the absolute loads of set_pc reach above 0x0FFF.
template <class C>
inline void advance_pc(C& c, int n) {
    c.set_pc(static_cast<uint16_t>((c.pc() + n) & 0x0FFF));
}

}  // namespace qv_exec
