#include "tools/gen/generator.h"

#include <cctype>
#include <cstdio>
#include <random>
#include <unordered_map>

#include "disasm/disasm.h"

namespace qvgen {

const RegionName kRegionNames[] = {
    {"ram", kRam, "RAM 0x0040-0x07FF through pointers and LDS/STS"},
    {"alias", kAlias, "the RAM aliases 0x0800-0x3FFF, the bytes under the I/O registers among them"},
    {"page2", kPage2, "0x0200-0x02FF with its lock set and lifted"},
    {"io", kIo, "the plain latches and the addresses without behaviour"},
    {"indirect", kIndirect, "the indirect port 0x1F and its address bytes 0x1E, 0x20"},
    {"locks", kLocks, "the status byte and the command register, every kind of value"},
    {"sp", kSp, "SPL and SPH read and written"},
    {"sreg", kSreg, "SREG as I/O 0x3F and data address 0x003F"},
    {"window", kWindow, "reads through the program-memory window, past 0xFFFF included"},
    {"pmwrite", kPmWrite, "program-memory writes while unlocked, code rewritten before it runs"},
    {"stack", kStack, "pushes and pops near the SP wrap, calls and returns"},
    {"skips", kSkips, "a skip over each form"},
    {"loops", kLoops, "counted loops"},
    {"corners", kCorners, "arithmetic at the carry, half-carry and overflow edges"},
    {"branches", kBranches, "forward branches over words that may or may not run"},
    {"far", kFar, "branches across 32-64 words both ways, jumps and calls across 256-2047 words"},
};
const int kRegionCount = sizeof kRegionNames / sizeof kRegionNames[0];

std::array<int, kFormCount> default_weights() {
    std::array<int, kFormCount> w{};
    for (int i = 0; i < kFormCount; ++i) w[i] = kForms[i].kind == Kind::sleep ? 0 : 1;
    return w;
}

Options::Options() : weights(default_weights()) {}

namespace {

constexpr int X = 26, Y = 28, Z = 30;
constexpr int kCommand = 0x33, kStatus = 0x32, kSpl = 0x3D, kSph = 0x3E, kSregIo = 0x3F;

// The generator names forms by literals; each is looked up once.
const Form& F(const char* name) {
    static std::unordered_map<const char*, int> cache;
    auto [it, fresh] = cache.try_emplace(name, 0);
    if (fresh) it->second = form_index(name);
    return kForms[it->second];
}

const int kCornerValues[] = {0x00, 0x01, 0x0F, 0x10, 0x7F, 0x80, 0x81, 0xF0, 0xFE, 0xFF};
// Operand pairs at the edges of the flags: carry, half carry, overflow,
// zero, borrow, in both directions.
const int kCornerPairs[][2] = {{0x0F, 0x01}, {0xFF, 0x01}, {0x7F, 0x01}, {0x80, 0x80}, {0x80, 0x01},
                               {0x00, 0x01}, {0x10, 0x01}, {0xFF, 0xFF}, {0x08, 0x08}, {0x00, 0x00},
                               {0x7F, 0x80}, {0x01, 0xFF}, {0x40, 0x40}, {0x88, 0x88}, {0x01, 0x01}};
const int kSaneStack[] = {0x013F, 0x00FF, 0x07FF, 0x0840, 0x3FFF, 0x0100, 0x01F7, 0x0400};
// Pushes here wrap through zero, land in the I/O registers or the window.
const int kOddStack[] = {0x0000, 0x0001, 0x0002, 0xFFFF, 0xFFFE, 0x0041, 0x0040, 0x4001, 0x4000, 0x8000, 0x0250};
const int kCommands[] = {0x1D, 0x2D, 0x00, 0x5D, 0x9D, 0xDD, 0x6D, 0xFF, 0x3F, 0xED};
const int kLocking[] = {0x00, 0x2D, 0xFF, 0x3F, 0x6D};  // none of them unlocks program memory

bool unlocks_pm(int v) { return (v & 0x3F) == 0x1D; }

class Generator {
public:
    explicit Generator(const Options& o) : o_(o), rng_(o.seed) {
        for (int i = 0; i < kFormCount; ++i) total_weight_ += o.weights[i];
    }

    Program run() {
        header("start-up: a stack in RAM");
        set_sp(pick(kSaneStack));
        while (pos() < o_.length) block();
        if (o_.undefined) undefined_end();
        header("the end");
        p_.sleep_at = emit(F("SLEEP").base, "the end of every run");
        p_.code_words = pos();
        if (pos() < o_.pad_to) {
            header("data: read through the window, never run");
            mult_ = 0;
            while (pos() < o_.pad_to) emit(static_cast<uint16_t>(rng_()));
        }
        return std::move(p_);
    }

private:
    const Options& o_;
    std::mt19937_64 rng_;
    Program p_;
    uint64_t mult_ = 1;  // times each word emitted now can run
    int total_weight_ = 0;
    std::string header_;
    int blocks_ = 0;
    bool sp_known_ = false;
    int sp_ = 0;
    // Words that may run again later (the far blocks' subroutines): never
    // a program-memory write's target.
    std::vector<bool> runs_again_;
    struct Subroutine {
        int address, words;  // its words, the RET included
    };
    std::vector<Subroutine> subs_;  // placed so far, callable from further down

    // Plain modulo keeps the sequence the same on every standard library,
    // which the distributions do not promise.
    int below(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }
    template <size_t N>
    int pick(const int (&pool)[N]) { return pool[below(N)]; }
    int pos() const { return static_cast<int>(p_.words.size()); }
    bool on(uint32_t region) const { return (o_.regions & region) != 0; }

    void header(std::string h) { header_ = std::move(h); }
    int emit(uint16_t w, std::string note = "") {
        p_.words.push_back(w);
        runs_again_.push_back(false);
        p_.notes.push_back(std::move(note));
        p_.headers.push_back(std::move(header_));
        header_.clear();
        p_.bound += mult_;
        return pos() - 1;
    }

    // Register numbers: a five-bit field names 0..15 (folding onto
    // r16..r31) as often as asked.
    int reg5() { return chance(o_.alias_percent) ? below(16) : 16 + below(16); }
    int reg5_except(int a, int b = -1) {
        for (;;) {
            const int r = reg5();
            if ((r & 15) != (a & 15) && (b < 0 || (r & 15) != (b & 15))) return r;
        }
    }
    int upper() { return 16 + below(16); }
    int value() { return chance(o_.corner_percent) ? pick(kCornerValues) : below(256); }

