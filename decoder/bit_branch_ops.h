// Bit, skip and branch instructions. A skip always passes over exactly one
// word: no instruction of this core is two words long, and the word passed
// over is never fetched, so an undecodable one raises no warning.
// Templates over the execution context (machine/access.h); the plain
// handlers of bit_branch.cpp are their CLI instances.
#pragma once

#include <cstdint>

#include "machine/io_ops.h"

namespace qv_exec {

template <class C>
inline void skip_if(C& c, bool cond) {
    c.skipped(cond);
    advance_pc(c, cond ? 2 : 1);
}
template <class C>
inline void branch_if(C& c, bool cond, int k) { advance_pc(c, cond ? k + 1 : 1); }

// Under -exbi the old bit goes to T before the write, as the hardware this
// tracer checks does it.
template <class C>
inline void change_io_bit(C& c, int a, int b, bool set) {
    const uint8_t v = io_read(c, a);
    if (c.exbi()) set_sreg(c, with_bit(get_sreg(c), SREG_T, (v >> b) & 1));
    io_write(c, a, with_bit(v, b, set));
    advance_pc(c, 1);
}

template <class C>
inline void op_BSET(C& c, uint16_t, int32_t s, int32_t) {
    set_sreg_bit(c, s, 1);
    advance_pc(c, 1);
}
template <class C>
inline void op_BCLR(C& c, uint16_t, int32_t s, int32_t) {
    set_sreg_bit(c, s, 0);
    advance_pc(c, 1);
}
template <class C>
inline void op_BST(C& c, uint16_t, int32_t rd, int32_t b) {
    set_sreg_bit(c, SREG_T, (read_reg(c, rd) >> b) & 1);
    advance_pc(c, 1);
}
template <class C>
inline void op_BLD(C& c, uint16_t, int32_t rd, int32_t b) {
    write_reg(c, rd, with_bit(read_reg(c, rd), b, sreg_bit(c, SREG_T)), false);
    advance_pc(c, 1);
}

template <class C>
inline void op_BRBS(C& c, uint16_t, int32_t s, int32_t k) { branch_if(c, sreg_bit(c, s) == 1, k); }
template <class C>
inline void op_BRBC(C& c, uint16_t, int32_t s, int32_t k) { branch_if(c, sreg_bit(c, s) == 0, k); }

template <class C>
inline void op_SBRC(C& c, uint16_t, int32_t rr, int32_t b) { skip_if(c, ((read_reg(c, rr) >> b) & 1) == 0); }
template <class C>
inline void op_SBRS(C& c, uint16_t, int32_t rr, int32_t b) { skip_if(c, ((read_reg(c, rr) >> b) & 1) == 1); }
template <class C>
inline void op_SBIC(C& c, uint16_t, int32_t a, int32_t b) { skip_if(c, ((io_read(c, a) >> b) & 1) == 0); }
template <class C>
inline void op_SBIS(C& c, uint16_t, int32_t a, int32_t b) { skip_if(c, ((io_read(c, a) >> b) & 1) == 1); }
template <class C>
inline void op_CPSE(C& c, uint16_t, int32_t rd, int32_t rr) { skip_if(c, read_reg(c, rd) == read_reg(c, rr)); }

template <class C>
inline void op_CBI(C& c, uint16_t, int32_t a, int32_t b) { change_io_bit(c, a, b, false); }
template <class C>
inline void op_SBI(C& c, uint16_t, int32_t a, int32_t b) { change_io_bit(c, a, b, true); }

}  // namespace qv_exec
