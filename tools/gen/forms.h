// The 70 instruction forms of the reduced core as the generator and the
// coverage model see them: where the operands sit in the word, how a form
// reaches the data space, which SREG bits it can leave at 0 and at 1.
// Written from the instruction set itself, not from the decoder, so a
// decoder fault cannot hide behind a table it shares with its checker.
#pragma once

#include <cstdint>
#include <string>

namespace qvgen {

// How the operands of a form sit in its word.
enum class Shape : uint8_t {
    bare,       // no operand
    two_regs,   // Rd bits 8..4, Rr bits 9 and 3..0
    one_reg,    // Rd bits 8..4
    reg_const,  // Rd 16..31 bits 7..4, K bits 11..8 and 3..0
    reg_bit,    // Rd bits 8..4, bit number 2..0
    branch,     // offset bits 9..3, SREG bit 2..0
    displaced,  // Rd bits 8..4, q bits 11..10 and 2..0
    sreg_bit,   // SREG bit 6..4
    io_bit,     // I/O address bits 7..3, bit number 2..0
    in_out,     // Rd bits 8..4, I/O address bits 10..9 and 3..0
    direct,     // Rd 16..31 bits 7..4, address 0x40..0xBF
    relative,   // offset bits 11..0
};

// What a form does, as far as choosing operands and counting coverage go.
enum class Kind : uint8_t {
    alu,       // writes a register and/or SREG, nothing else
    compare,   // SREG only
    load,      // data-space read into a register
    store,     // data-space write from a register
    push,
    pop,
    io_in,
    io_out,
    io_bit,    // CBI, SBI
    skip,      // SBRC, SBRS, SBIC, SBIS, CPSE
    branch,    // BRBS, BRBC
    jump,      // RJMP, IJMP
    call,      // RCALL, ICALL
    ret,       // RET, RETI
    sleep,
    nop,       // NOP, WDR
};

enum class Pointer : uint8_t { none, x, y, z };
enum class Mode : uint8_t { none, plain, postinc, predec, displaced, direct };

struct Form {
    const char* name;  // as the decode rows name the form: ADD, LD_X_postinc
    uint16_t base;
    Shape shape;
    Kind kind;
    Pointer pointer = Pointer::none;
    Mode mode = Mode::none;
    // SREG bits the form can leave at 0, and at 1 (bit 7 I ... bit 0 C).
    uint8_t can0 = 0, can1 = 0;
};

constexpr int kFormCount = 70;
extern const Form kForms[kFormCount];

uint16_t shape_mask(Shape s);
// The form a word is, or -1 for an undecodable word.
int form_of(uint16_t w);
// The form named (case-insensitive), or -1.
int form_index(const std::string& name);

// Low register of a pointer pair (26, 28, 30), 0 for none.
int pointer_low(Pointer p);
// The pointer update forms refuse their own pair as the data register.
inline bool updates_pointer(const Form& f) { return f.mode == Mode::postinc || f.mode == Mode::predec; }

// Encoders, one per operand placement. Register numbers are taken as
// encoded (0..31), so 0..15 give the aliases.
uint16_t enc_two(uint16_t base, int d, int r);
uint16_t enc_one(uint16_t base, int d);
uint16_t enc_const(uint16_t base, int d16, int k);
uint16_t enc_reg_bit(uint16_t base, int d, int b);
uint16_t enc_branch(uint16_t base, int s, int k);
uint16_t enc_disp(uint16_t base, int d, int q);
uint16_t enc_sreg(uint16_t base, int s);
uint16_t enc_io_bit(uint16_t base, int a, int b);
uint16_t enc_in_out(uint16_t base, int d, int a);
uint16_t enc_direct(uint16_t base, int d16, int address);  // address 0x40..0xBF
uint16_t enc_rel(uint16_t base, int k);

// The operands of a word of form f, as its fields give them.
struct Operands {
    int d = -1, r = -1;  // register numbers as encoded
    int k = 0;           // constant, bit, offset, displacement, I/O or data address
    int s = 0;           // SREG bit of BRBS/BRBC/BSET/BCLR, bit of the bit forms
};
Operands operands_of(const Form& f, uint16_t w);

// Words no form claims, one or more from each undecodable range.
extern const uint16_t kUndecodable[];
extern const int kUndecodableCount;

// SREG bit names, bit 0 first.
extern const char kFlagNames[9];  // "CZNVSHTI"

}  // namespace qvgen
