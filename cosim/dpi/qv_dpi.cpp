// The DPI-C shim over quorvik's C API. Every exported name has C linkage:
// Verilator compiles DPI sources as C++, and a commercial simulator links
// them as C, so the names must be the same either way.
//
// Nothing here allocates after qv_dpi_create while the model matches: the
// per-retire call compares into fixed arrays, and a mismatch report is
// built into the handle's own buffer, reserved when it is made. Only a
// failure's text longer than that (a long path) is allocated, never cut.
#include "qv_dpi.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "quorvik/quorvik.h"
#include "tools/dis/source_info.h"

namespace {

struct Instance {
    qv_machine* machine = nullptr;
    bool owned = true;
    bool have_record = false;
    // A borrowed machine is its owner's to load; an owned one steps only
    // after qv_dpi_load, or it would run a program of 0xffff words.
    bool loaded = false;
    // The library's rule, kept by the shim for its own state: a step is
    // under way (the machine's I/O hook or warning handler, a harness's
    // code, is running), so calls that change the handle are refused and
    // qv_dpi_destroy waits for the step's end.
    bool busy = false;
    bool doomed = false;
    int last_status = QV_OK;
    long long warnings = 0;
    int image_words = 0;
    qv_record record{};
    std::string error;
    std::string report;
    char text[4096] = "";
    std::string summary;
    char state_scope[256] = "";  // the design's scope by name, "" for the one registered
    // What the program's ELF file says of its source, once
    // qv_dpi_load_source has read one; a report without it is unchanged.
    std::unique_ptr<SourceInfo> source;
};

constexpr size_t kReportReserve = 16384;  // far more than any mismatch report

// Held across a step; frees the handle at its end if it was destroyed
// meanwhile.
class Stepping {
public:
    explicit Stepping(Instance* in) : in_(in) { in_->busy = true; }
    ~Stepping();
    Stepping(const Stepping&) = delete;
    Stepping& operator=(const Stepping&) = delete;

private:
    Instance* in_;
};

Instance* as_instance(void* handle) { return static_cast<Instance*>(handle); }

// Harnesses register few machines (one per checker), so a fixed table does.
constexpr int kRegistrySize = 16;
constexpr size_t kNameSize = 128;
struct Registered {
    char name[kNameSize];
    qv_machine* machine;
};
Registered registry[kRegistrySize];
std::mutex registry_mutex;

void count_warning(void* user, const char*) { ++static_cast<Instance*>(user)->warnings; }

// Formats into s whole, whatever its length.
void format_into(std::string& s, const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    char small[512];
    const int n = std::vsnprintf(small, sizeof small, format, args);
    if (n < 0) {
        s.clear();
    } else if (size_t(n) < sizeof small) {
        s.assign(small, size_t(n));
    } else {
        s.resize(size_t(n));
        std::vsnprintf(s.data(), size_t(n) + 1, format, again);
    }
    va_end(again);
}

void set_error(Instance* in, const char* format, ...) __attribute__((format(printf, 2, 3)));
void set_error(Instance* in, const char* format, ...) {
    va_list args;
    va_start(args, format);
    format_into(in->error, format, args);
    va_end(args);
}

// The shim's own answer to a call that comes while a step is under way.
bool refuse_busy(Instance* in) {
    if (!in->busy) return false;
    set_error(in, "the model is busy: code called from inside its step may read it, not step, load, set or "
                  "check it");
    return true;
}

// The model's own message for a failed call (it names the file for a
// load), kept in the handle so that it survives later calls on the machine.
int fail_from_machine(Instance* in, int status, const char* what) {
    const char* why = qv_error(in->machine);
    if (why && *why)
        set_error(in, "%s", why);
    else
        set_error(in, "%s: %s", what, qv_status_name(qv_status(status)));
    return status;
}

Instance* wrap(qv_machine* machine, bool owned) {
    Instance* in = new (std::nothrow) Instance;
    if (!in) return nullptr;
    try {
        in->report.reserve(kReportReserve);
        in->error.reserve(256);
    } catch (const std::bad_alloc&) {
        delete in;
        return nullptr;
    }
    in->machine = machine;
    in->owned = owned;
    in->loaded = !owned;
    // A borrowed machine keeps whatever warning handler its owner gave it.
    if (owned) qv_set_warning_handler(machine, count_warning, in);
    return in;
}

// Bits LO..LO+WIDTH-1 of a packed vector as the simulator hands it over:
// 32-bit chunks, bit 0 of the vector in bit 0 of the first chunk.
unsigned bits(const svBitVecVal* vec, int lo, int width) {
    if (!vec) return 0;
    const int word = lo / 32, shift = lo % 32;
    uint64_t v = vec[word] >> shift;
    if (shift + width > 32) v |= uint64_t(vec[word + 1]) << (32 - shift);
    return unsigned(v & ((uint64_t(1) << width) - 1));
}

// One side's register writes and stores, in execution order, after the
// check mask has dropped what is not compared. Only the first count
// entries are ever read, so the arrays are left uninitialised: clearing
// them cost more than the whole model step.
constexpr int kMaxWrites = 8;
struct Writes {
    int reg_count = 0;
    int st_count = 0;
    int reg_filled = 0;  // entries held, at most kMaxWrites and at most the count
    int st_filled = 0;
    int reg_num[kMaxWrites];
    int reg_val[kMaxWrites];
    bool reg_quiet[kMaxWrites];
    int st_addr[kMaxWrites];
    int st_val[kMaxWrites];
};

void add_reg(Writes& w, int number, int value, bool quiet) {
    if (w.reg_filled < kMaxWrites) {
        w.reg_num[w.reg_filled] = number;
        w.reg_val[w.reg_filled] = value;
        w.reg_quiet[w.reg_filled] = quiet;
        ++w.reg_filled;
    }
    ++w.reg_count;
}

void add_store(Writes& w, int address, int value) {
    if (w.st_filled < kMaxWrites) {
        w.st_addr[w.st_filled] = address;
        w.st_val[w.st_filled] = value;
        ++w.st_filled;
    }
    ++w.st_count;
}

Writes model_writes(const qv_record& r, bool with_quiet) {
    Writes w;
    for (uint32_t i = 0; i < r.event_count && i < QV_MAX_EVENTS; ++i) {
        const qv_event& e = r.events[i];
        const bool quiet = (e.flags & QV_EVF_QUIET) != 0;
        if (e.kind == QV_EV_REG && (with_quiet || !quiet)) add_reg(w, e.number, e.value, quiet);
        if (e.kind == QV_EV_STORE) add_store(w, e.address, e.value);
    }
    return w;
}

struct Retired {
    long long order;
    int pc, insn, pc_next, sreg, sp, sleep, undefined;
    Writes writes;
};

// Appends to the report; within its reserve nothing is allocated.
struct Text {
    std::string& out;
    void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        std::string piece;
        va_list args;
        va_start(args, format);
        char small[512];
        va_list again;
        va_copy(again, args);
        const int n = std::vsnprintf(small, sizeof small, format, args);
        if (n > 0 && size_t(n) < sizeof small) {
            out.append(small, size_t(n));
        } else if (n > 0) {
            piece.resize(size_t(n));
            std::vsnprintf(piece.data(), size_t(n) + 1, format, again);
            out += piece;
        }
        va_end(again);
        va_end(args);
    }
};

