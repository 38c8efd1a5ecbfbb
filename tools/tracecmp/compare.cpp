#include "tools/tracecmp/compare.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>

#include "decoder/decode_table.h"
#include "machine/state.h"
#include "tools/dis/disasm.h"

namespace {


std::string join(const std::vector<std::string>& parts) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) text += i + 1 == parts.size() ? " and " : ", ";
        text += parts[i];
    }
    return text;
}

// SREG bit names, bit 7 first.
std::string flag_names(int bits) {
    static const char* const kNames[] = {"C", "Z", "N", "V", "S", "H", "T", "I"};
    std::vector<std::string> names;
    for (int b = 7; b >= 0; --b)
        if (bits & (1 << b)) names.push_back(kNames[b]);
    return join(names);
}

// The machine as one trace's own lines built it: r16-r31 as its register
// lines set them (power-on values are not in a trace, so a register never
// written is unknown) and each RAM byte its store lines stored.
struct View {
    uint8_t regs[16] = {};
    bool reg_known[16] = {};
    std::vector<int16_t> ram = std::vector<int16_t>(0x10000, -1);
    size_t events = 0;
    int pc = -1, flags = -1, sp = -1;
    EventKind kind = EventKind::step;  // of the last event
    int expected_line = 0, actual_line = 0;

    void apply(const Event& e, int line_in_actual) {
        ++events;
        expected_line = e.line;
        actual_line = line_in_actual;
        kind = e.kind;
        switch (e.kind) {
        case EventKind::reg:
            regs[e.target & 0xF] = static_cast<uint8_t>(e.value);
            reg_known[e.target & 0xF] = true;
            break;
        case EventKind::store: ram[e.target & 0xFFFF] = static_cast<int16_t>(e.value); break;
        case EventKind::report:
            for (int i = 0; i < 16; ++i) {
                regs[i] = e.report.regs[i];
                reg_known[i] = true;
            }
            for (int a = Report::kFirst; a < Report::kEnd; ++a) ram[a] = e.report.ram[a];
            return;
        case EventKind::step:
        case EventKind::sleep: break;
        }
        pc = e.pc;
        flags = e.flags;
        sp = e.sp;
    }
};

struct Finding {
    std::string what;
    std::vector<std::string> details;
    const Event* expected = nullptr;  // event K in each trace, when it has one
    const Event* actual = nullptr;
    int expected_line = 0, actual_line = 0;  // where each has (or would have) it
};

// Whether the events from i in x and from j in y agree for the next few,
// or up to where both end together.
bool runs_match(TraceReader& x, size_t i, TraceReader& y, size_t j) {
    for (int n = 0; n < kResyncEvents; ++n) {
        const Event* p = x.event(i + n);
        const Event* q = y.event(j + n);
        if (!p || !q) return n > 0 || (!p && !q);
        if (!same_event(*p, *q)) return false;
    }
    return true;
}

void differ_in_report(const Report& e, const Report& a, Finding& f) {
    std::vector<std::string> parts;
    int first_offset_e = -1, first_offset_a = -1;
    auto note_line = [&](int oe, int oa) {
        if (first_offset_e < 0) {
            first_offset_e = oe;
            first_offset_a = oa;
        }
    };
    if (e.count != a.count) {
        parts.push_back("instruction count");
        f.details.push_back(string_printf("inst-count: %d in EXPECTED, %d in ACTUAL", e.count, a.count));
        note_line(0, 0);
    }
    bool regs = false;
    for (int r = 16; r < 32; ++r) {
        if (e.regs[r & 0xF] == a.regs[r & 0xF]) continue;
        regs = true;
        f.details.push_back(string_printf("r%d: %02x in EXPECTED, %02x in ACTUAL", r, e.regs[r & 0xF], a.regs[r & 0xF]));
        const int row = (r - 16) / 8;
        note_line(e.reg_row_line[row], a.reg_row_line[row]);
    }
    if (regs) parts.push_back("registers");
    int ram_bytes = 0;
    for (int addr = Report::kFirst; addr < Report::kEnd; ++addr) {
        if (e.ram[addr] == a.ram[addr]) continue;
        const int row = (addr - Report::kFirst) / 16;
        if (ram_bytes++ < 8)
            f.details.push_back(string_printf("RAM %04x: %02x in EXPECTED, %02x in ACTUAL", addr, e.ram[addr], a.ram[addr]));
        note_line(e.ram_row_line[row], a.ram_row_line[row]);
    }
    if (ram_bytes > 8) f.details.push_back(string_printf("and %d more RAM bytes", ram_bytes - 8));
    if (ram_bytes) parts.push_back("RAM");
    f.what = "different value in the final report (" + join(parts) + ")";
    f.expected_line += first_offset_e;
    f.actual_line += first_offset_a;
}