    void ldi(int d16, int k, std::string note = "") { emit(enc_const(F("LDI").base, d16, k), std::move(note)); }
    void out(int a, int r, std::string note = "") { emit(enc_in_out(F("OUT").base, r, a), std::move(note)); }
    void in(int r, int a) { emit(enc_in_out(F("IN").base, r, a)); }
    void set_pointer(int low, int address) {
        ldi(low, address & 0xFF);
        ldi(low + 1, (address >> 8) & 0xFF);
    }
    void set_sp(int sp) {
        ldi(16, sp & 0xFF);
        out(kSpl, 16);
        ldi(16, (sp >> 8) & 0xFF);
        out(kSph, 16);
        sp_known_ = true;
        sp_ = sp;
    }
    // Two bytes of RAM below SP that no lock drops: what a call needs.
    bool stack_sane() const {
        const int ram = sp_ & 0x7FF;
        return sp_known_ && sp_ >= 0x48 && sp_ < 0x4000 && ram >= 0x48 && (ram < 0x1F8 || ram >= 0x308);
    }
    void sane_stack() {
        if (!stack_sane()) set_sp(pick(kSaneStack));
    }
    void command(int v, std::string note = "") {
        ldi(17, v);
        out(kCommand, 17, std::move(note));
    }

    // A word that neither moves PC or SP nor stores, and writes no
    // register whose low four bits are `keep`'s: it may run or be passed
    // over, any number of times.
    uint16_t harmless(int keep = -1) {
        static const char* const kNames[] = {"LDI", "MOV", "ADD", "ADC", "SUB", "SBC", "EOR", "AND", "OR",
                                             "SWAP", "INC", "DEC", "COM", "NEG", "ASR", "LSR", "ROR", "BSET",
                                             "BCLR", "BST", "BLD", "NOP", "WDR", "CP", "CPC", "CPI", "ORI",
                                             "ANDI", "SUBI", "SBCI"};
        const Form& f = F(kNames[below(sizeof kNames / sizeof kNames[0])]);
        for (;;) {
            const uint16_t w = random_word(f);
            const Operands op = operands_of(f, w);
            const bool writes = f.kind == Kind::alu && f.shape != Shape::sreg_bit && f.base != F("BST").base;
            if (keep < 0 || !writes || (op.d & 15) != (keep & 15)) return w;
        }
    }

    // Operands drawn at random, for the forms whose operands cannot move
    // the run off its course.
    uint16_t random_word(const Form& f) {
        switch (f.shape) {
        case Shape::bare: return f.base;
        case Shape::two_regs: return enc_two(f.base, reg5(), reg5());
        case Shape::one_reg: return enc_one(f.base, reg5());
        case Shape::reg_const: return enc_const(f.base, upper(), value());
        case Shape::reg_bit: return enc_reg_bit(f.base, reg5(), below(8));
        case Shape::sreg_bit: return enc_sreg(f.base, below(8));
        // Half the time a register with something behind it (the latches,
        // the indirect address and port), where the bit read is not always 0.
        case Shape::io_bit:
            return enc_io_bit(f.base, chance(50) ? pick({0x03, 0x07, 0x08, 0x1E, 0x1F}) : below(32), below(8));
        case Shape::in_out: return enc_in_out(f.base, reg5(), below(64));
        case Shape::direct: return enc_direct(f.base, upper(), 0x40 + below(0x80));
        case Shape::displaced: return enc_disp(f.base, reg5(), below(32));
        case Shape::branch: return enc_branch(f.base, below(8), 0);
        case Shape::relative: return enc_rel(f.base, 0);
        }
        return f.base;
    }

    // ---- blocks -------------------------------------------------------

    void block() {
        ++blocks_;
        struct Choice {
            uint32_t region;  // 0: always
            int weight;
            void (Generator::*emit)();
        };
        static const Choice kChoices[] = {
            {0, 30, &Generator::single_forms},
            {kRam | kAlias | kPage2 | kIo | kIndirect | kSreg | kWindow, 14, &Generator::pointer_block},
            {kLocks, 4, &Generator::lock_block},
            {kPage2, 4, &Generator::page2_block},
            {kPmWrite, 4, &Generator::pm_write_block},
            {kStack, 5, &Generator::stack_wrap_block},
            {kStack, 5, &Generator::call_block},
            {kIo | kSp | kSreg | kLocks, 6, &Generator::io_block},
            {kIndirect, 5, &Generator::indirect_block},
            {kWindow, 3, &Generator::window_block},
            {kSkips, 8, &Generator::skip_block},
            {kLoops, 4, &Generator::loop_block},
            {kCorners, 12, &Generator::corner_block},
            {kBranches, 5, &Generator::branch_block},
            {kFar, 3, &Generator::far_branch_block},
            {kFar, 1, &Generator::far_call_block},
        };
        int total = 0;
        for (const Choice& c : kChoices)
            if (usable(c.region, c.emit)) total += c.weight;
        if (total == 0) {  // nothing asked for: plain arithmetic
            header_ = "block " + std::to_string(blocks_) + ": arithmetic";
            emit(harmless());
            return;
        }
        int roll = below(total);
        for (const Choice& c : kChoices) {
            if (!usable(c.region, c.emit)) continue;
            if (roll < c.weight) {
                (this->*c.emit)();
                return;
            }
            roll -= c.weight;
        }
    }
    bool usable(uint32_t region, void (Generator::*f)()) const {
        if (f == &Generator::single_forms) return total_weight_ > 0 || o_.undecodable_percent > 0;
        if (f == &Generator::skip_block && skip_weight() == 0) return false;
        return region == 0 || on(region);
    }
    void name_block(const std::string& what) { header("block " + std::to_string(blocks_) + ": " + what); }

    int pick_form() {
        int roll = below(total_weight_);
        for (int i = 0; i < kFormCount; ++i) {
            if (roll < o_.weights[i]) return i;
            roll -= o_.weights[i];
        }
        return 0;
    }