// A RAM index as the trace writes it, and the data symbol that holds it
// when the program's ELF file names one: "mem[0043] <sum8>".
void add_mem(Text& t, const SourceInfo* source, int index) {
    t.add("mem[%04x]", unsigned(index));
    if (!source) return;
    const std::string name = source->data_name_of(uint32_t(index));
    if (!name.empty()) t.add(" <%s>", name.c_str());
}

void add_reg_list(Text& t, const Writes& w) {
    if (w.reg_count == 0) t.add("none");
    for (int i = 0; i < w.reg_filled; ++i)
        t.add("%sr%d = %02x%s", i ? ", " : "", w.reg_num[i], w.reg_val[i], w.reg_quiet[i] ? " (quiet)" : "");
    if (w.reg_count > w.reg_filled) t.add(" and %d more", w.reg_count - w.reg_filled);
}

void add_store_list(Text& t, const Writes& w, const SourceInfo* source) {
    if (w.st_count == 0) t.add("none");
    for (int i = 0; i < w.st_filled; ++i) {
        t.add("%s", i ? ", " : "");
        add_mem(t, source, w.st_addr[i]);
        t.add(" = %02x", w.st_val[i]);
    }
    if (w.st_count > w.st_filled) t.add(" and %d more", w.st_count - w.st_filled);
}

void add_event(Text& t, const qv_event& e, const SourceInfo* source) {
    t.add("    ");
    switch (e.kind) {
        case QV_EV_REG: t.add("register write r%d = %02x", e.number, e.value); break;
        case QV_EV_STORE:
            t.add("store ");
            add_mem(t, source, int(e.address));
            t.add(" = %02x", e.value);
            break;
        case QV_EV_IO_READ: t.add("I/O read 0x%02x -> %02x", e.number, e.value); break;
        case QV_EV_IO_WRITE: t.add("I/O write 0x%02x <- %02x", e.number, e.value); break;
        case QV_EV_LOAD: t.add("load [%04x] -> %02x", unsigned(e.address), e.value); break;
        case QV_EV_PM_WRITE: t.add("program word %04x <- %02x%02x", unsigned(e.address), e.value, e.number); break;
        default: t.add("event kind %d", e.kind); break;
    }
    t.add("%s%s%s  (PC %04x FLAGS %02x SP %04x)\n", e.flags & QV_EVF_QUIET ? " quiet" : "",
          e.flags & QV_EVF_DROPPED ? " dropped" : "", e.flags & QV_EVF_INDIRECT ? " indirect" : "", e.pc, e.sreg,
          e.sp);
}

void add_model_record(Text& t, const qv_record& r, const SourceInfo* source) {
    t.add("  model record: pc %04x opcode %04x next_pc %04x sreg %02x sp %04x flags",
          r.pc, r.opcode, r.next_pc, r.sreg, r.sp);
    const struct { uint32_t bit; const char* name; } names[] = {
        {QV_REC_SLEEP, "sleep"}, {QV_REC_SKIP, "skip"}, {QV_REC_UNKNOWN, "unknown"},
        {QV_REC_UNDEFINED, "undefined"}, {QV_REC_TRANSFER, "transfer"}};
    bool any = false;
    for (const auto& n : names)
        if (r.flags & n.bit) {
            t.add(" %s", n.name);
            any = true;
        }
    if (!any) t.add(" none");
    t.add(", %u events\n", r.event_count);
    for (uint32_t i = 0; i < r.event_count && i < QV_MAX_EVENTS; ++i) add_event(t, r.events[i], source);
}

const char* diff_name(int diff) {
    switch (diff) {
        case QV_DPI_DIFF_ORDER: return "retire order (ret_order)";
        case QV_DPI_DIFF_PC: return "PC (ret_pc)";
        case QV_DPI_DIFF_OPCODE: return "opcode (ret_insn)";
        case QV_DPI_DIFF_UNDEFINED: return "undefined pointer combination (ret_undefined)";
        case QV_DPI_DIFF_REG_COUNT: return "number of register writes (ret_reg_count)";
        case QV_DPI_DIFF_REG_NUMBER: return "register number (ret_reg_num)";
        case QV_DPI_DIFF_REG_VALUE: return "register value (ret_reg_val)";
        case QV_DPI_DIFF_REG_QUIET: return "quiet pointer update (ret_reg_quiet)";
        case QV_DPI_DIFF_STORE_COUNT: return "number of stores (ret_st_count)";
        case QV_DPI_DIFF_STORE_ADDRESS: return "store address (ret_st_addr)";
        case QV_DPI_DIFF_STORE_VALUE: return "store value (ret_st_val)";
        case QV_DPI_DIFF_SREG: return "SREG after (ret_sreg)";
        case QV_DPI_DIFF_SP: return "SP after (ret_sp)";
        case QV_DPI_DIFF_PC_NEXT: return "next PC (ret_pc_next)";
        case QV_DPI_DIFF_SLEEP: return "sleep (ret_sleep)";
        default: return "?";
    }
}

