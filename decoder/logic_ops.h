// Logic, shifts and moves. SWAP, MOV and LDI leave SREG alone; the others
// store it before the register write, so the trace line shows new flags.
// Templates over the execution context (machine/access.h); the plain
// handlers of logic.cpp are their CLI instances.
#pragma once

#include <cstdint>

#include "decoder/flags.h"
#include "machine/access.h"

namespace qv_exec {

template <class C>
inline void logic(C& c, int rd, uint8_t r) {
    set_sreg(c, static_cast<uint8_t>((get_sreg(c) & kKeepLogic) | nzvs_bits(r, 0)));
    write_reg(c, rd, r, false);
    advance_pc(c, 1);
}

// V is N xor the new C, and S is N xor V, so S always ends equal to C.
template <class C>
inline void shift(C& c, int rd, uint8_t r, int carry) {
    const unsigned v = (r >> 7) ^ static_cast<unsigned>(carry);
    set_sreg(c, static_cast<uint8_t>((get_sreg(c) & kKeepShift) | nzvs_bits(r, v) | carry));
    write_reg(c, rd, r, false);
    advance_pc(c, 1);
}

template <class C>
inline void move(C& c, int rd, uint8_t r) {
    write_reg(c, rd, r, false);
    advance_pc(c, 1);
}

template <class C>
inline void op_AND(C& c, uint16_t, int32_t rd, int32_t rr) { logic(c, rd, read_reg(c, rd) & read_reg(c, rr)); }
template <class C>
inline void op_ANDI(C& c, uint16_t, int32_t rd, int32_t k) { logic(c, rd, read_reg(c, rd) & k); }
template <class C>
inline void op_OR(C& c, uint16_t, int32_t rd, int32_t rr) { logic(c, rd, read_reg(c, rd) | read_reg(c, rr)); }
template <class C>
inline void op_ORI(C& c, uint16_t, int32_t rd, int32_t k) { logic(c, rd, read_reg(c, rd) | k); }
template <class C>
inline void op_EOR(C& c, uint16_t, int32_t rd, int32_t rr) { logic(c, rd, read_reg(c, rd) ^ read_reg(c, rr)); }

template <class C>
inline void op_ASR(C& c, uint16_t, int32_t rd, int32_t) {
    const uint8_t d = read_reg(c, rd);
    shift(c, rd, static_cast<uint8_t>((d >> 1) | (d & 0x80)), d & 1);
}
template <class C>
inline void op_LSR(C& c, uint16_t, int32_t rd, int32_t) {
    const uint8_t d = read_reg(c, rd);
    shift(c, rd, static_cast<uint8_t>(d >> 1), d & 1);
}
template <class C>
inline void op_ROR(C& c, uint16_t, int32_t rd, int32_t) {
    const uint8_t d = read_reg(c, rd);
    shift(c, rd, static_cast<uint8_t>((d >> 1) | (sreg_bit(c, SREG_C) << 7)), d & 1);
}

template <class C>
inline void op_SWAP(C& c, uint16_t, int32_t rd, int32_t) {
    const uint8_t d = read_reg(c, rd);
    move(c, rd, static_cast<uint8_t>((d << 4) | (d >> 4)));
}
template <class C>
inline void op_MOV(C& c, uint16_t, int32_t rd, int32_t rr) { move(c, rd, read_reg(c, rr)); }
template <class C>
inline void op_LDI(C& c, uint16_t, int32_t rd, int32_t k) { move(c, rd, static_cast<uint8_t>(k)); }

}  // namespace qv_exec