    void single_forms() {
        name_block("forms drawn by weight");
        for (int n = 1 + below(4); n > 0; --n) {
            if (chance(o_.undecodable_percent) || total_weight_ == 0) {
                emit(kUndecodable[below(kUndecodableCount)], "undecodable: warns and runs as nop");
                continue;
            }
            one_form(pick_form());
        }
    }

    // A pointer address for the regions asked for.
    int data_address() {
        std::vector<int> pool;
        auto add = [&](uint32_t region, std::initializer_list<int> a) {
            if (on(region)) pool.insert(pool.end(), a);
        };
        add(kRam, {0x0040, 0x0041, 0x0060, 0x00BF, 0x0100, 0x013F, 0x0140, 0x01FF, 0x0300, 0x07FF});
        add(kPage2, {0x0200, 0x0250, 0x02FF});
        add(kAlias, {0x0800, 0x081F, 0x083F, 0x0840, 0x1234, 0x3FFF});
        if (on(kAlias) && on(kPage2)) pool.push_back(0x0A50);
        add(kIo, {0x0000, 0x0003, 0x0007, 0x0008, 0x0010, 0x0032});
        add(kIndirect, {0x001E, 0x001F, 0x0020});
        add(kSreg, {0x003F});
        add(kWindow, {0x4000, 0x4001, 0x47FF, 0x4800, 0x5FFF, 0xBFFF, 0xFFE1, 0xFFF0, 0xFFFE, 0xFFFF});
        if (pool.empty()) pool = {0x0060, 0x0100};
        return pool[below(static_cast<int>(pool.size()))];
    }

    // One load or store of form f through its pointer, which holds *a;
    // answers false once the pointer's value is no longer known.
    bool access(const Form& f, int& a) {
        const int low = pointer_low(f.pointer);
        int ea = a, q = 0;
        if (f.mode == Mode::predec) ea = (a - 1) & 0xFFFF;
        if (f.mode == Mode::displaced) ea = a + (q = below(32));
        const bool store = f.kind == Kind::store;
        if (store && ea == kCommand) {  // only the lock blocks write the command register: load instead
            const std::string load = std::string("LD") + (f.name + 2);
            return access(kForms[form_index(load)], a);
        }
        // The update forms refuse their own pair (unless the run is meant
        // to end there); the same registers by their aliases pass.
        // Now and then the pointer's own register, which the plain forms
        // take by any number and the update forms by the alias only.
        int d = reg5();
        if (chance(10)) d = (updates_pointer(f) ? low - 16 : (chance(50) ? low : low - 16)) + below(2);
        while (updates_pointer(f) && (d == low || d == low + 1)) d = reg5();
        emit(f.shape == Shape::displaced ? enc_disp(f.base, d, q) : enc_one(f.base, d));
        if (store && (ea == kSpl || ea == kSph)) sp_known_ = false;
        if (f.mode == Mode::postinc) a = (a + 1) & 0xFFFF;
        if (f.mode == Mode::predec) a = ea;
        return store || ((d & 15) != (low & 15) && (d & 15) != ((low + 1) & 15));
    }

    void pointer_access(const Form& f) {
        int a = data_address();
        set_pointer(pointer_low(f.pointer), a);
        access(f, a);
    }

    void pointer_block() {
        static const char* const kNames[3][7] = {
            {"LD_X", "LD_X_postinc", "LD_X_predec", "ST_X", "ST_X_postinc", "ST_X_predec", "LD_X"},
            {"LD_Y_postinc", "LD_Y_predec", "LDD_Y", "ST_Y_postinc", "ST_Y_predec", "STD_Y", "LDD_Y"},
            {"LD_Z_postinc", "LD_Z_predec", "LDD_Z", "ST_Z_postinc", "ST_Z_predec", "STD_Z", "STD_Z"}};
        const int which = below(3);
        int a = data_address();
        name_block(std::string("loads and stores through ") + "XYZ"[which] + string_printf(" from 0x%04x", a));
        set_pointer(26 + 2 * which, a);
        for (int n = 1 + below(3); n > 0; --n)
            if (!access(F(kNames[which][below(7)]), a)) break;
        if (on(kRam) && chance(30))
            emit(enc_direct(F(chance(50) ? "LDS" : "STS").base, upper(), 0x40 + below(0x80)));
    }

    void one_form(int i) {
        const Form& f = kForms[i];
        switch (f.kind) {
        case Kind::alu:
        case Kind::compare:
        case Kind::nop:
        case Kind::io_in:
        case Kind::io_bit: emit(random_word(f)); break;
        case Kind::io_out: {
            int a = below(64);
            while (a == kCommand) a = below(64);
            emit(enc_in_out(f.base, reg5(), a));
            if (a == kSpl || a == kSph) sp_known_ = false;
            break;
        }
        case Kind::load:
        case Kind::store:
            if (f.mode == Mode::direct)
                emit(random_word(f));
            else
                pointer_access(f);
            break;
        case Kind::push:
        case Kind::pop:
            sane_stack();
            emit(enc_one(f.base, reg5()));
            sp_ += f.kind == Kind::push ? -1 : 1;
            break;
        case Kind::skip:
            emit(random_skip(f));
            emit(harmless());
            break;
        case Kind::branch: forward_branch(f); break;
        case Kind::jump: jump(f); break;
        case Kind::call: call(f); break;
        case Kind::ret: ret(f); break;
        case Kind::sleep: emit(f.base, "an early end"); break;
        }
    }

    uint16_t random_skip(const Form& f) {
        switch (f.shape) {
        case Shape::two_regs: return enc_two(f.base, reg5(), chance(40) ? reg5() : reg5());
        case Shape::reg_bit: return enc_reg_bit(f.base, reg5(), below(8));
        default: return enc_io_bit(f.base, pick({0x03, 0x07, 0x08, 0x1E, 0x1F, 0x00, 0x11}), below(8));
        }
    }
    int pick(std::initializer_list<int> pool) { return pool.begin()[below(static_cast<int>(pool.size()))]; }