struct Diff {
    int field = QV_DPI_MATCH;
    int entry = -1;  // which register write or store, for the per-entry fields
};

Diff compare(int check, const Retired& rtl, const qv_record& r, long long steps_before,
             const Writes& model) {
    auto on = [check](int bit) { return (check & bit) != 0; };
    if (on(QV_DPI_CHECK_ORDER) && rtl.order != steps_before) return {QV_DPI_DIFF_ORDER};
    if (on(QV_DPI_CHECK_PC) && rtl.pc != r.pc) return {QV_DPI_DIFF_PC};
    if (on(QV_DPI_CHECK_OPCODE) && rtl.insn != r.opcode) return {QV_DPI_DIFF_OPCODE};
    const int model_undefined = (r.flags & QV_REC_UNDEFINED) != 0;
    if (on(QV_DPI_CHECK_UNDEFINED) && rtl.undefined != model_undefined) return {QV_DPI_DIFF_UNDEFINED};
    // The run ends at an undefined combination; nothing else of it retires.
    if (model_undefined && rtl.undefined) return {};

    const Writes& w = rtl.writes;
    if (on(QV_DPI_CHECK_REGS)) {
        const int n = w.reg_count < model.reg_count ? w.reg_count : model.reg_count;
        for (int i = 0; i < n && i < w.reg_filled && i < model.reg_filled; ++i) {
            if (w.reg_num[i] != model.reg_num[i]) return {QV_DPI_DIFF_REG_NUMBER, i};
            if (w.reg_val[i] != model.reg_val[i]) return {QV_DPI_DIFF_REG_VALUE, i};
            if (on(QV_DPI_CHECK_QUIET) && w.reg_quiet[i] != model.reg_quiet[i])
                return {QV_DPI_DIFF_REG_QUIET, i};
        }
        if (w.reg_count != model.reg_count) return {QV_DPI_DIFF_REG_COUNT};
    }
    if (on(QV_DPI_CHECK_STORES)) {
        const int n = w.st_count < model.st_count ? w.st_count : model.st_count;
        for (int i = 0; i < n && i < w.st_filled && i < model.st_filled; ++i) {
            if (w.st_addr[i] != model.st_addr[i]) return {QV_DPI_DIFF_STORE_ADDRESS, i};
            if (w.st_val[i] != model.st_val[i]) return {QV_DPI_DIFF_STORE_VALUE, i};
        }
        if (w.st_count != model.st_count) return {QV_DPI_DIFF_STORE_COUNT};
    }
    if (on(QV_DPI_CHECK_SREG) && rtl.sreg != r.sreg) return {QV_DPI_DIFF_SREG};
    if (on(QV_DPI_CHECK_SP) && rtl.sp != r.sp) return {QV_DPI_DIFF_SP};
    if (on(QV_DPI_CHECK_PC_NEXT) && rtl.pc_next != r.next_pc) return {QV_DPI_DIFF_PC_NEXT};
    const int model_sleep = (r.flags & QV_REC_SLEEP) != 0;
    if (on(QV_DPI_CHECK_SLEEP) && rtl.sleep != model_sleep) return {QV_DPI_DIFF_SLEEP};
    return {};
}

// The two values of the field that differed, each as its side shows it.
void add_values(Text& t, const Diff& d, const Retired& rtl, const qv_record& r, long long steps_before,
                const Writes& model, const SourceInfo* source) {
    const Writes& w = rtl.writes;
    auto both = [&t](const char* format, auto a, auto b) {
        t.add("  rtl:         ");
        t.add(format, a);
        t.add("\n  model:       ");
        t.add(format, b);
        t.add("\n");
    };
    const int i = d.entry;
    switch (d.field) {
        case QV_DPI_DIFF_ORDER: both("%lld", rtl.order, steps_before); break;
        case QV_DPI_DIFF_PC: both("%04x", rtl.pc, int(r.pc)); break;
        case QV_DPI_DIFF_OPCODE: both("%04x", rtl.insn, int(r.opcode)); break;
        case QV_DPI_DIFF_UNDEFINED: both("%d", rtl.undefined, int((r.flags & QV_REC_UNDEFINED) != 0)); break;
        case QV_DPI_DIFF_REG_NUMBER:
        case QV_DPI_DIFF_REG_VALUE:
        case QV_DPI_DIFF_REG_QUIET:
            t.add("  entry:       register write %d\n", i);
            t.add("  rtl:         r%d = %02x%s\n", w.reg_num[i], w.reg_val[i], w.reg_quiet[i] ? " (quiet)" : "");
            t.add("  model:       r%d = %02x%s\n", model.reg_num[i], model.reg_val[i],
                  model.reg_quiet[i] ? " (quiet)" : "");
            break;
        case QV_DPI_DIFF_REG_COUNT:
            t.add("  rtl:         %d: ", w.reg_count);
            add_reg_list(t, w);
            t.add("\n  model:       %d: ", model.reg_count);
            add_reg_list(t, model);
            t.add("\n");
            break;
        case QV_DPI_DIFF_STORE_ADDRESS:
        case QV_DPI_DIFF_STORE_VALUE:
            t.add("  entry:       store %d\n", i);
            t.add("  rtl:         ");
            add_mem(t, source, w.st_addr[i]);
            t.add(" = %02x\n  model:       ", w.st_val[i]);
            add_mem(t, source, model.st_addr[i]);
            t.add(" = %02x\n", model.st_val[i]);
            break;
        case QV_DPI_DIFF_STORE_COUNT:
            t.add("  rtl:         %d: ", w.st_count);
            add_store_list(t, w, source);
            t.add("\n  model:       %d: ", model.st_count);
            add_store_list(t, model, source);
            t.add("\n");
            break;
        case QV_DPI_DIFF_SREG: both("%02x", rtl.sreg, int(r.sreg)); break;
        case QV_DPI_DIFF_SP: both("%04x", rtl.sp, int(r.sp)); break;
        case QV_DPI_DIFF_PC_NEXT: both("%04x", rtl.pc_next, int(r.next_pc)); break;
        case QV_DPI_DIFF_SLEEP: both("%d", rtl.sleep, int((r.flags & QV_REC_SLEEP) != 0)); break;
        default: break;
    }
}

