// Bit, skip and branch instructions. A skip always passes over exactly one
// word: no instruction of this core is two words long, and the word passed
// over is never fetched, so an undecodable one raises no warning.
#include "decoder/handlers.h"
#include "driver/run_config.h"
#include "machine/io.h"
#include "machine/state.h"

namespace {
void skip_if(bool cond) { advance_pc(cond ? 2 : 1); }
void branch_if(bool cond, int k) { advance_pc(cond ? k + 1 : 1); }

// Under -exbi the old bit goes to T before the write, as the hardware this
// tracer checks does it.
void change_io_bit(int a, int b, bool set) {
    const uint8_t v = io_read(a);
    if (run_config.exbi) set_sreg(with_bit(get_sreg(), SREG_T, (v >> b) & 1));
    io_write(a, with_bit(v, b, set));
    advance_pc(1);
}
}  // namespace

void op_BSET(uint16_t, int32_t s, int32_t) {
    set_sreg_bit(s, 1);
    advance_pc(1);
}
void op_BCLR(uint16_t, int32_t s, int32_t) {
    set_sreg_bit(s, 0);
    advance_pc(1);
}
void op_BST(uint16_t, int32_t rd, int32_t b) {
    set_sreg_bit(SREG_T, (read_reg(rd) >> b) & 1);
    advance_pc(1);
}
void op_BLD(uint16_t, int32_t rd, int32_t b) {
    write_reg(rd, with_bit(read_reg(rd), b, sreg_bit(SREG_T)), false);
    advance_pc(1);
}

void op_BRBS(uint16_t, int32_t s, int32_t k) { branch_if(sreg_bit(s) == 1, k); }
void op_BRBC(uint16_t, int32_t s, int32_t k) { branch_if(sreg_bit(s) == 0, k); }

void op_SBRC(uint16_t, int32_t rr, int32_t b) { skip_if(((read_reg(rr) >> b) & 1) == 0); }
void op_SBRS(uint16_t, int32_t rr, int32_t b) { skip_if(((read_reg(rr) >> b) & 1) == 1); }
void op_SBIC(uint16_t, int32_t a, int32_t b) { skip_if(((io_read(a) >> b) & 1) == 0); }
void op_SBIS(uint16_t, int32_t a, int32_t b) { skip_if(((io_read(a) >> b) & 1) == 1); }
void op_CPSE(uint16_t, int32_t rd, int32_t rr) { skip_if(read_reg(rd) == read_reg(rr)); }

void op_CBI(uint16_t, int32_t a, int32_t b) { change_io_bit(a, b, false); }
void op_SBI(uint16_t, int32_t a, int32_t b) { change_io_bit(a, b, true); }