    // A skip followed by a word of form i, set up so that the run goes on
    // the same way whether the word runs or not.
    void skip_over(int i, uint16_t skip) {
        const Form& f = kForms[i];
        switch (f.kind) {
        case Kind::load:
        case Kind::store:
            if (f.mode == Mode::direct) {
                emit(skip);
                emit(random_word(f));
            } else {
                int a = data_address();
                set_pointer(pointer_low(f.pointer), a);
                emit(skip);
                access(f, a);
            }
            return;
        case Kind::push:
        case Kind::pop:
            sane_stack();
            emit(skip);
            emit(enc_one(f.base, reg5()));
            sp_known_ = false;  // one SP or the other, by the data
            return;
        case Kind::branch:
        case Kind::jump:
            if (f.base == F("IJMP").base) {
                const int target = pos() + 3 + 1;
                set_pointer(Z, target);
                emit(skip);
                emit(f.base, string_printf("to %04x", target));
                emit(harmless());
            } else {
                const int k = below(3);
                emit(skip);
                emit(f.shape == Shape::branch ? enc_branch(f.base, below(8), k) : enc_rel(f.base, k));
                for (int n = 0; n < k; ++n) emit(harmless());
            }
            return;
        case Kind::call: {
            sane_stack();
            if (f.base == F("ICALL").base) set_pointer(Z, pos() + 5);
            emit(skip);
            emit(f.base == F("ICALL").base ? f.base : enc_rel(f.base, 1), "to the ret");
            emit(enc_rel(F("RJMP").base, 1));
            emit(F("RET").base);
            return;
        }
        case Kind::ret: {
            sane_stack();
            const int target = pos() + 6;
            ldi(16, target & 0xFF);
            emit(enc_one(F("PUSH").base, 16));
            ldi(16, target >> 8);
            emit(enc_one(F("PUSH").base, 16), string_printf("a return address, %04x", target));
            emit(skip);
            emit(f.base);
            sp_known_ = false;
            return;
        }
        case Kind::skip:
            emit(skip);
            emit(random_skip(f));
            emit(harmless());
            return;
        case Kind::io_out: {
            int a = below(64);
            while (a == kCommand) a = below(64);
            emit(skip);
            emit(enc_in_out(f.base, reg5(), a));
            if (a == kSpl || a == kSph) sp_known_ = false;
            return;
        }
        default:
            emit(skip);
            one_form(i);
            return;
        }
    }

    // The skipped form is drawn by the --forms weights, as the single
    // picks are: a form weighted 0 never appears where it may run. Under
    // --undefined not even a weighted SLEEP: one that does not get skipped
    // would end a run meant to end at its undefined combination.
    int skip_weight() const {
        int total = 0;
        for (int i = 0; i < kFormCount; ++i)
            if (!(o_.undefined && kForms[i].kind == Kind::sleep)) total += o_.weights[i];
        return total;
    }
    int pick_skipped_form() {
        int roll = below(skip_weight());
        for (int i = 0; i < kFormCount; ++i) {
            if (o_.undefined && kForms[i].kind == Kind::sleep) continue;
            if (roll < o_.weights[i]) return i;
            roll -= o_.weights[i];
        }
        return 0;
    }

    void skip_block() {
        // SLEEP, weighted 0 by default so that no run ends before the
        // listing's SLEEP, still has the skip over it covered: as often as
        // one form in 70, behind a skip that always skips, so it never runs.
        if (o_.weights[form_index("SLEEP")] == 0 && below(70) == 0) {
            name_block("a skip over SLEEP, which never runs");
            emit(sure_skip());
            emit(F("SLEEP").base, "skipped: the skip always skips");
            return;
        }
        const int i = pick_skipped_form();
        static const char* const kSkips[] = {"SBRC", "SBRS", "SBIC", "SBIS", "CPSE"};
        name_block(std::string("a skip over ") + kForms[i].name);
        skip_over(i, chance(70) ? sure_skip() : random_skip(F(kSkips[below(5)])));
        if (o_.undecodable_percent > 0 && chance(10)) {
            emit(random_skip(F(kSkips[below(5)])));
            emit(kUndecodable[below(kUndecodableCount)], "undecodable: warns only when it runs");
        }
    }

    // A skip set up to skip, so that each form gets passed over often; r24
    // is clear of what skip_over sets up between this and the skip.
    uint16_t sure_skip() {
        const int b = below(8), v = value();
        switch (below(4)) {
        case 0: {
            const int r = reg5();
            return enc_two(F("CPSE").base, r, r);
        }
        case 1:
            ldi(24, v | 1 << b);
            return enc_reg_bit(F("SBRS").base, chance(o_.alias_percent) ? 8 : 24, b);
        case 2:
            ldi(24, v & ~(1 << b));
            return enc_reg_bit(F("SBRC").base, 24, b);
        default: {
            const bool set = chance(50);
            ldi(24, set ? v | 1 << b : v & ~(1 << b));
            out(0x07, 24);
            return enc_io_bit(F(set ? "SBIS" : "SBIC").base, 0x07, b);
        }
        }
    }

    void forward_branch(const Form& f) {
        const int k = below(5);
        emit(enc_branch(f.base, below(8), k));
        for (int n = 0; n < k; ++n) emit(harmless());
    }

    void branch_block() {
        if (chance(25)) {
            // A: rjmp C; B: rjmp D; a few words never run; C: rjmp B; D.
            const int gap = below(30);
            name_block(string_printf("a jump %d words back", gap + 2));
            emit(enc_rel(F("RJMP").base, gap + 1), "to the jump back");
            emit(enc_rel(F("RJMP").base, gap + 1), "on past it");
            for (int n = 0; n < gap; ++n) emit(harmless(), "never runs");
            emit(enc_rel(F("RJMP").base, -(gap + 2)), "back");
            return;
        }
        name_block("a forward branch");
        if (chance(50)) emit(harmless());
        forward_branch(F(chance(50) ? "BRBS" : "BRBC"));
    }

    void jump(const Form& f) {
        const int k = below(4);
        if (f.shape == Shape::relative) {
            emit(enc_rel(f.base, k));
        } else {
            const int target = pos() + 3 + k;
            set_pointer(Z, target);
            emit(f.base, string_printf("to %04x", target));
        }
        for (int n = 0; n < k; ++n) emit(harmless(), "jumped over");
    }