// The C file and line of the instruction at PC, or why there is none.
void add_source_line(Text& t, const char* label, const SourceInfo& source, uint16_t pc) {
    const std::string line = source.line_of(pc);
    if (!line.empty())
        t.add("%s%s\n", label, line.c_str());
    else if (!source.why_no_lines().empty())
        t.add("%s(none: %s)\n", label, source.why_no_lines().c_str());
    else if (source.has_lines())
        t.add("%s(no line of the program covers PC %04x)\n", label, pc);
    else
        t.add("%s(none: the ELF file has no DWARF line table; build it with -gdwarf-4)\n", label);
}

void build_report(Instance* in, const Diff& d, const Retired& rtl, const Retired& rtl_all, long long steps_before,
                  const Writes& model, const Writes& model_all) {
    const qv_record& r = in->record;
    const SourceInfo* source = in->source.get();
    Text t{in->report};
    char dis[96];
    qv_disassemble(r.opcode, r.pc, dis, sizeof dis);
    t.add("quorvik lockstep: MISMATCH at retired instruction %lld\n", steps_before);
    t.add("  instruction: PC %04x  %04x  %s\n", r.pc, r.opcode, dis);
    if (source) add_source_line(t, "  source:      ", *source, r.pc);
    qv_disassemble(uint16_t(rtl.insn), uint16_t(rtl.pc), dis, sizeof dis);
    t.add("  rtl insn:    PC %04x  %04x  %s\n", rtl.pc, rtl.insn, dis);
    // The core went somewhere else: where that is in the source too.
    if (source && rtl.pc != r.pc) add_source_line(t, "  rtl source:  ", *source, uint16_t(rtl.pc));
    t.add("  field:       %s\n", diff_name(d.field));
    add_values(t, d, rtl, r, steps_before, model, source);
    // Every field of both sides, the port's as it gave them and the
    // model's as its record has them, in one layout.
    t.add("  rtl retired: order %lld pc %04x insn %04x pc_next %04x sreg %02x sp %04x sleep %d undefined %d\n",
          rtl.order, rtl.pc, rtl.insn, rtl.pc_next, rtl.sreg, rtl.sp, rtl.sleep, rtl.undefined);
    t.add("    register writes: ");
    add_reg_list(t, rtl_all.writes);
    t.add("\n    stores: ");
    add_store_list(t, rtl_all.writes, source);
    t.add("\n");
    t.add("  model:       order %lld pc %04x insn %04x pc_next %04x sreg %02x sp %04x sleep %d undefined %d\n",
          steps_before, r.pc, r.opcode, r.next_pc, r.sreg, r.sp, int((r.flags & QV_REC_SLEEP) != 0),
          int((r.flags & QV_REC_UNDEFINED) != 0));
    t.add("    register writes: ");
    add_reg_list(t, model_all);
    t.add("\n    stores: ");
    add_store_list(t, model_all, source);
    t.add("\n");
    add_model_record(t, r, source);
    char lines[2048];
    const size_t n = qv_format_record(&r, 0, lines, sizeof lines);
    t.add("  model trace:%s", n ? "\n" : " (no lines)\n");
    if (n) {
        for (const char* p = lines; *p;) {
            const char* end = std::strchr(p, '\n');
            const int len = end ? int(end - p) : int(std::strlen(p));
            t.add("    %.*s\n", len, p);
            p += len + (end ? 1 : 0);
        }
    }
}

