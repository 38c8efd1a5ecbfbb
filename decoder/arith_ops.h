// Arithmetic and compare. Every handler stores SREG in one write before it
// writes its register, so the register's trace line shows the new flags.
// Templates over the execution context (machine/access.h); the plain
// handlers of arith.cpp are their CLI instances.
#pragma once

#include <cstdint>

#include "decoder/flags.h"
#include "machine/access.h"

namespace qv_exec {

template <class C>
inline void add(C& c, int rd, uint8_t a, uint8_t b, int carry) {
    const int wide = a + b + carry;
    const uint8_t r = static_cast<uint8_t>(wide);
    set_sreg(c, add_sreg(get_sreg(c), wide, a, b));
    write_reg(c, rd, r, false);
    advance_pc(c, 1);
}

template <class C>
inline void subtract(C& c, int rd, uint8_t a, uint8_t b, int carry, bool keep_z, bool write) {
    const int wide = a - b - carry;
    const uint8_t r = static_cast<uint8_t>(wide);
    set_sreg(c, subtract_sreg(get_sreg(c), wide, a, b, keep_z));
    if (write) write_reg(c, rd, r, false);
    advance_pc(c, 1);
}

// Both source registers are read before anything is written, so an operand
// pair naming one register (5 and 21, say) sees its old value twice.
template <class C>
inline void op_ADD(C& c, uint16_t, int32_t rd, int32_t rr) { add(c, rd, read_reg(c, rd), read_reg(c, rr), 0); }
template <class C>
inline void op_ADC(C& c, uint16_t, int32_t rd, int32_t rr) { add(c, rd, read_reg(c, rd), read_reg(c, rr), sreg_bit(c, SREG_C)); }

template <class C>
inline void op_SUB(C& c, uint16_t, int32_t rd, int32_t rr) { subtract(c, rd, read_reg(c, rd), read_reg(c, rr), 0, false, true); }
template <class C>
inline void op_SUBI(C& c, uint16_t, int32_t rd, int32_t k) { subtract(c, rd, read_reg(c, rd), static_cast<uint8_t>(k), 0, false, true); }
template <class C>
inline void op_SBC(C& c, uint16_t, int32_t rd, int32_t rr) {
    subtract(c, rd, read_reg(c, rd), read_reg(c, rr), sreg_bit(c, SREG_C), true, true);
}
template <class C>
inline void op_SBCI(C& c, uint16_t, int32_t rd, int32_t k) {
    subtract(c, rd, read_reg(c, rd), static_cast<uint8_t>(k), sreg_bit(c, SREG_C), true, true);
}
template <class C>
inline void op_CP(C& c, uint16_t, int32_t rd, int32_t rr) { subtract(c, rd, read_reg(c, rd), read_reg(c, rr), 0, false, false); }
template <class C>
inline void op_CPC(C& c, uint16_t, int32_t rd, int32_t rr) {
    subtract(c, rd, read_reg(c, rd), read_reg(c, rr), sreg_bit(c, SREG_C), true, false);
}
template <class C>
inline void op_CPI(C& c, uint16_t, int32_t rd, int32_t k) { subtract(c, rd, read_reg(c, rd), static_cast<uint8_t>(k), 0, false, false); }

template <class C>
inline void op_NEG(C& c, uint16_t, int32_t rd, int32_t) {
    const uint8_t d = read_reg(c, rd);
    const uint8_t r = static_cast<uint8_t>(0 - d);
    // 0 - d: a borrow out of bit n whenever r or d has a bit at n or below.
    const uint8_t borrows = static_cast<uint8_t>((r != 0) | (((r | d) << 2) & 0x20));
    set_sreg(c, static_cast<uint8_t>((get_sreg(c) & kKeepAdd) | nzvs_bits(r, r == 0x80) | borrows));
    write_reg(c, rd, r, false);
    advance_pc(c, 1);
}

// H is left alone.
template <class C>
inline void op_COM(C& c, uint16_t, int32_t rd, int32_t) {
    const uint8_t r = static_cast<uint8_t>(~read_reg(c, rd));
    set_sreg(c, static_cast<uint8_t>((get_sreg(c) & kKeepShift) | nzvs_bits(r, 0) | 1));
    write_reg(c, rd, r, false);
    advance_pc(c, 1);
}

// C and H are left alone.
template <class C>
inline void op_INC(C& c, uint16_t, int32_t rd, int32_t) {
    const uint8_t d = read_reg(c, rd);
    const uint8_t r = static_cast<uint8_t>(d + 1);
    set_sreg(c, static_cast<uint8_t>((get_sreg(c) & kKeepLogic) | nzvs_bits(r, d == 0x7F)));
    write_reg(c, rd, r, false);
    advance_pc(c, 1);
}

template <class C>
inline void op_DEC(C& c, uint16_t, int32_t rd, int32_t) {
    const uint8_t d = read_reg(c, rd);
    const uint8_t r = static_cast<uint8_t>(d - 1);
    set_sreg(c, static_cast<uint8_t>((get_sreg(c) & kKeepLogic) | nzvs_bits(r, d == 0x80)));
    write_reg(c, rd, r, false);
    advance_pc(c, 1);
}

}  // namespace qv_exec