    // rcall/icall to a subroutine right behind a jump over it; now and then
    // an rcall back to one placed just before, behind a jump of its own.
    void call(const Form& f) {
        sane_stack();
        if (f.shape == Shape::relative && chance(25)) {
            const int body = below(4);
            emit(enc_rel(F("RJMP").base, body + 1), "over the subroutine");
            const int sub = pos();
            for (int n = 0; n < body; ++n) emit(harmless());
            emit(F("RET").base);
            for (int w = sub; w < pos(); ++w) runs_again_[w] = true;
            subs_.push_back({sub, body + 1});
            emit(enc_rel(f.base, sub - (pos() + 1)), "back to the subroutine");
            p_.bound += mult_ * static_cast<uint64_t>(body + 1);
            return;
        }
        const int body = below(4);
        const bool pair = chance(30);
        const int sub = pos() + (f.shape == Shape::relative ? 2 : 4);
        if (f.shape != Shape::relative) set_pointer(Z, sub);
        // quorvik-dis names a relative target itself.
        emit(f.shape == Shape::relative ? enc_rel(f.base, 1) : f.base,
             f.shape == Shape::relative ? "" : string_printf("to %04x", sub));
        emit(enc_rel(F("RJMP").base, body + (pair ? 2 : 0) + 1), "over the subroutine");
        for (int n = 0; n < body; ++n) emit(harmless());
        if (pair) {
            emit(enc_one(F("PUSH").base, reg5()));
            emit(enc_one(F("POP").base, reg5()));
        }
        emit(F(chance(80) ? "RET" : "RETI").base);
    }

    void call_block() {
        // Half the time, once there are some, a subroutine of a far block
        // further up: an RCALL back across as many words as lie between.
        if (!subs_.empty() && chance(50)) {
            const Subroutine s = subs_[below(static_cast<int>(subs_.size()))];
            name_block(string_printf("a call back to the subroutine at %04x", s.address));
            sane_stack();
            const int k = s.address - (pos() + 1);
            if (k >= -2048) {
                emit(enc_rel(F("RCALL").base, k), string_printf("back %d words", -k));
                p_.bound += mult_ * static_cast<uint64_t>(s.words);
                return;
            }
        }
        name_block("a call and its return");
        call(F(chance(50) ? "RCALL" : "ICALL"));
    }

    // ---- far transfers ------------------------------------------------
    // Relative flow wraps at 4096 words; no far block may reach past it.
    static constexpr int kCodeLimit = 4000;

    // A conditional branch across 32-64 words, forward over words that may
    // run or not, or backward: a jump forward to the branch, whose target
    // jumps on past it, so that taken or not the run goes on below.
    void far_branch_block() {
        const Form& f = F(chance(50) ? "BRBS" : "BRBC");
        const int s = below(8);
        if (chance(50)) {
            const int k = chance(30) ? 56 + below(8) : 32 + below(24);  // 63 is the limit
            name_block(string_printf("a branch %d words forward", k));
            emit(enc_branch(f.base, s, k));
            for (int n = 0; n < k; ++n) emit(harmless());
            return;
        }
        const int back = chance(30) ? 57 + below(8) : 33 + below(24);  // k = -back; -64 is the limit
        name_block(string_printf("a branch %d words back", back));
        // A: rjmp C; B: rjmp D; back - 2 words never run; C: branch to B; D.
        const int a = pos();
        const int c = a + back;
        emit(enc_rel(F("RJMP").base, c - (a + 1)), "to the branch");
        emit(enc_rel(F("RJMP").base, c + 1 - (a + 2)), "the branch's target: on past it");
        for (int n = 0; n < back - 2; ++n) emit(harmless(), "never runs");
        emit(enc_branch(f.base, s, -back), "back, taken or not");
    }

    // A run of subroutines that later calls reach from far below, and the
    // transfers across it: an RCALL forward into it, an RJMP forward past
    // it to an RJMP back to the word after the first jump, and from there
    // an RJMP forward past it again.
    void far_call_block() {
        // Half its weight goes to the far branch: a block this long, drawn
        // as often as the shortest, would double a short program.
        if (chance(50) || pos() + 600 > kCodeLimit) {
            far_branch_block();
            return;
        }
        // Mostly a few hundred words; now and then near the limit of the
        // relative forms, as far as the image allows.
        int size = chance(15) ? 1790 + below(250) : 256 + below(300);
        size = std::min(size, kCodeLimit - pos() - 8);
        sane_stack();
        name_block(string_printf("subroutines across %d words, jumped and called over", size));
        const int a = pos();
        const int lib = a + 3, c = lib + size;
        // The subroutines, laid out first so that the call knows them.
        std::vector<Subroutine> placed;
        for (int at = lib; at + 2 <= c;) {
            const int words = std::min(2 + below(6), c - at);
            placed.push_back({at, words});
            at += words;
        }
        const Subroutine& callee = placed[chance(50) ? placed.size() - 1 : below(static_cast<int>(placed.size()))];
        emit(enc_rel(F("RCALL").base, callee.address - (a + 1)), string_printf("forward %d words", callee.address - (a + 1)));
        emit(enc_rel(F("RJMP").base, c - (a + 2)), "past the subroutines");
        emit(enc_rel(F("RJMP").base, c + 1 - (a + 3)), "from the jump back: past them again");
        p_.bound += mult_ * static_cast<uint64_t>(callee.words);
        int filled = lib;
        for (const Subroutine& s : placed) {
            for (int n = 0; n < s.words - 1; ++n) emit(harmless(), n ? "" : "a subroutine");
            emit(F("RET").base);
            for (int w = s.address; w < s.address + s.words; ++w) runs_again_[w] = true;
            filled += s.words;
        }
        while (filled++ < c) emit(harmless(), "never runs");
        emit(enc_rel(F("RJMP").base, (a + 2) - (c + 1)), "back to the word after the first jump");
        for (const Subroutine& s : placed) subs_.push_back(s);
        // And one call back across it, most often to its first subroutine.
        const Subroutine& back = placed[chance(60) ? 0 : below(static_cast<int>(placed.size()))];
        emit(enc_rel(F("RCALL").base, back.address - (pos() + 1)), string_printf("back %d words", pos() + 1 - back.address));
        p_.bound += mult_ * static_cast<uint64_t>(back.words);
    }

    void ret(const Form& f) {
        sane_stack();
        const int target = pos() + 5 + below(3);
        ldi(16, target & 0xFF);
        emit(enc_one(F("PUSH").base, 16));
        ldi(16, target >> 8);
        emit(enc_one(F("PUSH").base, 16), string_printf("return address %04x", target));
        emit(f.base);
        while (pos() < target) emit(harmless(), "returned over");
    }