void differ_in_fields(const Event& e, const Event& a, Finding& f) {
    if (e.kind == EventKind::report) {
        differ_in_report(e.report, a.report, f);
        return;
    }
    std::vector<std::string> parts;
    if (e.target != a.target) {
        if (e.kind == EventKind::store) {
            parts.push_back("address");
            f.details.push_back(string_printf("address: %04x in EXPECTED, %04x in ACTUAL", e.target, a.target));
        } else {
            parts.push_back("register");
            std::string d = string_printf("register: r%d in EXPECTED, r%d in ACTUAL", e.target, a.target);
            if ((e.target & 0xF) == (a.target & 0xF))
                d += string_printf(" (one register, r%d, numbered differently)", 16 + (e.target & 0xF));
            f.details.push_back(d);
        }
    }
    if (e.value != a.value) {
        parts.push_back("value");
        f.details.push_back(string_printf("value: %02x in EXPECTED, %02x in ACTUAL", e.value, a.value));
    }
    if (e.pc != a.pc) {
        parts.push_back("PC");
        f.details.push_back(string_printf("PC: %04x in EXPECTED, %04x in ACTUAL", e.pc, a.pc));
    }
    if (e.flags != a.flags) {
        parts.push_back("FLAGS");
        f.details.push_back(string_printf("FLAGS: %02x in EXPECTED, %02x in ACTUAL (%s differ%s)", e.flags, a.flags,
                                flag_names(e.flags ^ a.flags).c_str(),
                                __builtin_popcount(e.flags ^ a.flags) == 1 ? "s" : ""));
    }
    if (e.sp != a.sp) {
        parts.push_back("SP");
        f.details.push_back(string_printf("SP: %04x in EXPECTED, %04x in ACTUAL", e.sp, a.sp));
    }
    f.what = "different " + join(parts);
}

Finding classify(TraceReader& E, TraceReader& A, size_t k) {
    Finding f;
    f.expected = E.event(k);
    f.actual = A.event(k);
    f.expected_line = f.expected ? f.expected->line : E.lines_read() + 1;
    f.actual_line = f.actual ? f.actual->line : A.lines_read() + 1;
    const Event* e = f.expected;
    const Event* a = f.actual;
    if (!a) {
        f.what = "ACTUAL ends early";
        f.details.push_back(string_printf("ACTUAL has %zu events; EXPECTED goes on with a %s", k, kind_name(e->kind)));
        return f;
    }
    if (!e) {
        f.what = "EXPECTED ends early";
        f.details.push_back(string_printf("EXPECTED has %zu events; ACTUAL goes on with a %s", k, kind_name(a->kind)));
        return f;
    }
    const bool aligned = runs_match(E, k + 1, A, k + 1);
    const bool missing = runs_match(E, k + 1, A, k);
    const bool extra = runs_match(E, k, A, k + 1);
    if (e->kind == a->kind && (aligned || (!missing && !extra))) {
        differ_in_fields(*e, *a, f);
    } else if (missing) {
        f.what = "line missing from ACTUAL";
        f.details.push_back(string_printf("ACTUAL has no %s where EXPECTED line %d has one; its line %d is EXPECTED's next event",
                                kind_name(e->kind), e->line, a->line));
    } else if (extra) {
        f.what = "extra line in ACTUAL";
        f.details.push_back(string_printf("ACTUAL line %d has a %s that EXPECTED does not; EXPECTED goes on at line %d",
                                a->line, kind_name(a->kind), e->line));
    } else {
        f.what = "different kind of line";
        f.details.push_back(string_printf("EXPECTED has a %s, ACTUAL a %s", kind_name(e->kind), kind_name(a->kind)));
    }
    return f;
}

// The line a divergent event starts with, for the headline. Reports are
// shown at the line that differs.
std::string text_at(TraceReader& t, int line) {
    const std::string* text = t.line(line);
    return text ? *text : std::string("(end of trace)");
}

uint16_t word_at(const std::vector<uint16_t>& image, int pc) {
    // The fetch sees the word a 13-line word address bus selects.
    return image[static_cast<size_t>(pc) & (kProgramWords - 1)];
}

std::string instruction_at(const std::vector<uint16_t>& image, int pc) {
    const uint16_t w = word_at(image, pc);
    const Disassembly d = disassemble(w, static_cast<uint16_t>(pc));
    std::string text = string_printf("%04x  %s", w, d.text.c_str());
    for (size_t i = 0; i < d.notes.size(); ++i) text += (i ? "; " : "  ; ") + d.notes[i];
    return text;
}