// The common case, every field equal, decided without building either
// side's lists: the port's packed entries are walked in place against the
// model's events. Anything that differs (or is unusual: an undefined
// combination, a count the port cannot carry) answers false and goes the
// slow way, which names the field.
bool fast_match(int check, const qv_record& r, long long steps_before, long long order, int pc, int insn,
                int pc_next, int sreg, int sp, int sleep, int undefined, int reg_count, const svBitVecVal* reg_num,
                const svBitVecVal* reg_val, const svBitVecVal* reg_quiet, int st_count, const svBitVecVal* st_addr,
                const svBitVecVal* st_val) {
    if (undefined || (r.flags & QV_REC_UNDEFINED) || reg_count < 0 || reg_count > 3 || st_count < 0 ||
        st_count > 2)
        return false;
    // The scalar fields side by side in two words each, compared at once
    // under the mask of those the check asks for.
    auto field = [check](int bit, uint64_t bits) { return (check & bit) ? bits : 0; };
    const uint64_t mask_a = field(QV_DPI_CHECK_PC, 0xFFFF) | field(QV_DPI_CHECK_OPCODE, 0xFFFF0000) |
                            field(QV_DPI_CHECK_PC_NEXT, 0xFFFF00000000) | field(QV_DPI_CHECK_SP, 0xFFFF000000000000);
    const uint64_t rtl_a = uint64_t(uint16_t(pc)) | uint64_t(uint16_t(insn)) << 16 | uint64_t(uint16_t(pc_next)) << 32 |
                           uint64_t(uint16_t(sp)) << 48;
    const uint64_t model_a = uint64_t(r.pc) | uint64_t(r.opcode) << 16 | uint64_t(r.next_pc) << 32 | uint64_t(r.sp) << 48;
    const uint32_t mask_b = uint32_t(field(QV_DPI_CHECK_SREG, 0xFF) | field(QV_DPI_CHECK_SLEEP, 0x100));
    const uint32_t rtl_b = uint32_t(uint8_t(sreg)) | uint32_t(sleep != 0) << 8;
    const uint32_t model_b = uint32_t(r.sreg) | uint32_t((r.flags & QV_REC_SLEEP) != 0) << 8;
    if (((rtl_a ^ model_a) & mask_a) | ((rtl_b ^ model_b) & mask_b)) return false;
    if ((check & QV_DPI_CHECK_ORDER) && order != steps_before) return false;
    const bool regs = (check & QV_DPI_CHECK_REGS) != 0, stores = (check & QV_DPI_CHECK_STORES) != 0;
    const bool with_quiet = (check & QV_DPI_CHECK_QUIET) != 0;
    // Three register entries and two stores each fit one 32-bit chunk.
    const uint32_t rn = reg_num ? reg_num[0] : 0, rv = reg_val ? reg_val[0] : 0, rq = reg_quiet ? reg_quiet[0] : 0;
    const uint32_t sa = st_addr ? st_addr[0] : 0, sv = st_val ? st_val[0] : 0;
    int ri = 0, si = 0;
    const uint32_t n = r.event_count < QV_MAX_EVENTS ? r.event_count : QV_MAX_EVENTS;
    for (uint32_t i = 0; i < n; ++i) {
        const qv_event& e = r.events[i];
        if (e.kind == QV_EV_REG && regs) {
            const bool quiet = (e.flags & QV_EVF_QUIET) != 0;
            if (quiet && !with_quiet) continue;
            if (!with_quiet)
                while (ri < reg_count && ((rq >> ri) & 1)) ++ri;
            if (ri >= reg_count || e.number != ((rn >> (5 * ri)) & 31) || e.value != ((rv >> (8 * ri)) & 255) ||
                (with_quiet && quiet != (((rq >> ri) & 1) != 0)))
                return false;
            ++ri;
        } else if (e.kind == QV_EV_STORE && stores) {
            if (si >= st_count || e.address != ((sa >> (11 * si)) & 0x7FF) || e.value != ((sv >> (8 * si)) & 255))
                return false;
            ++si;
        }
    }
    if (regs) {
        if (!with_quiet)
            while (ri < reg_count && ((rq >> ri) & 1)) ++ri;
        if (ri != reg_count) return false;
    }
    return !stores || si == st_count;
}

// ---------------------------------------------------------------- state
// The RTL's side of the end-of-run compare is a function the design
// exports, qv_state_read(space, index), answering the value or -1 for a
// location it does not hold. The shim links without it (and without
// Verilator's scope calls, for a C harness or a unit test): weak
// references, checked before use.
enum Space { kReg = QV_DPI_STATE_REG, kSreg = QV_DPI_STATE_SREG, kSp = QV_DPI_STATE_SP, kPc = QV_DPI_STATE_PC,
             kRam = QV_DPI_STATE_RAM, kIo = QV_DPI_STATE_IO, kProgram = QV_DPI_STATE_PROGRAM };

// The I/O registers the model keeps a value of its own in: the plain
// latches, the indirect address, the status byte with both locks, the
// command register. SPL, SPH and SREG are compared as SP and SREG; 0x1f is
// a RAM byte.
constexpr unsigned kIoLatches[] = {0x03, 0x07, 0x08, 0x1e, 0x20, 0x32, 0x33};

struct Location {
    int space, index;
};

int model_value(qv_machine* m, Location l) {
    uint8_t b = 0;
    uint16_t w = 0;
    switch (l.space) {
        case kReg: return qv_get_reg(m, unsigned(l.index));
        case kSreg: return qv_get_sreg(m);
        case kSp: return qv_get_sp(m);
        case kPc: return qv_get_pc(m);
        case kRam: return qv_peek_ram(m, unsigned(l.index), &b) == QV_OK ? b : -1;
        case kIo: return qv_get_io(m, unsigned(l.index));
        case kProgram: return qv_peek_program(m, unsigned(l.index), &w) == QV_OK ? w : -1;
        default: return -1;
    }
}

void add_location(Text& t, Location l, const SourceInfo* source) {
    switch (l.space) {
        case kReg: t.add("r%d", 16 + l.index); break;
        case kSreg: t.add("SREG"); break;
        case kSp: t.add("SP"); break;
        case kPc: t.add("PC"); break;
        case kRam: {
            t.add("ram[%04x]", l.index);
            const std::string name = source ? source->data_name_of(uint32_t(l.index)) : std::string();
            if (!name.empty()) t.add(" <%s>", name.c_str());
            break;
        }
        case kIo: t.add("io[0x%02x]", l.index); break;
        default: t.add("program[%04x]", l.index); break;
    }
}

void add_value(Text& t, Location l, int v) {
    if (v < 0) t.add("(not given)");
    else if (l.space == kSp || l.space == kPc || l.space == kProgram) t.add("%04x", v);
    else t.add("%02x", v);
}

struct StateSource {
    void* scope = nullptr;  // an svScope
    int count = 0;          // designs that registered one
};
StateSource state_source;
std::mutex state_mutex;

// Calls f(location) for every location of the architectural state, in
// report order.
template <typename F>
void each_location(F&& f) {
    for (int i = 0; i < 16; ++i) f(Location{kReg, i});
    f(Location{kSreg, 0});
    f(Location{kSp, 0});
    f(Location{kPc, 0});
    for (unsigned a : kIoLatches) f(Location{kIo, int(a)});
    for (int i = 0; i < 2048; ++i) f(Location{kRam, i});
    for (int i = 0; i < 8192; ++i) f(Location{kProgram, i});
}

const char* const kSpaceNames[] = {"registers", "SREG", "SP", "PC", "RAM", "I/O latches", "program memory"};

