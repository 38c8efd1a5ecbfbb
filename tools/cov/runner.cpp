#include "tools/cov/runner.h"

#include <bitset>
#include <cstring>
#include <fstream>
#include <memory>

#include <sys/stat.h>

#include "quorvik/quorvik.h"
#include "disasm/disasm.h"

namespace qvcov {

using qvgen::Form;
using qvgen::Kind;
using qvgen::kForms;
using qvgen::Mode;

namespace {

constexpr uint8_t kPmLock = 0x80, kPage2Lock = 0x40;

// Watches one run. The state before each instruction is what the one
// before left: registers as its register events (quiet pointer updates
// included) wrote them, SREG and SP from its record, the status byte read
// back from the machine. The effective addresses come from that state and
// the word, worked out here rather than taken from the library, so a wrong
// address in the library shows as a region the program never asked for.
class Observer {
public:
    Observer(qv_machine* m, const RunOptions& o, Counts& c) : m_(m), o_(o), c_(c), md_(model()) {
        window_ = qv_window_size(m);
        take_state(qv_get_sreg(m), qv_get_sp(m));
    }

    static int callback(void* self, const qv_record* r) {
        static_cast<Observer*>(self)->on(*r);
        return 0;
    }
    // "" or the first place where the library's events and the instruction
    // disagree on an address.
    const std::string& disagreement() const { return disagreement_; }

private:
    qv_machine* m_;
    const RunOptions& o_;
    Counts& c_;
    const Model& md_;
    unsigned window_ = 2048;
    uint8_t regs_[16] = {};
    uint8_t sreg_ = 0, status_ = 0;
    uint16_t sp_ = 0;
    std::bitset<8192> written_;
    std::string disagreement_;

    void count(int bin) {
        if (bin != kNoBin) ++c_.bins[bin];
    }
    void take_state(uint8_t sreg, uint16_t sp) {
        for (unsigned k = 0; k < 16; ++k) regs_[k] = qv_get_reg(m_, 16 + k);
        sreg_ = sreg;
        sp_ = sp;
        status_ = qv_get_io(m_, 0x32);
    }
    unsigned pointer(int low) const { return regs_[low & 15] | regs_[(low + 1) & 15] << 8; }

    void read(uint32_t a) { count(md_.read[region_of(a, window_)]); }
    void write(uint32_t a) {
        const int region = region_of(a, window_);
        count(md_.write[region]);
        if (region == 2) count(status_ & kPage2Lock ? md_.write_page2_locked : md_.write_page2_unlocked);
        if (a >= 0x4000) {
            count(status_ & kPmLock ? md_.write_window_locked : md_.write_window_unlocked);
            if (!(status_ & kPmLock) && (a & 1) == 0) count(md_.pm_latch_only);
        }
    }
    // A push of one byte at SP s goes to the new SP + 1, unwrapped.
    static uint32_t push_address(unsigned s) { return ((s - 1) & 0xFFFF) + 1; }
    void push(unsigned s) {
        const uint32_t a = push_address(s);
        write(a);
        if (s == 0) count(md_.wrap_down);
        if (a < 0x40) count(md_.push_io);
        if (a >= 0x4000) count(md_.push_window);
    }
    void pop(unsigned s) {
        read((s + 1) & 0xFFFF);
        if (s == 0xFFFF) count(md_.wrap_up);
    }

    void cross_check(const qv_record& r, const Form& f, uint32_t a) {
        if (disagreement_.empty()) disagreement_ = address_disagreement(r, f, a);
    }

    void data_access(const qv_record& r, const Form& f, const qvgen::Operands& op) {
        switch (f.kind) {
        case Kind::load:
        case Kind::store: {
            uint32_t a = 0;
            const unsigned p = pointer(qvgen::pointer_low(f.pointer));
            switch (f.mode) {
            case Mode::direct: a = static_cast<uint32_t>(op.k); break;
            case Mode::predec: a = (p - 1) & 0xFFFF; break;
            case Mode::displaced: a = p + static_cast<unsigned>(op.k); break;
            default: a = p; break;
            }
            if (f.kind == Kind::load)
                read(a);
            else
                write(a);
            // A store through the indirect port (data address 0x1f) lands at
            // the indirect address, which the event names instead.
            if (a != 0x1F) cross_check(r, f, a);
            break;
        }
        case Kind::push: push(sp_); break;
        case Kind::pop: pop(sp_); break;
        case Kind::call:
            push(sp_);
            push((sp_ - 1) & 0xFFFF);
            break;
        case Kind::ret:
            pop(sp_);
            pop((sp_ + 1) & 0xFFFF);
            break;
        default: break;
        }
    }