bool row_named(const std::vector<uint16_t>& image, int pc, const char* name) {
    const Pattern* p = find_pattern(word_at(image, pc));
    return p && std::strcmp(p->name, name) == 0;
}

// A call's return address goes out as two stores, the second stamped with
// the call's PC + 1, where some other instruction sits: that line is the
// call's, when the line before it is the call's first store.
bool second_return_byte(const std::vector<uint16_t>& image, const Event& e, EventKind before_kind,
                        int before_pc) {
    return e.kind == EventKind::store && before_kind == EventKind::store && before_pc >= 0 &&
           e.pc == before_pc + 1 && (row_named(image, before_pc, "RCALL") || row_named(image, before_pc, "ICALL"));
}

std::string annotation(const std::vector<uint16_t>& image, const Event& e, EventKind before_kind, int before_pc) {
    if (second_return_byte(image, e, before_kind, before_pc))
        return string_printf("return address of %04x: %s", before_pc, disassemble(word_at(image, before_pc),
                   static_cast<uint16_t>(before_pc)).text.c_str());
    return disassemble(word_at(image, e.pc), static_cast<uint16_t>(e.pc)).text;
}

void show_instruction(std::FILE* out, const CompareOptions& o, const char* who, const Event* e, const View& v) {
    if (!e || e->pc < 0) return;
    if (second_return_byte(*o.image, *e, v.kind, v.pc)) {
        std::fprintf(out, "%s at PC %04x: none; the line is the second byte of the return address"
                          " pushed by %04x: %s\n", who, e->pc, v.pc, instruction_at(*o.image, v.pc).c_str());
        return;
    }
    std::fprintf(out, "%s at PC %04x: %s\n", who, e->pc, instruction_at(*o.image, e->pc).c_str());
}

void show_context(std::FILE* out, TraceReader& t, const char* who, int center, const CompareOptions& o) {
    const int first = std::max(1, center - o.context);
    const int last = center + o.context;
    t.read_through(last);
    std::fprintf(out, "%s %s:\n", who, t.path().c_str());
    // The line before the window is not at hand; a return address split
    // across the window's first line reads as the instruction at its PC.
    EventKind before_kind = EventKind::step;
    int before_pc = -1;
    for (int n = first; n <= last; ++n) {
        const std::string* text = t.line(n);
        if (!text) {
            if (n <= center) std::fprintf(out, "%c %6d  (end of trace)\n", n == center ? '>' : ' ', n);
            break;
        }
        const char mark = n == center ? '>' : t.is_other(n) ? '?' : ' ';
        std::string line = string_printf("%c %6d  ", mark, n) + *text;
        Event e;
        std::string why;
        if (o.image && parse_line(*text, e, why)) {
            line += "  ; " + annotation(*o.image, e, before_kind, before_pc);
            before_kind = e.kind;
            before_pc = e.pc;
        }
        std::fprintf(out, "%s\n", line.c_str());
    }
}

void show_others(std::FILE* out, const TraceReader& t, const char* who) {
    if (t.others_total() == 0) return;
    std::fprintf(out, "%s %s: %zu %s, left out of the comparison", who, t.path().c_str(), t.others_total(),
                 t.others_total() == 1 ? "line is not a trace line" : "lines are not trace lines");
    if (!t.at_end()) std::fprintf(out, " (read up to line %d)", t.lines_read());
    std::fprintf(out, ":\n");
    for (const OtherLine& l : t.others())
        std::fprintf(out, "  line %d: %s\n    (%s)\n", l.line, l.text.c_str(), l.why.c_str());
    if (t.others_total() > t.others().size())
        std::fprintf(out, "  and %zu more\n", t.others_total() - t.others().size());
}

