// Arithmetic and compare. Every handler stores SREG in one write before it
// writes its register, so the register's trace line shows the new flags.
#include "decoder/flags.h"
#include "decoder/handlers.h"
#include "machine/state.h"

namespace {
void add(int rd, uint8_t a, uint8_t b, int carry) {
    const int wide = a + b + carry;
    const uint8_t r = static_cast<uint8_t>(wide);
    set_sreg(add_sreg(get_sreg(), wide, a, b));
    write_reg(rd, r, false);
    advance_pc(1);
}

void subtract(int rd, uint8_t a, uint8_t b, int carry, bool keep_z, bool write) {
    const int wide = a - b - carry;
    const uint8_t r = static_cast<uint8_t>(wide);
    set_sreg(subtract_sreg(get_sreg(), wide, a, b, keep_z));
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
    // 0 - d: a borrow out of bit n whenever r or d has a bit at n or below.
    const uint8_t c = static_cast<uint8_t>((r != 0) | (((r | d) << 2) & 0x20));
    set_sreg(static_cast<uint8_t>((get_sreg() & kKeepAdd) | nzvs_bits(r, r == 0x80) | c));
    write_reg(rd, r, false);
    advance_pc(1);
}

// H is left alone.
void op_COM(uint16_t, int32_t rd, int32_t) {
    const uint8_t r = static_cast<uint8_t>(~read_reg(rd));
    set_sreg(static_cast<uint8_t>((get_sreg() & kKeepShift) | nzvs_bits(r, 0) | 1));
    write_reg(rd, r, false);
    advance_pc(1);
}

// C and H are left alone.
void op_INC(uint16_t, int32_t rd, int32_t) {
    const uint8_t d = read_reg(rd);
    const uint8_t r = static_cast<uint8_t>(d + 1);
    set_sreg(static_cast<uint8_t>((get_sreg() & kKeepLogic) | nzvs_bits(r, d == 0x7F)));
    write_reg(rd, r, false);
    advance_pc(1);
}

void op_DEC(uint16_t, int32_t rd, int32_t) {
    const uint8_t d = read_reg(rd);
    const uint8_t r = static_cast<uint8_t>(d - 1);
    set_sreg(static_cast<uint8_t>((get_sreg() & kKeepLogic) | nzvs_bits(r, d == 0x80)));
    write_reg(rd, r, false);
    advance_pc(1);
}