    void on(const qv_record& r) {
        const uint16_t w = r.opcode;
        const int i = qvgen::form_of(w);
        if (r.flags & QV_REC_UNDEFINED) {
            if (i >= 0) count(md_.undefined[i]);
            count(md_.end_undefined);
            return;
        }
        ++c_.instructions;
        if (written_[r.pc & 0x1FFF]) count(md_.pm_rewritten_ran);
        if (r.flags & QV_REC_UNKNOWN || i < 0) {
            count(md_.undecodable_ran);
        } else {
            const Form& f = kForms[i];
            const qvgen::Operands op = qvgen::operands_of(f, w);
            count(md_.hit[i]);
            const bool alias = (op.d >= 0 && op.d < 16) || (op.r >= 0 && op.r < 16);
            count(alias ? md_.alias[i] : md_.plain[i]);
            if (f.pointer != qvgen::Pointer::none) {
                const int low = qvgen::pointer_low(f.pointer);
                if ((op.d & 15) == (low & 15) || (op.d & 15) == ((low + 1) & 15)) count(md_.pointer[i]);
            }
            // The bits this instance writes: all the form can change, but one
            // bit for BSET/BCLR and T only under -exbi for CBI/SBI.
            uint8_t written = f.can0 | f.can1;
            if (f.shape == qvgen::Shape::sreg_bit) written = static_cast<uint8_t>(1u << op.s);
            if (f.kind == Kind::io_bit && !o_.exbi) written = 0;
            for (int b = 0; b < 8; ++b)
                if ((written >> b) & 1) count(md_.flag[i][b][(r.sreg >> b) & 1]);
            if (f.kind == Kind::skip) {
                const bool skipped = r.flags & QV_REC_SKIP;
                count(skipped ? md_.taken[i] : md_.not_taken[i]);
                if (skipped) {
                    uint16_t next = 0xFFFF;
                    qv_peek_program(m_, (r.pc + 1u) & 0x0FFF, &next);
                    const int j = qvgen::form_of(next);
                    count(j >= 0 ? md_.skipped[j] : md_.skipped_undecodable);
                }
            }
            if (f.kind == Kind::branch) {
                static const uint16_t kBrbs = kForms[qvgen::form_index("BRBS")].base;
                const int set = f.base == kBrbs;
                const bool taken = ((sreg_ >> op.s) & 1) == set;
                count(taken ? md_.branch_taken[set][op.s] : md_.branch_not_taken[set][op.s]);
                if (taken) count(md_.offset[0][offset_range(op.k, 64)]);
            }
            if (f.shape == qvgen::Shape::relative)
                count(md_.offset[f.kind == Kind::call ? 2 : 1][offset_range(op.k, 2048)]);
            data_access(r, f, op);
        }
        bool command = false;
        for (uint32_t e = 0; e < r.event_count && e < QV_MAX_EVENTS; ++e) {
            const qv_event& ev = r.events[e];
            switch (ev.kind) {
            case QV_EV_IO_READ: count(md_.io_read[io_bin(ev.number)]); break;
            case QV_EV_IO_WRITE:
                count(md_.io_write[io_bin(ev.number)]);
                command |= ev.number == 0x33;
                break;
            case QV_EV_STORE:
                if (ev.flags & QV_EVF_INDIRECT) {
                    if (ev.address >= 0x200 && ev.address < 0x300 && (status_ & kPage2Lock))
                        count(md_.indirect_page2_locked);
                    if (ev.address < 0x40) count(md_.indirect_under_io);
                }
                break;
            case QV_EV_REG: regs_[ev.number & 15] = ev.value; break;
            case QV_EV_PM_WRITE:
                count(md_.pm_word_written);
                written_[ev.address & 0x1FFF] = true;
                break;
            default: break;
            }
        }
        const uint8_t before = status_;
        sreg_ = r.sreg;
        sp_ = r.sp;
        status_ = qv_get_io(m_, 0x32);
        const uint8_t changed = before ^ status_;
        if (changed & kPmLock) count(status_ & kPmLock ? md_.pm_locked : md_.pm_unlocked);
        if (changed & kPage2Lock) count(status_ & kPage2Lock ? md_.page2_locked : md_.page2_unlocked);
        if (command && !(changed & (kPmLock | kPage2Lock))) count(md_.both_locked);
        if (r.flags & QV_REC_SLEEP) count(md_.end_sleep);
    }
};

// The address a load or store of the record went to, by the library's
// events: the load's data address, or the RAM index of a store that
// printed a line (-1 for none).
int64_t event_address(const qv_record& r, bool store) {
    for (uint32_t e = 0; e < r.event_count && e < QV_MAX_EVENTS; ++e) {
        const qv_event& ev = r.events[e];
        if (!store && ev.kind == QV_EV_LOAD) return ev.address;
        if (store && ev.kind == QV_EV_STORE && !(ev.flags & QV_EVF_INDIRECT)) return ev.address;
    }
    return -1;
}

std::string hex_or_none(int64_t v) {
    return v < 0 ? "none" : string_printf("0x%04llx", static_cast<long long>(v));
}

struct MachineDeleter {
    void operator()(qv_machine* m) const { qv_destroy(m); }
};

std::string run(qv_machine* m, const RunOptions& o, Counts& counts) {
    Observer watch(m, o, counts);
    uint64_t done = 0;
    const qv_status s = qv_run(m, o.max_steps, &Observer::callback, &watch, &done);
    if (s == QV_OK) ++counts.bins[model().end_limit];
    if (s != QV_OK && s != QV_SLEEP && s != QV_ERR_UNDEFINED)
        return std::string("run failed: ") + qv_status_name(s) + ": " + qv_error(m);
    if (!watch.disagreement().empty()) return "the library and the instruction disagree at " + watch.disagreement();
    ++counts.runs;
    return "";
}

std::unique_ptr<qv_machine, MachineDeleter> machine(const RunOptions& o, std::string& error) {
    std::unique_ptr<qv_machine, MachineDeleter> m(qv_create());
    if (!m) {
        error = "out of memory";
        return m;
    }
    qv_set_exbi(m.get(), o.exbi);
    qv_set_core_id(m.get(), o.core_id);
    return m;
}

}  // namespace

std::string address_disagreement(const qv_record& r, const qvgen::Form& f, uint32_t address) {
    const bool store = f.kind == Kind::store;
    const bool lands = address >= 0x40 && address < 0x4000;  // a store prints a line only into RAM
    const int64_t want = store ? (lands ? static_cast<int64_t>(address & 0x7FF) : -1) : address;
    const int64_t got = event_address(r, store);
    if (got == want) return "";
    return string_printf("PC %04x, %04x %s: the library's %s address %s, the instruction's %s", r.pc, r.opcode,
                         f.name, store ? "store" : "load", hex_or_none(got).c_str(), hex_or_none(want).c_str());
}

namespace {
// The image loader reads any file as far as it finds hex words, so a
// linked ELF file named by mistake would run as garbage and count as
// coverage. Only a regular file is looked into: a FIFO is read once.
bool is_elf_file(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::ifstream f(path, std::ios::binary);
    char magic[4] = {};
    return f.read(magic, sizeof magic) && std::memcmp(magic, "\x7f" "ELF", 4) == 0;
}
}  // namespace

std::string run_image(const std::string& path, const RunOptions& o, Counts& counts) {
    if (is_elf_file(path)) return path + ": a linked ELF file, not a ROM image: convert it with quorvik-mkrom";
    std::string error;
    auto m = machine(o, error);
    if (!m) return error;
    if (qv_load_image_file(m.get(), path.c_str()) != QV_OK) return path + ": " + qv_error(m.get());
    // An empty file, Intel HEX or a source file load as no word at all and
    // would run program memory's ffff: no program of the user's.
    if (qv_loaded_words(m.get()) == 0) return path + ": no hex word at its start: not a ROM image";
    const std::string e = run(m.get(), o, counts);
    return e.empty() ? e : path + ": " + e;
}

std::string run_words(const uint16_t* words, size_t count, const RunOptions& o, Counts& counts) {
    std::string error;
    auto m = machine(o, error);
    if (!m) return error;
    if (qv_load_words(m.get(), words, count) != QV_OK) return qv_error(m.get());
    return run(m.get(), o, counts);
}

}  // namespace qvcov