void show_view(std::FILE* out, const View& v, size_t k, const Finding& f) {
    std::fprintf(out, "machine before event %zu, as the %zu agreeing event%s built it (-- not in the trace yet):\n",
                 k + 1, v.events, v.events == 1 ? "" : "s");
    if (v.pc >= 0)
        std::fprintf(out, "  last line: PC %04x FLAGS %02x SP %04x (EXPECTED line %d, ACTUAL line %d)\n", v.pc,
                     v.flags, v.sp, v.expected_line, v.actual_line);
    for (int row = 0; row < 2; ++row) {
        std::string text = " ";
        for (int r = 16 + 8 * row; r < 24 + 8 * row; ++r)
            text += v.reg_known[r & 0xF] ? string_printf(" r%d:%02x", r, v.regs[r & 0xF]) : string_printf(" r%d:--", r);
        std::fprintf(out, "%s\n", text.c_str());
    }
    if (std::any_of(v.reg_known + 10, v.reg_known + 16, [](bool b) { return b; }))
        std::fprintf(out, "  (ld/st with X+, -X, Y+, -Y, Z+ or -Z move their pointer without a line,"
                          " so r26-r31 may be behind)\n");

    std::vector<int> rows;
    for (int row = 0; row < 0x10000; row += 16)
        if (std::any_of(v.ram.begin() + row, v.ram.begin() + row + 16, [](int16_t b) { return b >= 0; }))
            rows.push_back(row);
    if (rows.empty()) {
        std::fprintf(out, "  RAM: nothing stored yet\n");
        return;
    }
    // A long dump would bury the divergence: keep the rows nearest the
    // address in question, or the last one stored.
    constexpr size_t kRowsShown = 16;
    const size_t hidden = rows.size() > kRowsShown ? rows.size() - kRowsShown : 0;
    if (hidden) {
        int focus = rows.back();
        for (const Event* e : {f.expected, f.actual})
            if (e && e->kind == EventKind::store) focus = e->target & 0xFFF0;
        std::stable_sort(rows.begin(), rows.end(),
                         [&](int a, int b) { return std::abs(a - focus) < std::abs(b - focus); });
        rows.resize(kRowsShown);
        std::sort(rows.begin(), rows.end());
    }
    std::fprintf(out, "  RAM as stored:\n");
    for (int row : rows) {
        std::string text = string_printf("  %04x:", row);
        for (int i = 0; i < 16; ++i) {
            const int16_t b = v.ram[row + i];
            text += b >= 0 ? string_printf(" %02x", b) : std::string(" --");
        }
        std::fprintf(out, "%s\n", text.c_str());
    }
    if (hidden) std::fprintf(out, "  (%zu more rows with stored bytes not shown)\n", hidden);
}

}  // namespace

int compare_traces(TraceReader& E, TraceReader& A, const CompareOptions& o, std::FILE* out) {
    View view;
    size_t k = 0;
    for (;; ++k) {
        const Event* e = E.event(k);
        const Event* a = A.event(k);
        if (!e || !a || !same_event(*e, *a)) break;
        view.apply(*e, a->line);
        E.forget_before(k, o.context + 1);
        A.forget_before(k, o.context + 1);
    }
    Finding f;
    const bool agree = !E.event(k) && !A.event(k);
    if (!agree) f = classify(E, A, k);
    if (!E.read_error().empty() || !A.read_error().empty()) return kTraceUnreadable;
    if (!agree) {
        // Context lines are classified before the non-trace lines are listed.
        E.read_through(f.expected_line + o.context);
        A.read_through(f.actual_line + o.context);
        if (!E.read_error().empty() || !A.read_error().empty()) return kTraceUnreadable;
    }

    if (!o.ignore_other) {
        show_others(out, E, "EXPECTED");
        show_others(out, A, "ACTUAL");
    }
    if (agree) {
        std::fprintf(out, "traces agree: %zu events\n", k);
        return kTracesAgree;
    }

    std::fprintf(out, "event %zu: %s\n", k + 1, f.what.c_str());
    std::fprintf(out, "  EXPECTED line %d: %s\n", f.expected_line, text_at(E, f.expected_line).c_str());
    std::fprintf(out, "  ACTUAL   line %d: %s\n", f.actual_line, text_at(A, f.actual_line).c_str());
    for (const std::string& d : f.details) std::fprintf(out, "  %s\n", d.c_str());
    // A near miss just before the divergence is most often its cause.
    for (auto [t, who, from, to] : {std::tuple{&E, "EXPECTED", view.expected_line, f.expected_line},
                                    std::tuple{&A, "ACTUAL", view.actual_line, f.actual_line}})
        for (int n = from + 1; n < to; ++n)
            if (const OtherLine* other = t->other_at(n))
                std::fprintf(out, "  %s line %d, before it, is no trace line: %s\n", who, n, other->why.c_str());
    if (o.image) {
        if (f.expected && f.actual && f.expected->pc != f.actual->pc) {
            show_instruction(out, o, "EXPECTED's instruction", f.expected, view);
            show_instruction(out, o, "ACTUAL's instruction", f.actual, view);
        } else {
            show_instruction(out, o, "instruction", f.expected ? f.expected : f.actual, view);
        }
    }
    show_context(out, E, "EXPECTED", f.expected_line, o);
    show_context(out, A, "ACTUAL", f.actual_line, o);
    show_view(out, view, k, f);
    std::fprintf(out, "first divergence at event %zu, line %d\n", k + 1, f.actual_line);
    return kTracesDiffer;
}