    void loop_block() {
        const int counter = 16 + below(10);  // never a pointer register
        const int n = 1 + below(4);
        const int body = 1 + below(4);
        name_block(string_printf("a loop of %d pass%s", n, n == 1 ? "" : "es"));
        ldi(counter, n, "the loop counter");
        mult_ = static_cast<uint64_t>(n);
        for (int i = 0; i < body; ++i) emit(harmless(counter));
        emit(enc_one(F("DEC").base, counter));
        emit(enc_branch(F("BRBC").base, 1, -(body + 2)), "back while not zero");
        mult_ = 1;
    }

    void corner_block() {
        static const char* const kTwo[] = {"ADD", "ADC", "SUB", "SBC", "CP", "CPC", "AND", "OR", "EOR", "CPSE"};
        static const char* const kOne[] = {"NEG", "COM", "INC", "DEC", "ASR", "LSR", "ROR"};
        static const char* const kImm[] = {"CPI", "SBCI", "SUBI", "ORI", "ANDI"};
        const int* pair = kCornerPairs[below(sizeof kCornerPairs / sizeof kCornerPairs[0])];
        const bool swap = chance(50);
        const int a = 16 + below(8), b = 24 + below(6);  // b stays clear of Z
        name_block(string_printf("arithmetic on 0x%02x and 0x%02x", pair[swap], pair[!swap]));
        ldi(a, pair[swap]);
        ldi(b, pair[!swap]);
        if (chance(40)) emit(enc_sreg(F(chance(50) ? "BSET" : "BCLR").base, chance(70) ? 0 : 1));  // C or Z in
        const int da = chance(o_.alias_percent) ? a - 16 : a;
        const int db = chance(o_.alias_percent) ? b - 16 : b;
        switch (below(3)) {
        case 0: {
            const char* name = kTwo[below(10)];
            if (std::string(name) == "CPSE") {
                emit(enc_two(F(name).base, da, db));
                emit(harmless());
            } else {
                emit(enc_two(F(name).base, da, db));
            }
            break;
        }
        case 1: emit(enc_one(F(kOne[below(7)]).base, da)); break;
        default: emit(enc_const(F(kImm[below(5)]).base, a, pair[!swap])); break;
        }
        // The edges leave the rare flags (V, H, a carry out) set often: a
        // branch on one of them then goes both ways.
        if (on(kBranches) && chance(30)) forward_branch(F(chance(50) ? "BRBS" : "BRBC"));
    }

    void lock_block() {
        const int v = pick(kCommands);
        name_block(string_printf("command 0x%02x, then the status byte", v));
        switch (below(3)) {
        case 0: command(v); break;
        case 1:
            set_pointer(X, kCommand);
            ldi(17, v);
            emit(enc_one(F("ST_X").base, 17), "the command register through the data space");
            break;
        default: {
            const int q = below(20);
            set_pointer(Y, kCommand - q);
            ldi(17, v);
            emit(enc_disp(F("STD_Y").base, 17, q), "the command register through the data space");
            break;
        }
        }
        switch (below(3)) {
        case 0: in(reg5(), kStatus); break;
        case 1:
            set_pointer(Z, kStatus);
            emit(enc_disp(F("LDD_Z").base, reg5(), 0));
            break;
        default: in(reg5(), kCommand); break;
        }
        if (chance(20)) out(kStatus, reg5(), "the status byte ignores writes");
        if (unlocks_pm(v)) command(pick(kLocking), "program memory locked again");
    }

    void page2_block() {
        const bool unlock = chance(50);
        const int v = unlock ? 0x2D : pick(kLocking);
        int a = 0x0200 + below(256);
        if (on(kAlias) && chance(30)) a += 0x0800;
        name_block(string_printf("page 2 %s, a store to 0x%04x", unlock ? "unlocked" : "locked", a));
        command(v);
        const int low = chance(50) ? X : Z;
        set_pointer(low, a);
        ldi(18, value());
        emit(enc_one(F(low == X ? "ST_X" : "STD_Z").base, 18), unlock ? "lands" : "dropped by the lock");
        emit(enc_one(F(low == X ? "LD_X" : "LDD_Z").base, reg5()));
    }

    // Unlock, write one word through the window, lock again: most often a
    // word a little further down that runs afterwards.
    void pm_write_block() {
        name_block("a program-memory write");
        const int v = chance(70) ? 0x1D : pick({0x5D, 0x9D, 0xDD});
        if (chance(75)) {
            command(v, "program memory unlocked");
        } else {
            set_pointer(X, kCommand);
            ldi(17, v);
            emit(enc_one(F("ST_X").base, 17), "program memory unlocked through the data space");
        }
        const int zl = emit(0), zh = emit(0);  // Z, set once the target is known
        uint16_t w;
        do w = harmless();
        while (w == 0x0000);
        const int kind = below(10);
        if (kind == 7) {  // the odd byte alone: the word gets the latch as its low byte
            do w = harmless();
            while (!byte_decides(w));
            ldi(18, w >> 8);
            emit(enc_disp(F("STD_Z").base, 18, 1), "the odd byte alone: the latch gives the low byte");
        } else {  // the low byte to the latch, the high byte writes the word
            ldi(18, w & 0xFF);
            emit(enc_one(F("ST_Z_postinc").base, 18), "low byte to the write latch");
            ldi(18, w >> 8);
            emit(enc_one(F("ST_Z_postinc").base, 18), "high byte: the word is written");
        }
        // Words before the store have run (or were passed over) and, but
        // for the far blocks' subroutines, will not run again; the store
        // and the lock after it have not run yet.
        const int written_by = pos() - 1;
        command(pick(kLocking), "program memory locked again");
        int target;
        if (kind < 8) {
            for (int n = below(3); n > 0; --n) emit(harmless());
            target = emit(0x0000);  // the placeholder
            p_.notes[target] = kind < 7 ? string_printf("rewritten to %04x before it runs (%s)", w,
                                                        disassemble(w, static_cast<uint16_t>(target)).text.c_str())
                                        : string_printf("rewritten to %02x.. before it runs", w >> 8);
        } else {
            do target = below(written_by);  // a word that has run and will not again
            while (runs_again_[target]);
        }
        const int address = 0x4000 + 2 * target;
        p_.words[zl] = enc_const(F("LDI").base, Z, address & 0xFF);
        p_.words[zh] = enc_const(F("LDI").base, Z + 1, address >> 8);
        p_.notes[zh] = string_printf("Z = 0x%04x, word %04x", address, target);
    }

