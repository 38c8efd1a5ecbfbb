#include "program_gen.h"

#include "tools/gen/forms.h"
#include "tools/gen/generator.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

using qvgen::Form;
using qvgen::Shape;
using qvgen::enc_branch;
using qvgen::enc_const;
using qvgen::enc_direct;
using qvgen::enc_disp;
using qvgen::enc_in_out;
using qvgen::enc_io_bit;
using qvgen::enc_one;
using qvgen::enc_reg_bit;
using qvgen::enc_rel;
using qvgen::enc_sreg;
using qvgen::enc_two;
using qvgen::kFormCount;
using qvgen::kForms;

constexpr int X = 26, Y = 28, Z = 30;

const Form& form(const char* name) {
    const int i = qvgen::form_index(name);
    if (i < 0) {
        std::fprintf(stderr, "program_gen: no form %s\n", name);
        std::abort();
    }
    return kForms[i];
}

// The pair an update form refuses as its data register, 0 for the others.
int refused_pair(const Form& f) { return qvgen::updates_pointer(f) ? qvgen::pointer_low(f.pointer) : 0; }

// Data addresses worth aiming a pointer at: every region of the map and the
// edges between them.
const int kAddressPool[] = {
    0x0000, 0x0003, 0x001E, 0x001F, 0x0020, 0x0032, 0x0033, 0x003D, 0x003F,  // I/O
    0x0040, 0x0041, 0x0060, 0x00BF, 0x0100, 0x013F, 0x0140, 0x01FF,          // RAM
    0x0200, 0x0250, 0x02FF, 0x0300, 0x07FF,                                  // page 2 and the end
    0x0800, 0x081F, 0x083F, 0x0840, 0x0A50, 0x3FFF,                          // aliases
    0x4000, 0x4001, 0x47FF, 0x4800, 0x4FFF, 0x5000, 0x5FFF, 0x6000, 0xBFFF,  // window
    0xFFE1, 0xFFF0, 0xFFFE, 0xFFFF,                                          // top, + q beyond 16 bits
};
// Stack pointers where pushes wrap through zero or land outside RAM...
const int kOddStackPool[] = {0x0000, 0x0001, 0x0002, 0xFFFF, 0xFFFE, 0x0250, 0x0041,
                             0x0040, 0x003F, 0x0021, 0x4001, 0x4000, 0x8000};
// ...and where calls and returns work.
const int kSaneStackPool[] = {0x013F, 0x00FF, 0x07FF, 0x0840, 0x3FFF, 0x0100};
const int kValuePool[] = {0x00, 0x01, 0x0F, 0x10, 0x7F, 0x80, 0x81, 0xF0, 0xFE, 0xFF, 0x1D, 0x2D};
const int kCommandPool[] = {0x1D, 0x2D, 0x00, 0x5D, 0x9D, 0xDD, 0x6D, 0xFF, 0x3F};
const uint16_t* const kUndecodable = qvgen::kUndecodable;

class Generator {
public:
    explicit Generator(uint64_t seed) : rng_(seed) {}

    GeneratedProgram run() {
        // Most programs set up a stack in RAM first, as real ones do; the
        // rest start with SP 0x0000, where the first push wraps.
        if (chance(90)) set_sp(pick(kSaneStackPool));
        const int blocks = pick({8, 30, 60, 120, 250});
        // At most one far jump, since each one throws the run off its course.
        const int wild_at = chance(15) ? below(blocks) : -1;
        for (int i = 0; i < blocks; ++i) {
            if (i == wild_at) wild_jump();
            block();
        }
        ending();
        padding();
        GeneratedProgram p;
        p.words = std::move(words_);
        p.options = options();
        return p;
    }

private:
    std::mt19937_64 rng_;
    std::vector<uint16_t> words_;

    int below(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }
    template <size_t N>
    int pick(const int (&pool)[N]) { return pool[below(N)]; }
    int pick(std::initializer_list<int> pool) { return pool.begin()[below(static_cast<int>(pool.size()))]; }
    int reg() { return below(32); }
    int upper_reg() { return 16 + below(16); }
    int value() { return chance(50) ? pick(kValuePool) : below(256); }
    int pos() const { return static_cast<int>(words_.size()); }
    void emit(uint16_t w) { words_.push_back(w); }