// Something differs: which field came first, and the report. Out of line,
// so that the common case's call stays small.
__attribute__((noinline)) int check_slowly(Instance* in, int check, long long steps_before, long long order, int pc,
                                           int insn, int pc_next, int sreg, int sp, int sleep, int undefined,
                                           int reg_count, const svBitVecVal* reg_num, const svBitVecVal* reg_val,
                                           const svBitVecVal* reg_quiet, int st_count, const svBitVecVal* st_addr,
                                           const svBitVecVal* st_val) {
    Retired rtl;
    rtl.order = order;
    rtl.pc = pc & 0xFFFF;
    rtl.insn = insn & 0xFFFF;
    rtl.pc_next = pc_next & 0xFFFF;
    rtl.sreg = sreg & 0xFF;
    rtl.sp = sp & 0xFFFF;
    rtl.sleep = sleep != 0;
    rtl.undefined = undefined != 0;
    const bool with_quiet = (check & QV_DPI_CHECK_QUIET) != 0;
    // The port carries at most three register writes and two stores.
    for (int i = 0; i < reg_count && i < 3; ++i) {
        const bool quiet = bits(reg_quiet, i, 1) != 0;
        if (with_quiet || !quiet) add_reg(rtl.writes, int(bits(reg_num, 5 * i, 5)), int(bits(reg_val, 8 * i, 8)), quiet);
    }
    for (int i = 0; i < st_count && i < 2; ++i)
        add_store(rtl.writes, int(bits(st_addr, 11 * i, 11)), int(bits(st_val, 8 * i, 8)));
    // A count the port cannot carry is a fault of the core, never a match
    // (a C++ harness calls this directly, without the port's widths).
    if (reg_count > 3) rtl.writes.reg_count += reg_count - 3;
    if (st_count > 2) rtl.writes.st_count = st_count;

    const Writes model = model_writes(in->record, with_quiet);
    const Diff d = compare(check, rtl, in->record, steps_before, model);
    if (d.field != QV_DPI_MATCH) {
        // The report shows both sides whole, quiet updates included,
        // whatever the mask compares.
        Retired all = rtl;
        all.writes = Writes{};
        for (int i = 0; i < reg_count && i < 3; ++i)
            add_reg(all.writes, int(bits(reg_num, 5 * i, 5)), int(bits(reg_val, 8 * i, 8)), bits(reg_quiet, i, 1) != 0);
        for (int i = 0; i < st_count && i < 2; ++i)
            add_store(all.writes, int(bits(st_addr, 11 * i, 11)), int(bits(st_val, 8 * i, 8)));
        if (reg_count > 3) all.writes.reg_count += reg_count - 3;
        if (st_count > 2) all.writes.st_count = st_count;
        build_report(in, d, rtl, all, steps_before, model, model_writes(in->record, true));
    }
    return d.field;
}

}  // namespace

#pragma weak svGetScope
#pragma weak svSetScope
#pragma weak svGetScopeFromName
extern "C" int qv_state_read(int space, int index) __attribute__((weak));

namespace {

// Selects the design's scope for the reads; answers "" or why it cannot.
const char* select_state(const char* scope_name) {
    if (!qv_state_read) return "the design exports no qv_state_read";
    void* scope = nullptr;
    if (scope_name && *scope_name) {
        if (!svGetScopeFromName) return "no DPI scopes in this simulation";
        scope = svGetScopeFromName(scope_name);
        if (!scope) return "no scope of that name (STATE_SCOPE)";
    } else {
        std::lock_guard<std::mutex> lock(state_mutex);
        if (state_source.count == 0) return "no core registered its state (qv_dpi_state_source)";
        if (state_source.count > 1) return "several cores registered their state: name one with STATE_SCOPE";
        scope = state_source.scope;
    }
    if (scope && svSetScope) svSetScope(scope);
    return "";
}

Stepping::~Stepping() {
    in_->busy = false;
    if (in_->doomed) {
        if (in_->owned) qv_destroy(in_->machine);
        delete in_;
    }
}

}  // namespace