    // Forms whose high byte alone fixes a harmless form, whatever the low
    // byte: the operands of their word all lie in the low byte or in bits
    // the high byte keeps.
    static bool byte_decides(uint16_t w) {
        const int i = form_of(w);
        if (i < 0) return false;
        const Form& f = kForms[i];
        return (f.shape == Shape::two_regs || f.shape == Shape::reg_const) && f.kind != Kind::skip;
    }

    void stack_wrap_block() {
        int sp = pick(kOddStack);
        name_block(string_printf("pushes and pops from SP 0x%04x", sp));
        set_sp(sp);
        for (int n = 1 + below(4); n > 0; --n) {
            const int pushed_to = ((sp - 1) & 0xFFFF) + 1;
            const bool push = chance(50) && pushed_to != kCommand && pushed_to != kSpl && pushed_to != kSph;
            emit(enc_one(F(push ? "PUSH" : "POP").base, reg5()));
            sp = (sp + (push ? -1 : 1)) & 0xFFFF;
        }
        sp_known_ = true;
        sp_ = sp;
        sane_stack();
    }

    void io_block() {
        std::vector<int> regs;
        if (on(kIo)) regs.insert(regs.end(), {0x03, 0x07, 0x08, 0x00, 0x10, 0x2A, 0x32});
        if (on(kSp)) regs.insert(regs.end(), {kSpl, kSph});
        if (on(kSreg)) regs.push_back(kSregIo);
        if (on(kLocks)) regs.insert(regs.end(), {kStatus, kCommand});
        const int a = regs[below(static_cast<int>(regs.size()))];
        name_block(string_printf("I/O 0x%02x", a));
        if (a == kSpl || a == kSph) {
            in(reg5(), a);
            set_sp(pick(kSaneStack));
            in(reg5(), a);
            return;
        }
        if (a == kCommand) {
            in(reg5(), a);
            return;
        }
        const int r = upper();
        switch (below(4)) {
        case 0:
            ldi(r, value());
            out(a, r);
            in(reg5(), a);
            break;
        case 1:  // through the data space
            set_pointer(X, a);
            ldi(r, value());
            emit(enc_one(F("ST_X").base, r));
            emit(enc_one(F("LD_X").base, reg5()));
            break;
        case 2:
            if (a < 0x20) {
                // A known value first, so the bit changed (and, under
                // -exbi, the T it leaves) is 0 or 1 about as often.
                ldi(r, value());
                out(a, r);
                emit(enc_io_bit(F(chance(50) ? "SBI" : "CBI").base, a, below(8)));
                emit(enc_io_bit(F(chance(50) ? "SBIS" : "SBIC").base, a, below(8)));
                emit(harmless());
                break;
            }
            [[fallthrough]];
        default:
            in(reg5(), a);
            if (a == kSregIo) forward_branch(F(chance(50) ? "BRBS" : "BRBC"));
            break;
        }
    }

    void indirect_block() {
        const int address = chance(40) ? below(0x40) : chance(50) ? 0x200 + below(256) : below(0x10000);
        name_block(string_printf("the indirect port at 0x%04x", address & 0x7FF));
        if (chance(70)) {
            ldi(16, address >> 8);
            out(0x1E, 16);
            ldi(16, address & 0xFF);
            out(0x20, 16);
        } else {  // the address bytes through the data space
            set_pointer(Y, 0x001E);
            ldi(16, address >> 8);
            emit(enc_disp(F("STD_Y").base, 16, 0));
            ldi(16, address & 0xFF);
            emit(enc_disp(F("STD_Y").base, 16, 2));
        }
        switch (below(6)) {
        case 0:
            ldi(17, value());
            out(0x1F, 17);
            break;
        case 1: in(reg5(), 0x1F); break;
        case 2: emit(enc_io_bit(F(chance(50) ? "SBI" : "CBI").base, 0x1F, below(8))); break;
        case 3:
            emit(enc_io_bit(F(chance(50) ? "SBIC" : "SBIS").base, 0x1F, below(8)));
            emit(harmless());
            break;
        case 4:
            set_pointer(Z, 0x001F);
            emit(enc_disp(F("STD_Z").base, reg5(), 0));
            break;
        default:
            set_pointer(X, 0x001F);
            emit(enc_one(F("LD_X").base, reg5()));
            break;
        }
    }

    void window_block() {
        const int low = chance(50) ? Z : Y;
        int a = chance(40) ? 0x4000 + 2 * below(pos() + 1) : pick({0x4000, 0x47FF, 0x4800, 0x7FFF, 0xC000, 0xFFE5, 0xFFFF});
        name_block(string_printf("reads through the window from 0x%04x", a));
        set_pointer(low, a);
        const char* const kY[] = {"LDD_Y", "LD_Y_postinc", "LD_Y_predec"};
        const char* const kZ[] = {"LDD_Z", "LD_Z_postinc", "LD_Z_predec"};
        for (int n = 1 + below(3); n > 0; --n)
            if (!access(F((low == Y ? kY : kZ)[below(3)]), a)) break;
    }

    void undefined_end() {
        static const char* const kUpdates[] = {"LD_X_postinc", "LD_X_predec", "LD_Y_postinc", "LD_Y_predec",
                                               "LD_Z_postinc", "LD_Z_predec", "ST_X_postinc", "ST_X_predec",
                                               "ST_Y_postinc", "ST_Y_predec", "ST_Z_postinc", "ST_Z_predec"};
        // By the seed, so that twelve seeds in a row end at all twelve.
        const Form& f = F(kUpdates[o_.seed % 12]);
        header("an undefined pointer combination: the run ends here with an error");
        emit(enc_one(f.base, pointer_low(f.pointer) + below(2)), "undefined: ends the run");
    }
};

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = s.find(',', start);
        parts.push_back(s.substr(start, comma - start));
        if (comma == std::string::npos) return parts;
        start = comma + 1;
    }
}