    // A register for a form that refuses its own pointer: the pair itself
    // only when the program is meant to end there.
    int data_reg(int pointer) {
        for (;;) {
            const int r = reg();
            if (pointer == 0 || (r != pointer && r != pointer + 1)) return r;
        }
    }

    void ldi(int d16, int k) { emit(enc_const(form("LDI").base, d16, k)); }
    void out(int a, int r) { emit(enc_in_out(form("OUT").base, r, a)); }
    void set_pointer(int low, int address) {
        ldi(low, address & 0xFF);
        ldi(low + 1, (address >> 8) & 0xFF);
    }
    void set_sp(int sp) {
        ldi(16, sp & 0xFF);
        out(0x3D, 16);
        ldi(16, (sp >> 8) & 0xFF);
        out(0x3E, 16);
    }

    // One word of the form with operands chosen for reach; control flow
    // mostly moves forward so that a run gets through most of its program.
    uint16_t word_of(const Form& f) {
        switch (f.shape) {
        case Shape::bare: return f.base;
        case Shape::two_regs: return enc_two(f.base, reg(), reg());
        case Shape::one_reg: return enc_one(f.base, data_reg(refused_pair(f)));
        case Shape::reg_const: return enc_const(f.base, upper_reg(), value());
        case Shape::reg_bit: return enc_reg_bit(f.base, reg(), below(8));
        case Shape::branch: return enc_branch(f.base, below(8), chance(97) ? below(5) : below(128) - 64);
        case Shape::displaced: return enc_disp(f.base, reg(), below(32));
        case Shape::sreg_bit: return enc_sreg(f.base, below(8));
        case Shape::io_bit: return enc_io_bit(f.base, below(32), below(8));
        case Shape::in_out: return enc_in_out(f.base, reg(), below(64));
        case Shape::direct: return enc_direct(f.base, upper_reg(), 0x40 + below(0x80));
        case Shape::relative: return enc_rel(f.base, chance(99) ? below(4) : below(4096) - 2048);
        }
        return f.base;
    }

    // A return or an indirect jump is given a target a few words ahead, so
    // that it does not throw the run somewhere random every time.
    void any_form() {
        const Form& f = kForms[below(kFormCount)];
        const std::string name = f.name;
        if (name == "IJMP" || name == "ICALL") {
            set_pointer(Z, pos() + 3 + below(3));
        } else if (name == "RET" || name == "RETI") {
            const int target = pos() + 5 + below(3);
            ldi(16, target & 0xFF);
            emit(enc_one(form("PUSH").base, 16));
            ldi(16, (target >> 8) & 0xFF);
            emit(enc_one(form("PUSH").base, 16));
        } else if (name == "SLEEP" && chance(80)) {
            emit(form("NOP").base);  // most programs should run on
            return;
        }
        emit(word_of(f));
    }

    void pointer_access() {
        const int low = pick({X, Y, Z});
        set_pointer(low, chance(85) ? pick(kAddressPool) : below(0x10000));
        static const char* const kX[] = {"LD_X", "LD_X_postinc", "LD_X_predec", "ST_X", "ST_X_postinc", "ST_X_predec"};
        static const char* const kY[] = {"LD_Y_postinc", "LD_Y_predec", "LDD_Y", "ST_Y_postinc", "ST_Y_predec", "STD_Y"};
        static const char* const kZ[] = {"LD_Z_postinc", "LD_Z_predec", "LDD_Z", "ST_Z_postinc", "ST_Z_predec", "STD_Z"};
        const char* const* names = low == X ? kX : low == Y ? kY : kZ;
        for (int n = 1 + below(3); n > 0; --n) {
            const Form& f = form(names[below(6)]);
            if (f.shape == Shape::displaced)
                emit(enc_disp(f.base, reg(), below(32)));
            else
                emit(enc_one(f.base, data_reg(refused_pair(f))));
        }
    }

    void lock() {
        ldi(16, pick(kCommandPool));
        if (chance(70)) {
            out(0x33, 16);
        } else {  // through the data space instead of OUT
            set_pointer(X, 0x0033);
            emit(enc_one(form("ST_X").base, 16));
        }
    }