extern "C" {

void* qv_dpi_create(void) {
    qv_machine* m = qv_create();
    if (!m) return nullptr;
    Instance* in = wrap(m, true);
    if (!in) qv_destroy(m);
    return in;
}

void qv_dpi_destroy(void* handle) {
    Instance* in = as_instance(handle);
    if (!in) return;
    if (in->busy) {
        in->doomed = true;
        return;
    }
    if (in->owned) qv_destroy(in->machine);
    delete in;
}

int qv_dpi_register(const char* name, qv_machine* machine) {
    if (!name || std::strlen(name) >= kNameSize) return -1;
    std::lock_guard<std::mutex> lock(registry_mutex);
    Registered* free_slot = nullptr;
    for (Registered& r : registry) {
        if (r.machine && std::strcmp(r.name, name) == 0) {
            r.machine = machine;
            return 0;
        }
        if (!r.machine && !free_slot) free_slot = &r;
    }
    if (!machine) return 0;
    if (!free_slot) return -1;
    std::strcpy(free_slot->name, name);
    free_slot->machine = machine;
    return 0;
}

void* qv_dpi_attach(const char* name) {
    if (!name) return nullptr;
    std::lock_guard<std::mutex> lock(registry_mutex);
    for (Registered& r : registry)
        if (r.machine && std::strcmp(r.name, name) == 0) return wrap(r.machine, false);
    return nullptr;
}

int qv_dpi_set_options(void* handle, int core_id, int exbi) {
    Instance* in = as_instance(handle);
    if (!in) return QV_ERR_ARGUMENT;
    if (refuse_busy(in)) return QV_ERR_BUSY;
    int s = qv_set_core_id(in->machine, core_id != 0);
    if (s == QV_OK) s = qv_set_exbi(in->machine, exbi != 0);
    return s == QV_OK ? QV_OK : fail_from_machine(in, s, "options");
}

int qv_dpi_load(void* handle, const char* image_path) {
    Instance* in = as_instance(handle);
    if (!in) return QV_ERR_ARGUMENT;
    if (refuse_busy(in)) return QV_ERR_BUSY;
    if (!image_path || !*image_path) {
        set_error(in, "no image given (+image=PATH)");
        return QV_ERR_ARGUMENT;
    }
    const int s = qv_load_image_file(in->machine, image_path);
    if (s != QV_OK) return fail_from_machine(in, s, image_path);
    in->image_words = int(qv_loaded_words(in->machine));
    in->have_record = false;
    in->loaded = true;
    return QV_OK;
}

int qv_dpi_load_source(void* handle, const char* elf_path) {
    Instance* in = as_instance(handle);
    if (!in) return QV_ERR_ARGUMENT;
    if (refuse_busy(in)) return QV_ERR_BUSY;
    if (!elf_path || !*elf_path) {
        set_error(in, "no ELF file given (+elf=PATH)");
        return QV_ERR_ARGUMENT;
    }
    // Read once, and no further than any AVR program's ELF file goes (a
    // FIFO or /dev/zero must not fill memory).
    constexpr size_t kMaxElfBytes = size_t(64) << 20;
    std::FILE* f = std::fopen(elf_path, "rb");
    if (!f) {
        set_error(in, "%s: %s", elf_path, std::strerror(errno));
        return QV_ERR_IO;
    }
    std::vector<uint8_t> bytes;
    try {
        uint8_t chunk[65536];
        size_t n = 0;
        while (bytes.size() <= kMaxElfBytes && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
    } catch (const std::bad_alloc&) {
        std::fclose(f);
        set_error(in, "%s: out of memory", elf_path);
        return QV_ERR_IO;
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        set_error(in, "%s: read error", elf_path);
        return QV_ERR_IO;
    }
    if (bytes.size() > kMaxElfBytes) {
        set_error(in, "%s: more than 64 MiB: no AVR program's ELF file is that large", elf_path);
        return QV_ERR_FORMAT;
    }
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "\x7f" "ELF", 4) != 0) {
        set_error(in, "%s: not an ELF file (the program as avr-gcc linked it names its source)", elf_path);
        return QV_ERR_FORMAT;
    }
    auto source = std::unique_ptr<SourceInfo>(new (std::nothrow) SourceInfo);
    if (!source) {
        set_error(in, "%s: out of memory", elf_path);
        return QV_ERR_IO;
    }
    try {
        source->load(bytes);
    } catch (const std::bad_alloc&) {
        set_error(in, "%s: out of memory", elf_path);
        return QV_ERR_IO;
    }
    in->source = std::move(source);
    return QV_OK;
}

const char* qv_dpi_error(void* handle) {
    Instance* in = as_instance(handle);
    return in ? in->error.c_str() : "no handle (the model was not created)";
}

int qv_dpi_image_words(void* handle) {
    Instance* in = as_instance(handle);
    return in ? in->image_words : 0;
}

namespace {
// One step into the handle's record; the caller holds a Stepping.
int step_model(Instance* in) {
    if (!in->loaded) {
        in->have_record = false;
        set_error(in, "no image loaded: the model steps only after qv_dpi_load (+image=PATH)");
        return QV_ERR_ARGUMENT;
    }
    const int s = qv_step(in->machine, &in->record);
    in->have_record = s == QV_OK || s == QV_ERR_UNDEFINED;
    in->last_status = s;
    if (!in->have_record) return fail_from_machine(in, s, "step");
    return s;
}
}  // namespace

int qv_dpi_step(void* handle) {
    Instance* in = as_instance(handle);
    if (!in) return QV_ERR_ARGUMENT;
    if (refuse_busy(in)) return QV_ERR_BUSY;
    const Stepping stepping(in);
    return step_model(in);
}

long long qv_dpi_steps(void* handle) {
    Instance* in = as_instance(handle);
    return in ? (long long)qv_step_count(in->machine) : 0;
}

#define QV_DPI_FIELD(name, expr)                                \
    int qv_dpi_rec_##name(void* handle) {                       \
        Instance* in = as_instance(handle);                     \
        if (!in || !in->have_record) return -1;                 \
        const qv_record& r = in->record;                        \
        return int(expr);                                       \
    }
QV_DPI_FIELD(pc, r.pc)
QV_DPI_FIELD(opcode, r.opcode)
QV_DPI_FIELD(next_pc, r.next_pc)
QV_DPI_FIELD(sreg, r.sreg)
QV_DPI_FIELD(sp, r.sp)
QV_DPI_FIELD(flags, r.flags)
QV_DPI_FIELD(sleep, (r.flags & QV_REC_SLEEP) != 0)
QV_DPI_FIELD(undefined, (r.flags & QV_REC_UNDEFINED) != 0)
QV_DPI_FIELD(event_count, r.event_count)
#undef QV_DPI_FIELD

int qv_dpi_rec_event(void* handle, int index, int* kind, int* flags, int* number, int* value,
                     int* address, int* pc, int* sreg, int* sp) {
    Instance* in = as_instance(handle);
    if (!in || !in->have_record || index < 0 || uint32_t(index) >= in->record.event_count ||
        index >= QV_MAX_EVENTS || !kind || !flags || !number || !value || !address || !pc || !sreg || !sp)
        return -1;
    const qv_event& e = in->record.events[index];
    *kind = e.kind;
    *flags = e.flags;
    *number = e.number;
    *value = e.value;
    *address = e.address;
    *pc = e.pc;
    *sreg = e.sreg;
    *sp = e.sp;
    return 0;
}

