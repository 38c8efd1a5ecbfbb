// Arithmetic and compare. Every handler stores SREG in one write before it
// writes its register, so the register's trace line shows the new flags.
#include "decoder/flags.h"
#include "decoder/handlers.h"
#include "machine/state.h"

namespace {
uint8_t nzs(uint8_t s, uint8_t r, int v) {
    const int n = r >> 7;
    s = with_bit(s, SREG_V, v);
    s = with_bit(s, SREG_N, n);
    s = with_bit(s, SREG_S, n ^ v);
    return with_bit(s, SREG_Z, r == 0);
}

uint8_t add_flags(uint8_t r, uint8_t a, uint8_t b) {
    uint8_t s = nzs(get_sreg(), r, add_overflow(r, a, b));
    s = with_bit(s, SREG_H, add_carry(r, a, b, 3));
    return with_bit(s, SREG_C, add_carry(r, a, b, 7));
}

// keep_z: with a carry chain, a zero byte keeps the Z of the bytes before
// it, so SUB then SBC ends with Z set only when the whole difference is zero.
uint8_t sub_flags(uint8_t r, uint8_t a, uint8_t b, bool keep_z) {
    const uint8_t old = get_sreg();
    uint8_t s = nzs(old, r, subtract_overflow(r, a, b));
    if (keep_z) s = with_bit(s, SREG_Z, r == 0 && ((old >> SREG_Z) & 1));
    s = with_bit(s, SREG_H, subtract_borrow(r, a, b, 3));
    return with_bit(s, SREG_C, subtract_borrow(r, a, b, 7));
}

void add(int rd, uint8_t a, uint8_t b, int carry) {
    const uint8_t r = static_cast<uint8_t>(a + b + carry);
    set_sreg(add_flags(r, a, b));
    write_reg(rd, r, false);
    advance_pc(1);
}

void subtract(int rd, uint8_t a, uint8_t b, int carry, bool keep_z, bool write) {
    const uint8_t r = static_cast<uint8_t>(a - b - carry);
    set_sreg(sub_flags(r, a, b, keep_z));
    if (write) write_reg(rd, r, false);
    advance_pc(1);
}
}  // namespace

// Both source registers are read before anything is written, so an operand
// pair naming one register (5 and 21, say) sees its old value twice.
void op_ADD(uint16_t, int32_t rd, int32_t rr) { add(rd, read_reg(rd), read_reg(rr), 0); }
void op_ADC(uint16_t, int32_t rd, int32_t rr) { add(rd, read_reg(rd), read_reg(rr), sreg_bit(SREG_C)); }

void op_SUB(uint16_t, int32_t rd, int32_t rr) { subtract(rd, read_reg(rd), read_reg(rr), 0, false, true); }
void op_SUBI(uint16_t, int32_t rd, int32_t k) { subtract(rd, read_reg(rd), static_cast<uint8_t>(k), 0, false, true); }
void op_SBC(uint16_t, int32_t rd, int32_t rr) {
    subtract(rd, read_reg(rd), read_reg(rr), sreg_bit(SREG_C), true, true);
}
void op_SBCI(uint16_t, int32_t rd, int32_t k) {
    subtract(rd, read_reg(rd), static_cast<uint8_t>(k), sreg_bit(SREG_C), true, true);
}
void op_CP(uint16_t, int32_t rd, int32_t rr) { subtract(rd, read_reg(rd), read_reg(rr), 0, false, false); }
void op_CPC(uint16_t, int32_t rd, int32_t rr) {
    subtract(rd, read_reg(rd), read_reg(rr), sreg_bit(SREG_C), true, false);
}
void op_CPI(uint16_t, int32_t rd, int32_t k) { subtract(rd, read_reg(rd), static_cast<uint8_t>(k), 0, false, false); }

void op_NEG(uint16_t, int32_t rd, int32_t) {
    const uint8_t d = read_reg(rd);
    const uint8_t r = static_cast<uint8_t>(0 - d);
    uint8_t s = nzs(get_sreg(), r, r == 0x80);
    s = with_bit(s, SREG_H, ((r >> 3) | (d >> 3)) & 1);
    s = with_bit(s, SREG_C, r != 0);
    set_sreg(s);
    write_reg(rd, r, false);
    advance_pc(1);
}

void op_COM(uint16_t, int32_t rd, int32_t) {
    const uint8_t r = static_cast<uint8_t>(~read_reg(rd));
    set_sreg(with_bit(nzs(get_sreg(), r, 0), SREG_C, 1));
    write_reg(rd, r, false);
    advance_pc(1);
}

void op_INC(uint16_t, int32_t rd, int32_t) {
    const uint8_t d = read_reg(rd);
    const uint8_t r = static_cast<uint8_t>(d + 1);
    set_sreg(nzs(get_sreg(), r, d == 0x7F));
    write_reg(rd, r, false);
    advance_pc(1);
}

void op_DEC(uint16_t, int32_t rd, int32_t) {
    const uint8_t d = read_reg(rd);
    const uint8_t r = static_cast<uint8_t>(d - 1);
    set_sreg(nzs(get_sreg(), r, d == 0x80));
    write_reg(rd, r, false);
    advance_pc(1);
}