    // Writes one program word through the window: even byte to the latch,
    // odd byte makes the word.
    void window_write() {
        if (chance(80)) {
            ldi(16, 0x1D);
            out(0x33, 16);
        }
        // Often the code just ahead: the program then runs a word it wrote,
        // a harmless one so that the run goes on.
        const int word = chance(50) ? pos() + 10 + below(8) : below(4096);
        uint16_t w;
        do w = harmless_word();
        while (w == 0xFFFF || (w & 0xFC00) == 0x0000 || (w & 0xFF00) == 0x9600);  // something that runs
        set_pointer(Z, 0x4000 + 2 * word + (chance(10) ? 1 : 0));
        ldi(17, w & 0xFF);
        emit(enc_one(form("ST_Z_postinc").base, 17));
        ldi(17, w >> 8);
        emit(enc_one(form("ST_Z_postinc").base, 17));
        if (chance(85)) {
            ldi(16, 0x00);
            out(0x33, 16);
        }
    }

    void stack() {
        // Odd stack pointers get plain pushes and pops, and the stack is set
        // back afterwards; a call or return there mostly derails the run.
        const bool odd = chance(50);
        set_sp(odd ? pick(kOddStackPool) : pick(kSaneStackPool));
        switch (odd && chance(95) ? 0 : below(4)) {
        case 0:
            for (int n = 1 + below(4); n > 0; --n)
                emit(enc_one(form(chance(50) ? "PUSH" : "POP").base, reg()));
            break;
        case 1:  // rcall +1; rjmp +1; ret
            emit(enc_rel(form("RCALL").base, 1));
            emit(enc_rel(form("RJMP").base, 1));
            emit(form(chance(80) ? "RET" : "RETI").base);
            break;
        case 2: {  // icall to a ret two words on
            const int target = pos() + 4;
            set_pointer(Z, target);
            emit(form("ICALL").base);
            emit(enc_rel(form("RJMP").base, 1));
            emit(form("RET").base);
            break;
        }
        default:
            emit(enc_rel(form("RCALL").base, 0));
            emit(enc_one(form("POP").base, reg()));
            emit(enc_one(form("POP").base, reg()));
            break;
        }
        if (odd && chance(95)) set_sp(pick(kSaneStackPool));
    }

    void indirect() {
        ldi(16, chance(70) ? below(8) : value());
        out(0x1E, 16);
        ldi(17, value());
        out(0x20, 17);
        switch (below(6)) {
        case 0: out(0x1F, reg()); break;
        case 1: emit(enc_in_out(form("IN").base, reg(), 0x1F)); break;
        case 2: emit(enc_io_bit(form(chance(50) ? "SBI" : "CBI").base, 0x1F, below(8))); break;
        case 3:
            emit(enc_io_bit(form(chance(50) ? "SBIC" : "SBIS").base, 0x1F, below(8)));
            emit(harmless_word());
            break;
        case 4:
            set_pointer(Y, 0x001F);
            emit(enc_disp(form("STD_Y").base, reg(), 0));
            break;
        default:
            set_pointer(X, 0x001F);
            emit(enc_one(form("LD_X").base, reg()));
            break;
        }
    }

    void io() {
        switch (below(4)) {
        case 0: emit(enc_in_out(form("IN").base, reg(), below(64))); break;
        case 1: {
            const int r = upper_reg();
            ldi(r, value());
            out(below(64), r);
            break;
        }
        default: {
            static const char* const kBits[] = {"CBI", "SBI", "SBIC", "SBIS"};
            emit(enc_io_bit(form(kBits[below(4)]).base, pick({0x03, 0x07, 0x08, 0x00, 0x1E, 0x1F, 0x11}),
                            below(8)));
            break;
        }
        }
    }

    // A word that does not move PC or SP, for places a skip may pass over:
    // whether it runs depends on the data, and the run should go on either
    // way. A skipped word is never fetched, so an undecodable one there
    // must not warn.
    uint16_t harmless_word() {
        if (chance(25)) return kUndecodable[below(qvgen::kUndecodableCount)];
        static const char* const kHarmless[] = {"LDI", "MOV", "ADD", "SUB", "EOR", "SWAP", "INC", "DEC",
                                                "BSET", "BCLR", "BST", "BLD", "NOP", "WDR", "CP", "ORI"};
        return word_of(form(kHarmless[below(16)]));
    }

