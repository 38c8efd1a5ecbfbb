// Logic, shifts and moves. SWAP, MOV and LDI leave SREG alone; the others
// store it before the register write, so the trace line shows new flags.
#include "decoder/flags.h"
#include "decoder/handlers.h"
#include "machine/state.h"

namespace {
void logic(int rd, uint8_t r) {
    set_sreg(static_cast<uint8_t>((get_sreg() & kKeepLogic) | nzvs_bits(r, 0)));
    write_reg(rd, r, false);
    advance_pc(1);
}

// V is N xor the new C, and S is N xor V, so S always ends equal to C.
void shift(int rd, uint8_t r, int c) {
    const unsigned v = (r >> 7) ^ static_cast<unsigned>(c);
    set_sreg(static_cast<uint8_t>((get_sreg() & kKeepShift) | nzvs_bits(r, v) | c));
    write_reg(rd, r, false);
    advance_pc(1);
}

void move(int rd, uint8_t r) {
    write_reg(rd, r, false);
    advance_pc(1);
}
}  // namespace

void op_AND(uint16_t, int32_t rd, int32_t rr) { logic(rd, read_reg(rd) & read_reg(rr)); }
void op_ANDI(uint16_t, int32_t rd, int32_t k) { logic(rd, read_reg(rd) & k); }
void op_OR(uint16_t, int32_t rd, int32_t rr) { logic(rd, read_reg(rd) | read_reg(rr)); }
void op_ORI(uint16_t, int32_t rd, int32_t k) { logic(rd, read_reg(rd) | k); }
void op_EOR(uint16_t, int32_t rd, int32_t rr) { logic(rd, read_reg(rd) ^ read_reg(rr)); }

void op_ASR(uint16_t, int32_t rd, int32_t) {
    const uint8_t d = read_reg(rd);
    shift(rd, static_cast<uint8_t>((d >> 1) | (d & 0x80)), d & 1);
}
void op_LSR(uint16_t, int32_t rd, int32_t) {
    const uint8_t d = read_reg(rd);
    shift(rd, static_cast<uint8_t>(d >> 1), d & 1);
}
void op_ROR(uint16_t, int32_t rd, int32_t) {
    const uint8_t d = read_reg(rd);
    shift(rd, static_cast<uint8_t>((d >> 1) | (sreg_bit(SREG_C) << 7)), d & 1);
}

void op_SWAP(uint16_t, int32_t rd, int32_t) {
    const uint8_t d = read_reg(rd);
    move(rd, static_cast<uint8_t>((d << 4) | (d >> 4)));
}
void op_MOV(uint16_t, int32_t rd, int32_t rr) { move(rd, read_reg(rr)); }
void op_LDI(uint16_t, int32_t rd, int32_t k) { move(rd, static_cast<uint8_t>(k)); }
