// Jumps, calls, returns and the instructions that only move on. Relative
// targets wrap at 4096 words through advance_pc; the absolute loads (Z or a
// popped return address) keep all 16 bits.
// Templates over the execution context (machine/access.h); the plain
// handlers of control.cpp are their CLI instances.
#pragma once

#include <cstdint>

#include "machine/data_space_ops.h"

namespace qv_exec {

template <class C>
inline uint16_t z_pointer(C& c) { return static_cast<uint16_t>(read_reg(c, 31) * 256 + read_reg(c, 30)); }

// The return address is formed from the unmasked PC: a call at 0x0FFF
// pushes 0x1000 and its RET continues there.
template <class C>
inline void push_return(C& c) { push_bytes(c, 2, static_cast<uint16_t>(get_pc(c) + 1)); }

template <class C>
inline void op_RJMP(C& c, uint16_t, int32_t k, int32_t) { advance_pc(c, k + 1); }

template <class C>
inline void op_RCALL(C& c, uint16_t, int32_t k, int32_t) {
    push_return(c);
    advance_pc(c, k + 1);
}

template <class C>
inline void op_IJMP(C& c, uint16_t, int32_t, int32_t) { set_pc(c, z_pointer(c)); }

template <class C>
inline void op_ICALL(C& c, uint16_t, int32_t, int32_t) {
    const uint16_t target = z_pointer(c);
    push_return(c);
    set_pc(c, target);
}

template <class C>
inline void op_RET(C& c, uint16_t, int32_t, int32_t) { set_pc(c, static_cast<int>(pop_bytes(c, 2))); }

template <class C>
inline void op_RETI(C& c, uint16_t, int32_t, int32_t) {
    set_pc(c, static_cast<int>(pop_bytes(c, 2)));
    set_sreg_bit(c, SREG_I, 1);
}

template <class C>
inline void op_NOP(C& c, uint16_t, int32_t, int32_t) { advance_pc(c, 1); }
template <class C>
inline void op_WDR(C& c, uint16_t, int32_t, int32_t) { advance_pc(c, 1); }

template <class C>
inline void op_SLEEP(C& c, uint16_t, int32_t, int32_t) {
    c.slept();
    advance_pc(c, 1);
}

}  // namespace qv_exec