    void skip() {
        static const char* const kSkips[] = {"SBRC", "SBRS", "SBIC", "SBIS", "CPSE"};
        emit(word_of(form(kSkips[below(5)])));
        emit(harmless_word());
    }

    void arith() {
        const int a = upper_reg(), b = upper_reg();
        ldi(a, value());
        ldi(b, value());
        if (chance(30)) emit(enc_sreg(form(chance(50) ? "BSET" : "BCLR").base, 0));  // carry in
        static const char* const kOps[] = {"ADD", "ADC", "SUB", "SBC", "CP", "CPC", "AND", "OR", "EOR", "MOV", "CPSE"};
        emit(enc_two(form(kOps[below(11)]).base, a - (chance(20) ? 16 : 0), b));
        static const char* const kOne[] = {"NEG", "COM", "INC", "DEC", "ASR", "LSR", "ROR", "SWAP"};
        if (chance(50)) emit(enc_one(form(kOne[below(8)]).base, a));
        static const char* const kImm[] = {"CPI", "SBCI", "SUBI", "ORI", "ANDI"};
        if (chance(30)) emit(enc_const(form(kImm[below(5)]).base, a, value()));
    }

    // Far targets: beyond 0x0FFF, beyond program memory, anywhere.
    void wild_jump() {
        const int target = pick({0x0FFF, 0x1000, 0x1234, 0x1FFF, 0x2000, 0x8000, 0xFFFF, below(0x10000)});
        if (chance(50)) {
            set_pointer(Z, target);
            emit(form(chance(50) ? "IJMP" : "ICALL").base);
        } else {
            ldi(16, target & 0xFF);
            emit(enc_one(form("PUSH").base, 16));
            ldi(16, target >> 8);
            emit(enc_one(form("PUSH").base, 16));
            emit(form(chance(50) ? "RET" : "RETI").base);
        }
    }

    void block() {
        const int roll = below(100);
        if (roll < 30) any_form();
        else if (roll < 48) pointer_access();
        else if (roll < 52) lock();
        else if (roll < 55) window_write();
        else if (roll < 63) stack();
        else if (roll < 68) indirect();
        else if (roll < 73) io();
        else if (roll < 77) skip();
        else if (roll < 99) arith();
        else emit(kUndecodable[below(qvgen::kUndecodableCount)]);
    }

    void ending() {
        const int roll = below(100);
        if (roll < 80) {
            emit(form("SLEEP").base);
        } else if (roll < 86) {  // an undefined pointer combination
            static const char* const kUpdates[] = {"LD_X_postinc", "LD_X_predec", "LD_Y_postinc", "LD_Y_predec",
                                                   "LD_Z_postinc", "LD_Z_predec", "ST_X_postinc", "ST_X_predec",
                                                   "ST_Y_postinc", "ST_Y_predec", "ST_Z_postinc", "ST_Z_predec"};
            const Form& f = form(kUpdates[below(12)]);
            emit(enc_one(f.base, qvgen::pointer_low(f.pointer) + below(2)));
        } else if (roll < 92) {
            emit(enc_rel(form("RJMP").base, -1));
        }
        // otherwise the run goes on into the 0xFFFF words beyond the image
    }

    // Some images are long, for every size of the program-memory window and
    // for the cut after the last word program memory holds.
    void padding() {
        if (!chance(15)) return;
        const int size = pick({1024, 1025, 2047, 2048, 2049, 4095, 4096, 4097, 8191, 8192, 8200});
        while (pos() < size) emit(chance(10) ? kUndecodable[below(qvgen::kUndecodableCount)] : word_of(kForms[below(kFormCount)]));
    }

    std::vector<std::string> options() {
        std::vector<std::string> o;
        if (chance(50)) o.push_back("-d");
        if (chance(30)) o.push_back("-1");
        if (chance(40)) o.push_back("-exbi");
        std::shuffle(o.begin(), o.end(), rng_);
        o.push_back("-l");
        o.push_back(std::to_string(chance(80) ? 5000 : 1 + below(3000)));
        return o;
    }
};

}  // namespace

GeneratedProgram generate_program(uint64_t seed) { return Generator(seed).run(); }

std::string image_text(const std::vector<uint16_t>& words) { return qvgen::image_text(words); }