struct KindName {
    const char* name;
    Kind kind;
};
// No group is spelt as a form (a test holds them apart): the listing
// names forms one by one, and "nop" read back as the group would bring
// WDR in again. The groups of one form (PUSH, POP, IN, OUT, SLEEP) are
// that form's own name.
const KindName kKindNames[] = {{"alu", Kind::alu},     {"compare", Kind::compare}, {"load", Kind::load},
                               {"store", Kind::store}, {"iobit", Kind::io_bit},    {"skip", Kind::skip},
                               {"branch", Kind::branch}, {"jump", Kind::jump},    {"call", Kind::call},
                               {"rets", Kind::ret},    {"nops", Kind::nop}};

}  // namespace

std::vector<std::string> group_names() {
    std::vector<std::string> names;
    for (const KindName& k : kKindNames) names.push_back(k.name);
    return names;
}

Program generate(const Options& o) { return Generator(o).run(); }

std::string parse_forms(const std::string& list, std::array<int, kFormCount>& weights) {
    const std::vector<std::string> items = split(list);
    if (items.empty() || items[0].empty()) return "empty form list";
    const std::string first = lower(items[0]);
    if (first[0] == '-')
        weights = default_weights();
    else
        weights.fill(0);
    for (const std::string& raw : items) {
        std::string item = lower(raw);
        bool remove = false;
        if (!item.empty() && item[0] == '-') {
            remove = true;
            item.erase(0, 1);
        }
        if (item == "all" || item == "default" || item == "none") {
            if (remove || item == "none") weights.fill(0);
            else weights = default_weights();
            continue;
        }
        int w = 1;
        if (const size_t eq = item.find('='); eq != std::string::npos) {
            const std::string n = item.substr(eq + 1);
            if (remove || n.empty() || n.size() > 4 || n.find_first_not_of("0123456789") != std::string::npos)
                return "bad weight in '" + raw + "' (0..9999)";
            w = std::stoi(n);
            item.erase(eq);
        }
        if (remove) w = 0;
        bool found = false;
        if (const int i = form_index(item); i >= 0) {
            weights[i] = w;
            found = true;
        }
        for (const KindName& k : kKindNames)
            if (!found && item == k.name) {
                for (int i = 0; i < kFormCount; ++i)
                    if (kForms[i].kind == k.kind) weights[i] = w;
                found = true;
            }
        if (!found) return "unknown form or group '" + raw + "' (see --list-forms)";
    }
    return "";
}

std::string parse_regions(const std::string& list, uint32_t& regions) {
    const std::vector<std::string> items = split(list);
    if (items.empty() || items[0].empty()) return "empty region list";
    regions = lower(items[0])[0] == '-' ? static_cast<uint32_t>(kAllRegions) : 0u;
    for (const std::string& raw : items) {
        std::string item = lower(raw);
        const bool remove = !item.empty() && item[0] == '-';
        if (remove) item.erase(0, 1);
        uint32_t bits = 0;
        if (item == "all") bits = kAllRegions;
        else if (item == "none") bits = 0, regions = 0;
        for (int i = 0; i < kRegionCount; ++i)
            if (item == kRegionNames[i].name) bits = kRegionNames[i].bit;
        if (bits == 0 && item != "none") return "unknown region '" + raw + "' (see --help)";
        regions = remove ? regions & ~bits : regions | bits;
    }
    return "";
}

std::string options_text(const Options& o) {
    std::string s = "--seed " + std::to_string(o.seed) + " --length " + std::to_string(o.length) + " --aliases " +
                    std::to_string(o.alias_percent) + " --corners " + std::to_string(o.corner_percent);
    s += " --regions ";
    if (o.regions == kAllRegions) {
        s += "all";
    } else if (o.regions == 0) {
        s += "none";
    } else {
        bool first = true;
        for (int i = 0; i < kRegionCount; ++i)
            if (o.regions & kRegionNames[i].bit) {
                if (!first) s += ',';
                s += kRegionNames[i].name;
                first = false;
            }
    }
    s += " --forms ";
    if (o.weights == default_weights()) {
        s += "default";
    } else {
        std::string list;
        for (int i = 0; i < kFormCount; ++i)
            if (o.weights[i] > 0) {
                if (!list.empty()) list += ',';
                list += lower(kForms[i].name);
                if (o.weights[i] != 1) {
                    list += '=';
                    list += std::to_string(o.weights[i]);
                }
            }
        s += list.empty() ? "none" : list;
    }
    if (o.undefined) s += " --undefined";
    if (o.undecodable_percent) {
        s += " --undecodable ";
        s += std::to_string(o.undecodable_percent);
    }
    if (o.pad_to) {
        s += " --pad ";
        s += std::to_string(o.pad_to);
    }
    return s;
}

std::string listing_text(const Options& o, const Program& p) {
    std::string t;
    t += "; quorvik-gen " + options_text(o) + "\n";
    t += string_printf("; %d words of code, SLEEP at %04x", p.code_words, p.sleep_at);
    if (p.words.size() > static_cast<size_t>(p.code_words))
        t += string_printf(", then %zu words of data", p.words.size() - p.code_words);
    t += "\n";
    if (o.undefined)
        t += string_printf("; bound: the run ends at the undefined combination at %04x within %llu instructions, "
                           "with status 1\n",
                           p.sleep_at - 1, static_cast<unsigned long long>(p.bound));
    else
        t += string_printf("; bound: a run reaches SLEEP within %llu instructions (quorvik -l %llu), with any of -d -1 "
                           "-exbi\n",
                           static_cast<unsigned long long>(p.bound), static_cast<unsigned long long>(p.bound));
    if (o.undecodable_percent)
        t += "; undecodable words: quorvik warns on standard error each time one runs\n";
    for (size_t i = 0; i < p.words.size(); ++i) {
        if (!p.headers[i].empty()) t += "; " + p.headers[i] + "\n";
        std::string line = listing_line(static_cast<uint16_t>(i), p.words[i]);
        if (!p.notes[i].empty()) {
            if (line.find(';') == std::string::npos) {
                line.resize(std::max<size_t>(line.size() + 1, 36), ' ');
                line += "; ";
            } else {
                line += "; ";
            }
            line += p.notes[i];
        }
        t += line + "\n";
    }
    return t;
}

std::string image_text(const std::vector<uint16_t>& words) {
    std::string text;
    text.reserve(words.size() * 5);
    char line[8];
    for (uint16_t w : words) {
        std::snprintf(line, sizeof line, "%04x\n", w);
        text += line;
    }
    return text;
}

}  // namespace qvgen