int qv_dpi_check(void* handle, int check, long long order, int pc, int insn, int pc_next, int sreg,
                 int sp, int sleep, int undefined, int reg_count, const svBitVecVal* reg_num,
                 const svBitVecVal* reg_val, const svBitVecVal* reg_quiet, int st_count,
                 const svBitVecVal* st_addr, const svBitVecVal* st_val) {
    Instance* in = as_instance(handle);
    if (!in) return QV_DPI_MODEL_FAILED;
    if (refuse_busy(in)) return QV_DPI_MODEL_FAILED;
    const Stepping stepping(in);
    in->report.clear();
    step_model(in);  // an undefined combination is a record like any other
    if (!in->have_record) {
        const long long steps_before = (long long)qv_step_count(in->machine);
        Text t{in->report};
        t.add("quorvik lockstep: the model could not step at retired instruction %lld: %s\n", steps_before,
              in->error.c_str());
        return QV_DPI_MODEL_FAILED;
    }

    // The record's index is the model's step count before it.
    const long long steps_before = (long long)in->record.index;
    if (fast_match(check, in->record, steps_before, order, pc, insn, pc_next, sreg, sp, sleep, undefined,
                   reg_count, reg_num, reg_val, reg_quiet, st_count, st_addr, st_val))
        return QV_DPI_MATCH;
    return check_slowly(in, check, steps_before, order, pc, insn, pc_next, sreg, sp, sleep, undefined, reg_count,
                        reg_num, reg_val, reg_quiet, st_count, st_addr, st_val);
}


const char* qv_dpi_diff_name(int diff) { return diff == QV_DPI_MODEL_FAILED ? "the model could not step" : diff_name(diff); }

const char* qv_dpi_report(void* handle) {
    Instance* in = as_instance(handle);
    return in ? in->report.c_str() : "";
}

const char* qv_dpi_disassemble(void* handle, int word, int pc) {
    Instance* in = as_instance(handle);
    if (!in) return "";
    qv_disassemble(uint16_t(word), uint16_t(pc), in->text, sizeof in->text);
    return in->text;
}

const char* qv_dpi_format_record(void* handle) {
    Instance* in = as_instance(handle);
    if (!in) return "";
    in->text[0] = 0;
    if (in->have_record) qv_format_record(&in->record, 0, in->text, sizeof in->text);
    return in->text;
}

long long qv_dpi_warnings(void* handle) {
    Instance* in = as_instance(handle);
    return in ? in->warnings : 0;
}

int qv_dpi_state_source(void) {
    std::lock_guard<std::mutex> lock(state_mutex);
    if (svGetScope) state_source.scope = svGetScope();
    ++state_source.count;
    return 0;
}

void qv_dpi_set_state_scope(void* handle, const char* scope) {
    Instance* in = as_instance(handle);
    if (in) std::snprintf(in->state_scope, sizeof in->state_scope, "%s", scope ? scope : "");
}

int qv_dpi_compare_state(void* handle, int max_listed) {
    Instance* in = as_instance(handle);
    if (!in) return -1;
    const char* scope = in->state_scope;
    in->report.clear();
    in->summary.clear();
    Text t{in->report};
    if (const char* why = select_state(scope); *why) {
        t.add("quorvik lockstep: end state not compared: %s\n", why);
        in->summary = std::string("end state not compared (") + why + ")";
        return -1;
    }
    // Per space: locations compared, and those the design does not give.
    int compared[7] = {}, missing[7] = {};
    int differ = 0;
    if (max_listed < 0) max_listed = 0;
    each_location([&](Location l) {
        const int rtl = qv_state_read(l.space, l.index);
        if (rtl < 0) {
            ++missing[l.space];
            return;
        }
        ++compared[l.space];
        const int model = model_value(in->machine, l);
        if (rtl == model) return;
        if (differ == 0) t.add("quorvik lockstep: END STATE differs after retired instruction %lld\n",
                               (long long)qv_step_count(in->machine) - 1);
        if (differ < max_listed) {
            t.add("  ");
            add_location(t, l, in->source.get());
            t.add(": rtl ");
            add_value(t, l, rtl);
            t.add(", model ");
            add_value(t, l, model);
            t.add("\n");
        }
        ++differ;
    });
    if (differ > max_listed) t.add("  ... and %d more (%d locations differ)\n", differ - max_listed, differ);
    // What the verdict line says was compared.
    Text s{in->summary};
    bool all = true;
    for (int i = 0; i < 7; ++i) all = all && missing[i] == 0;
    if (all) {
        s.add("end state equal (registers, SREG, SP, PC, I/O latches, RAM, program memory)");
    } else {
        s.add("end state equal where the core gives it; not given by the core:");
        bool first = true;
        for (int i = 0; i < 7; ++i)
            if (missing[i]) {
                s.add("%s %s", first ? "" : ",", kSpaceNames[i]);
                first = false;
            }
    }
    if (differ) {
        in->summary.clear();
        Text f{in->summary};
        f.add("end state differs at %d location%s", differ, differ == 1 ? "" : "s");
    }
    return differ;
}

const char* qv_dpi_state_summary(void* handle) {
    Instance* in = as_instance(handle);
    return in ? in->summary.c_str() : "";
}

int qv_dpi_reset(void* handle, int from_core_asked) {
    Instance* in = as_instance(handle);
    if (!in || refuse_busy(in)) return -1;
    const char* scope = in->state_scope;
    // Neither memory of the example core has a reset, and an instruction
    // the reset cut off may have stored before it retired: the model
    // restarts with the memories the core holds. Without a read interface
    // it keeps its own RAM, as the core keeps its.
    uint8_t ram[2048];
    for (unsigned i = 0; i < 2048; ++i) qv_peek_ram(in->machine, i, &ram[i]);
    const bool from_core = from_core_asked && *select_state(scope) == 0;
    int taken = 0;
    if (from_core) {
        for (int i = 0; i < 2048; ++i) {
            const int v = qv_state_read(kRam, i);
            if (v >= 0 && uint8_t(v) != ram[i]) {
                ram[i] = uint8_t(v);
                ++taken;
            }
        }
        for (int i = 0; i < 8192; ++i) {
            const int v = qv_state_read(kProgram, i);
            uint16_t w = 0;
            qv_peek_program(in->machine, unsigned(i), &w);
            if (v >= 0 && uint16_t(v) != w) {
                qv_poke_program(in->machine, unsigned(i), uint16_t(v));
                ++taken;
            }
        }
    }
    qv_reset(in->machine);
    for (unsigned i = 0; i < 2048; ++i) qv_poke_ram(in->machine, i, ram[i]);
    in->have_record = false;
    return from_core ? taken : -1;
}

}  // extern "C"
