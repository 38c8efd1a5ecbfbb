/*
 * Describes the instruction set as a table of forms and converts between words and operands in
 * both directions. Each form pairs a base word with a shape, and the shape decides which bits are
 * operands: form_of fills its lookup from the shapes' masks, the enc_ functions put operands into
 * a base word, and operands_of takes them out. A change to a shape has to reach all three, or they
 * disagree about the same bits.
 */
#include "tools/gen/forms.h"

#include <cctype>

namespace qvgen {

namespace {
// Each value is 1 shifted by the flag's SREG bit number, which is also its index in kFlagNames: T
// is bit 6, 0x40.
constexpr uint8_t C = 0x01, Z = 0x02, N = 0x04, V = 0x08, S = 0x10, H = 0x20, T = 0x40, I = 0x80;
// These sets fill a row's last two fields: the flags it can leave at 0, then those it can leave at
// 1. BSET has 0 and 0xFF there, and BCLR the reverse.
constexpr uint8_t kArith = H | S | V | N | Z | C;
constexpr uint8_t kLogic0 = S | V | N | Z, kLogic1 = S | N | Z;  // V always ends 0
constexpr uint8_t kShift = S | V | N | Z | C;
using P = Pointer;
using M = Mode;
using K = Kind;
using Sh = Shape;
}  // namespace

// No two rows may cover the same word, or the later one would win in form_of. A base has zeros in
// its operand bits, because the encoders only OR into it.
const Form kForms[kFormCount] = {
    {"NOP", 0x0000, Sh::bare, K::nop},
    {"IJMP", 0x9409, Sh::bare, K::jump},
    {"RET", 0x9508, Sh::bare, K::ret},
    {"ICALL", 0x9509, Sh::bare, K::call},
    {"RETI", 0x9518, Sh::bare, K::ret, P::none, M::none, 0, I},
    {"SLEEP", 0x9588, Sh::bare, K::sleep},
    {"WDR", 0x95A8, Sh::bare, K::nop},
    {"CPC", 0x0400, Sh::two_regs, K::compare, P::none, M::none, kArith, kArith},
    {"SBC", 0x0800, Sh::two_regs, K::alu, P::none, M::none, kArith, kArith},
    {"ADD", 0x0C00, Sh::two_regs, K::alu, P::none, M::none, kArith, kArith},
    {"CPSE", 0x1000, Sh::two_regs, K::skip},
    {"CP", 0x1400, Sh::two_regs, K::compare, P::none, M::none, kArith, kArith},
    {"SUB", 0x1800, Sh::two_regs, K::alu, P::none, M::none, kArith, kArith},
    {"ADC", 0x1C00, Sh::two_regs, K::alu, P::none, M::none, kArith, kArith},
    {"AND", 0x2000, Sh::two_regs, K::alu, P::none, M::none, kLogic0, kLogic1},
    {"EOR", 0x2400, Sh::two_regs, K::alu, P::none, M::none, kLogic0, kLogic1},
    {"OR", 0x2800, Sh::two_regs, K::alu, P::none, M::none, kLogic0, kLogic1},
    {"MOV", 0x2C00, Sh::two_regs, K::alu},
    {"LD_Z_postinc", 0x9001, Sh::one_reg, K::load, P::z, M::postinc},
    {"LD_Z_predec", 0x9002, Sh::one_reg, K::load, P::z, M::predec},
    {"LD_Y_postinc", 0x9009, Sh::one_reg, K::load, P::y, M::postinc},
    {"LD_Y_predec", 0x900A, Sh::one_reg, K::load, P::y, M::predec},
    {"LD_X", 0x900C, Sh::one_reg, K::load, P::x, M::plain},
    {"LD_X_postinc", 0x900D, Sh::one_reg, K::load, P::x, M::postinc},
    {"LD_X_predec", 0x900E, Sh::one_reg, K::load, P::x, M::predec},
    {"POP", 0x900F, Sh::one_reg, K::pop},
    {"ST_Z_postinc", 0x9201, Sh::one_reg, K::store, P::z, M::postinc},
    {"ST_Z_predec", 0x9202, Sh::one_reg, K::store, P::z, M::predec},
    {"ST_Y_postinc", 0x9209, Sh::one_reg, K::store, P::y, M::postinc},
    {"ST_Y_predec", 0x920A, Sh::one_reg, K::store, P::y, M::predec},
    {"ST_X", 0x920C, Sh::one_reg, K::store, P::x, M::plain},
    {"ST_X_postinc", 0x920D, Sh::one_reg, K::store, P::x, M::postinc},
    {"ST_X_predec", 0x920E, Sh::one_reg, K::store, P::x, M::predec},
    {"PUSH", 0x920F, Sh::one_reg, K::push},
    // COM always ends with C 1 and V 0; LSR always with N 0.
    {"COM", 0x9400, Sh::one_reg, K::alu, P::none, M::none, S | V | N | Z, S | N | Z | C},
    {"NEG", 0x9401, Sh::one_reg, K::alu, P::none, M::none, kArith, kArith},
    {"SWAP", 0x9402, Sh::one_reg, K::alu},
    {"INC", 0x9403, Sh::one_reg, K::alu, P::none, M::none, S | V | N | Z, S | V | N | Z},
    {"ASR", 0x9405, Sh::one_reg, K::alu, P::none, M::none, kShift, kShift},
    {"LSR", 0x9406, Sh::one_reg, K::alu, P::none, M::none, kShift, S | V | Z | C},
    {"ROR", 0x9407, Sh::one_reg, K::alu, P::none, M::none, kShift, kShift},
    {"DEC", 0x940A, Sh::one_reg, K::alu, P::none, M::none, S | V | N | Z, S | V | N | Z},
    {"CPI", 0x3000, Sh::reg_const, K::compare, P::none, M::none, kArith, kArith},
    {"SBCI", 0x4000, Sh::reg_const, K::alu, P::none, M::none, kArith, kArith},
    {"SUBI", 0x5000, Sh::reg_const, K::alu, P::none, M::none, kArith, kArith},
    {"ORI", 0x6000, Sh::reg_const, K::alu, P::none, M::none, kLogic0, kLogic1},
    {"ANDI", 0x7000, Sh::reg_const, K::alu, P::none, M::none, kLogic0, kLogic1},
    {"LDI", 0xE000, Sh::reg_const, K::alu},
    {"BLD", 0xF800, Sh::reg_bit, K::alu},
    {"BST", 0xFA00, Sh::reg_bit, K::alu, P::none, M::none, T, T},
    {"SBRC", 0xFC00, Sh::reg_bit, K::skip},
    {"SBRS", 0xFE00, Sh::reg_bit, K::skip},
    {"BRBS", 0xF000, Sh::branch, K::branch},
    {"BRBC", 0xF400, Sh::branch, K::branch},
    {"LDD_Z", 0x8000, Sh::displaced, K::load, P::z, M::displaced},
    {"LDD_Y", 0x8008, Sh::displaced, K::load, P::y, M::displaced},
    {"STD_Z", 0x8200, Sh::displaced, K::store, P::z, M::displaced},
    {"STD_Y", 0x8208, Sh::displaced, K::store, P::y, M::displaced},
    // Each of the eight bits, by the bit number in the word.
    {"BSET", 0x9408, Sh::sreg_bit, K::alu, P::none, M::none, 0, 0xFF},
    {"BCLR", 0x9488, Sh::sreg_bit, K::alu, P::none, M::none, 0xFF, 0},
    // T only under -exbi, which copies the bit's old value there.
    {"CBI", 0x9800, Sh::io_bit, K::io_bit, P::none, M::none, T, T},
    {"SBIC", 0x9900, Sh::io_bit, K::skip},
    {"SBI", 0x9A00, Sh::io_bit, K::io_bit, P::none, M::none, T, T},
    {"SBIS", 0x9B00, Sh::io_bit, K::skip},
    {"IN", 0xB000, Sh::in_out, K::io_in},
    {"OUT", 0xB800, Sh::in_out, K::io_out},
    {"LDS", 0xA000, Sh::direct, K::load, P::none, M::direct},
    {"STS", 0xA800, Sh::direct, K::store, P::none, M::direct},
    {"RJMP", 0xC000, Sh::relative, K::jump},
    {"RCALL", 0xD000, Sh::relative, K::call},
};

// No row above covers these words, though some are one bit away from a form: 0x9419 is IJMP with
// bit 4 set.
const uint16_t kUndecodable[] = {0x0001, 0x03FF, 0x9000, 0x93FB, 0x9419, 0x9528, 0x95B8,
                                 0x9600, 0x97FF, 0x9C00, 0x9FFF, 0xF808, 0xFFFF};
const int kUndecodableCount = sizeof kUndecodable / sizeof kUndecodable[0];
const char kFlagNames[9] = "CZNVSHTI";

// Set bits belong to the opcode, clear bits to the operands. For one_reg, 0xFE0F leaves bits 4 to
// 8 free for a register number.
uint16_t shape_mask(Shape s) {
    switch (s) {
    case Shape::bare: return 0xFFFF;
    case Shape::two_regs: return 0xFC00;
    case Shape::one_reg: return 0xFE0F;
    case Shape::reg_const: return 0xF000;
    case Shape::reg_bit: return 0xFE08;
    case Shape::branch: return 0xFC00;
    case Shape::displaced: return 0xF208;
    case Shape::sreg_bit: return 0xFF8F;
    case Shape::io_bit: return 0xFF00;
    case Shape::in_out: return 0xF800;
    case Shape::direct: return 0xF800;
    case Shape::relative: return 0xF000;
    }
    return 0xFFFF;
}

// The first call fills the table and later calls only index it. A word that no form covers gives
// -1. Entries are int8_t, so a form's index must not pass 127.
int form_of(uint16_t w) {
    static int8_t table[65536];
    static bool built = false;
    if (!built) {
        for (int8_t& t : table) t = -1;
        // Each form writes just its own words: s walks every subset of the
        // bits its mask leaves free.
        for (int i = 0; i < kFormCount; ++i) {
            const uint16_t free = static_cast<uint16_t>(~shape_mask(kForms[i].shape));
            uint16_t s = 0;
            do {
                table[kForms[i].base | s] = static_cast<int8_t>(i);
                // The subtraction carries across the fixed bits, so s takes the free values in
                // rising order and comes back to 0 after the last. With free = 0x0070 it runs
                // 0x00, 0x10, 0x20 and on to 0x70. A bare form has no free bits and still needs
                // one pass, hence the test at the end.
                s = static_cast<uint16_t>((s - free) & free);
            } while (s != 0);
        }
        built = true;
    }
    return table[w];
}

int form_index(const std::string& name) {
    for (int i = 0; i < kFormCount; ++i)  // as spelled in the table: the generator's own calls
        if (name == kForms[i].name) return i;
    // Only when no exact spelling exists is letter case ignored; a name that still matches nothing
    // gives -1.
    for (int i = 0; i < kFormCount; ++i) {
        const std::string n = kForms[i].name;
        if (n.size() != name.size()) continue;
        bool same = true;
        for (size_t k = 0; k < n.size() && same; ++k)
            same = std::tolower(static_cast<unsigned char>(n[k])) == std::tolower(static_cast<unsigned char>(name[k]));
        if (same) return i;
    }
    return -1;
}

int pointer_low(Pointer p) { return p == Pointer::x ? 26 : p == Pointer::y ? 28 : p == Pointer::z ? 30 : 0; }

// The source register is split: its low four bits stay at the bottom and its fifth goes to bit 9.
// ADD r5, r17 is 0x0C00 | 0x0050 | 0x0200 | 0x0001 = 0x0E51. Operands are masked, not checked, so
// one out of range yields the word of another operand.
uint16_t enc_two(uint16_t base, int d, int r) {
    return static_cast<uint16_t>(base | (d & 31) << 4 | (r & 0x10) << 5 | (r & 0x0F));
}
uint16_t enc_one(uint16_t base, int d) { return static_cast<uint16_t>(base | (d & 31) << 4); }
// The register field has four bits and reaches r16 to r31, hence the 16 taken off. The constant is
// split around it: LDI r16, 0x3F becomes 0xE30F.
uint16_t enc_const(uint16_t base, int d16, int k) {
    return static_cast<uint16_t>(base | ((d16 - 16) & 15) << 4 | (k & 0xF0) << 4 | (k & 0x0F));
}
uint16_t enc_reg_bit(uint16_t base, int d, int b) { return static_cast<uint16_t>(base | (d & 31) << 4 | (b & 7)); }
// k is a signed count of words, -64 to 63; the mask keeps its two's complement, so -3 is stored as
// 0x7D.
uint16_t enc_branch(uint16_t base, int s, int k) { return static_cast<uint16_t>(base | (k & 0x7F) << 3 | (s & 7)); }
// q has five bits, 0 to 31. Its upper two go to bits 10 and 11: LDD r31, Y+31 turns 0x8008 into
// 0x8DFF.
uint16_t enc_disp(uint16_t base, int d, int q) {
    return static_cast<uint16_t>(base | (d & 31) << 4 | ((q >> 3) & 3) << 10 | (q & 7));
}
uint16_t enc_sreg(uint16_t base, int s) { return static_cast<uint16_t>(base | (s & 7) << 4); }
uint16_t enc_io_bit(uint16_t base, int a, int b) { return static_cast<uint16_t>(base | (a & 31) << 3 | (b & 7)); }
uint16_t enc_in_out(uint16_t base, int d, int a) {
    return static_cast<uint16_t>(base | (d & 31) << 4 | ((a >> 4) & 3) << 9 | (a & 0x0F));
}
// The direct address field covers 0x40..0xBF; bit 8 selects the upper half.
uint16_t enc_direct(uint16_t base, int d16, int address) {
    // For address 0x8F, j is 0x4F: its bit 6 sets bit 8 of the word, its bits 4 and 5 are 0, and F
    // stays at the bottom, so LDS r16 becomes 0xA10F.
    const int j = (address - 0x40) & 0x7F;
    return static_cast<uint16_t>(base | ((d16 - 16) & 15) << 4 | ((j >> 6) & 1) << 8 | ((j >> 4) & 3) << 9 |
                                 (j & 0x0F));
}
uint16_t enc_rel(uint16_t base, int k) { return static_cast<uint16_t>(base | (k & 0x0FFF)); }

namespace {
// v must already be cut to its field. A set top bit means negative: 0x7D in 7 bits is 125 - 128 =
// -3.
int signed_field(int v, int bits) { return (v & (1 << (bits - 1))) ? v - (1 << bits) : v; }
}  // namespace

// The result is right only when f is the form of w, since the shape alone picks the fields. k
// holds whatever number the shape carries: a constant, a displacement, an address or a signed word
// offset. Operands that the shape lacks keep their defaults.
Operands operands_of(const Form& f, uint16_t w) {
    Operands o;
    switch (f.shape) {
    case Shape::bare: break;
    case Shape::two_regs:
        o.d = (w >> 4) & 31;
        o.r = (w & 0x0F) | ((w >> 5) & 0x10);
        break;
    case Shape::one_reg: o.d = (w >> 4) & 31; break;
    case Shape::reg_const:
        o.d = 16 + ((w >> 4) & 15);
        o.k = ((w >> 4) & 0xF0) | (w & 0x0F);
        break;
    case Shape::reg_bit:
        o.d = (w >> 4) & 31;
        o.s = w & 7;
        break;
    case Shape::branch:
        o.s = w & 7;
        o.k = signed_field((w >> 3) & 0x7F, 7);
        break;
    case Shape::displaced:
        o.d = (w >> 4) & 31;
        o.k = ((w >> 7) & 0x18) | (w & 7);
        break;
    case Shape::sreg_bit: o.s = (w >> 4) & 7; break;
    case Shape::io_bit:
        o.k = (w >> 3) & 31;
        o.s = w & 7;
        break;
    case Shape::in_out:
        o.d = (w >> 4) & 31;
        o.k = ((w >> 5) & 0x30) | (w & 0x0F);
        break;
    case Shape::direct:
        o.d = 16 + ((w >> 4) & 15);
        // For 0xA10F this is 0x40 + 0x40 + 0 + 0x0F = 0x8F, the address enc_direct started from.
        o.k = 0x40 + ((w >> 2) & 0x40) + ((w >> 5) & 0x30) + (w & 0x0F);
        break;
    case Shape::relative: o.k = signed_field(w & 0x0FFF, 12); break;
    }
    return o;
}

}  // namespace qvgen
