// Jumps, calls, returns and the instructions that only move on. Relative
// targets wrap at 4096 words through advance_pc; the absolute loads (Z or a
// popped return address) keep all 16 bits.
#include "decoder/handlers.h"
#include "machine/data_space.h"
#include "machine/state.h"

namespace {
uint16_t z_pointer() { return static_cast<uint16_t>(read_reg(31) * 256 + read_reg(30)); }

// The return address is formed from the unmasked PC: a call at 0x0FFF
// pushes 0x1000 and its RET continues there.
void push_return() { push_bytes(2, static_cast<uint16_t>(get_pc() + 1)); }
}  // namespace

void op_RJMP(uint16_t, int32_t k, int32_t) { advance_pc(k + 1); }

void op_RCALL(uint16_t, int32_t k, int32_t) {
    push_return();
    advance_pc(k + 1);
}

void op_IJMP(uint16_t, int32_t, int32_t) { set_pc(z_pointer()); }

void op_ICALL(uint16_t, int32_t, int32_t) {
    const uint16_t target = z_pointer();
    push_return();
    set_pc(target);
}

void op_RET(uint16_t, int32_t, int32_t) { set_pc(static_cast<int>(pop_bytes(2))); }

void op_RETI(uint16_t, int32_t, int32_t) {
    set_pc(static_cast<int>(pop_bytes(2)));
    set_sreg_bit(SREG_I, 1);
}

void op_NOP(uint16_t, int32_t, int32_t) { advance_pc(1); }
void op_WDR(uint16_t, int32_t, int32_t) { advance_pc(1); }

void op_SLEEP(uint16_t, int32_t, int32_t) {
    ++machine.sleep_count;
    advance_pc(1);
}
