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
#include "tools/dis/source_info.h"
#include "tools/dis/symbols.h"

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
    long long expected_line = 0, actual_line = 0;

    void apply(const Fields& e, const Report* report, long long line_in_expected, long long line_in_actual) {
        ++events;
        expected_line = line_in_expected;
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
                regs[i] = report->regs[i];
                reg_known[i] = true;
            }
            for (int a = Report::kFirst; a < Report::kEnd; ++a) ram[a] = report->ram[a];
            return;
        case EventKind::step:
        case EventKind::sleep: break;
        }
        stamp(e);
    }
    void stamp(const Fields& e) {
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
    long long expected_line = 0, actual_line = 0;  // where each has (or would have) it
    size_t skip_expected = 0, skip_actual = 0;     // events each side moves on by to resynchronise
};

uint16_t word_at(const std::vector<uint16_t>& image, int pc) {
    // The fetch sees the word a 13-line word address bus selects.
    return image[static_cast<size_t>(pc) & (kProgramWords - 1)];
}

// How many of the next few events from i in x and from j in y agree, in
// a row; all of them when both traces end together.
int run_length(TraceReader& x, size_t i, TraceReader& y, size_t j) {
    for (int n = 0; n < kResyncEvents; ++n) {
        const Event* p = x.event(i + n);
        const Event* q = y.event(j + n);
        if (!p && !q) return kResyncEvents;
        if (!p || !q || !same_event(*p, *q)) return n;
    }
    return kResyncEvents;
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


// Whether the events from i in x and from j in y agree for the next few,
// or up to where both end together.
Finding classify(TraceReader& E, size_t ke, TraceReader& A, size_t ka, const CompareOptions& o) {
    Finding f;
    f.expected = E.event(ke);
    f.actual = A.event(ka);
    f.expected_line = f.expected ? f.expected->line : E.lines_read() + 1;
    f.actual_line = f.actual ? f.actual->line : A.lines_read() + 1;
    const Event* e = f.expected;
    const Event* a = f.actual;
    if (!a) {
        f.what = "ACTUAL ends early";
        f.details.push_back(string_printf("ACTUAL has %zu events; EXPECTED goes on with a %s", ka, kind_name(e->kind)));
        if (A.unterminated_line())
            f.details.push_back(string_printf("ACTUAL's last line, %lld, has no line end: the trace may be cut short",
                                              A.unterminated_line()));
        return f;
    }
    if (!e) {
        f.what = "EXPECTED ends early";
        f.details.push_back(string_printf("EXPECTED has %zu events; ACTUAL goes on with a %s", ke, kind_name(a->kind)));
        if (E.unterminated_line())
            f.details.push_back(string_printf("EXPECTED's last line, %lld, has no line end: the trace may be cut short",
                                              E.unterminated_line()));
        return f;
    }
    // The reading under which more of the events after it line up wins: a
    // changed line, one missing from ACTUAL, or one extra in it.
    const int aligned = run_length(E, ke + 1, A, ka + 1);
    const int missing = run_length(E, ke + 1, A, ka);
    const int extra = run_length(E, ke, A, ka + 1);
    if (e->kind == a->kind && aligned >= std::max(missing, extra)) {
        differ_in_fields(*e, *a, f);
        f.skip_expected = f.skip_actual = 1;
    } else if (missing > 0 && missing >= extra) {
        f.what = "line missing from ACTUAL";
        f.details.push_back(string_printf("ACTUAL has no %s where EXPECTED line %lld has one; its line %lld is EXPECTED's next event",
                                kind_name(e->kind), e->line, a->line));
        f.skip_expected = 1;
    } else if (extra > 0) {
        f.what = "extra line in ACTUAL";
        f.details.push_back(string_printf("ACTUAL line %lld has a %s that EXPECTED does not; EXPECTED goes on at line %lld",
                                a->line, kind_name(a->kind), e->line));
        f.skip_actual = 1;
    } else if (e->kind == a->kind) {
        differ_in_fields(*e, *a, f);
        f.skip_expected = f.skip_actual = 1;
    } else {
        f.what = "different kind of line";
        f.details.push_back(string_printf("EXPECTED has a %s, ACTUAL a %s", kind_name(e->kind), kind_name(a->kind)));
        f.skip_expected = f.skip_actual = 1;
    }
    // A step line where the other trace has had none: -d on one side only.
    if ((e->kind == EventKind::step || a->kind == EventKind::step) && e->kind != a->kind) {
        const bool e_steps = E.step_lines() > 0, a_steps = A.step_lines() > 0;
        if (e_steps != a_steps)
            f.details.push_back(string_printf("%s has step lines and %s none so far: was one trace made with -d and the other without?",
                                              e_steps ? "EXPECTED" : "ACTUAL", e_steps ? "ACTUAL" : "EXPECTED"));
    }
    // The pointer update of ld/st with X+, -Y and the like prints no line.
    const Event* lone = f.skip_actual && !f.skip_expected ? a : !f.skip_actual && f.skip_expected ? e : nullptr;
    if (lone && lone->kind == EventKind::reg && lone->target >= 26) {
        const char* side = lone == a ? "ACTUAL" : "EXPECTED";
        const int low = o.image ? pointer_update_low(word_at(*o.image, lone->pc)) : -1;
        if (low >= 0 && (lone->target & ~1) == low)
            f.details.push_back(string_printf("%s's line is the pointer update of %s, which quorvik never prints", side,
                                              disassemble(word_at(*o.image, lone->pc), static_cast<uint16_t>(lone->pc)).text.c_str()));
        else if (!o.image)
            f.details.push_back(string_printf("if the instruction at PC %04x is an ld/st with X+, -X, Y+, -Y, Z+ or -Z, %s's line "
                                              "is its pointer update, which quorvik never prints (--image tells)", lone->pc, side));
    }
    return f;
}

// The line a divergent event starts with, for the headline. Reports are
// shown at the line that differs.
std::string text_at(TraceReader& t, long long line) {
    const std::string_view* text = t.line(line);
    return text ? printable(*text) : std::string("(end of trace)");
}

std::string where(const CompareOptions& o, int pc) {
    if (!o.symbols) return {};
    const std::string name = o.symbols->name_of(static_cast<uint32_t>(pc));
    const std::string line = o.source ? o.source->line_of(static_cast<uint32_t>(pc)) : std::string();
    return (name.empty() ? std::string() : " <" + name + ">") + (line.empty() ? std::string() : " " + line);
}

// The data symbol a store lands in, for each side's store that has one.
void show_store_targets(std::FILE* out, const CompareOptions& o, const Finding& f) {
    if (!o.source) return;
    const bool both = f.expected && f.actual && f.expected->kind == EventKind::store &&
                      f.actual->kind == EventKind::store && f.expected->target != f.actual->target;
    for (auto [e, who] : {std::pair{f.expected, "EXPECTED's "}, std::pair{f.actual, "ACTUAL's "}}) {
        if (!e || e->kind != EventKind::store) continue;
        const std::string name = o.source->data_name_of(static_cast<uint32_t>(e->target));
        if (!name.empty()) std::fprintf(out, "%sstore: mem[%04x] <%s>\n", both ? who : "", e->target, name.c_str());
        if (!both) return;
    }
}

std::string instruction_at(const CompareOptions& o, int pc) {
    const uint16_t w = word_at(*o.image, pc);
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
bool second_return_byte(const std::vector<uint16_t>& image, const Fields& e, EventKind before_kind,
                        int before_pc) {
    return e.kind == EventKind::store && before_kind == EventKind::store && before_pc >= 0 &&
           e.pc == before_pc + 1 && (row_named(image, before_pc, "RCALL") || row_named(image, before_pc, "ICALL"));
}

std::string annotation(const std::vector<uint16_t>& image, const Fields& e, EventKind before_kind, int before_pc) {
    if (second_return_byte(image, e, before_kind, before_pc))
        return string_printf("return address of %04x: %s", before_pc, disassemble(word_at(image, before_pc),
                   static_cast<uint16_t>(before_pc)).text.c_str());
    return disassemble(word_at(image, e.pc), static_cast<uint16_t>(e.pc)).text;
}

void show_instruction(std::FILE* out, const CompareOptions& o, const char* who, const Event* e, const View& v) {
    if (!e || e->pc < 0) return;
    if (second_return_byte(*o.image, *e, v.kind, v.pc)) {
        std::fprintf(out, "%s at PC %04x: none; the line is the second byte of the return address"
                          " pushed by %04x%s: %s\n", who, e->pc, v.pc, where(o, v.pc).c_str(),
                     instruction_at(o, v.pc).c_str());
        return;
    }
    std::fprintf(out, "%s at PC %04x%s: %s\n", who, e->pc, where(o, e->pc).c_str(), instruction_at(o, e->pc).c_str());
    // A PC the image does not reach, or a word the core cannot run, says
    // the image is not the one the traces came from.
    if (static_cast<size_t>(e->pc) >= o.image_words)
        std::fprintf(out, "  (the image holds %zu word%s, so PC %04x lies beyond it: is it the image these traces ran?)\n",
                     o.image_words, o.image_words == 1 ? "" : "s", e->pc);
    else if (!find_pattern(word_at(*o.image, e->pc)))
        std::fprintf(out, "  (no instruction of the core there: is it the image these traces ran?)\n");
}

void show_context(std::FILE* out, TraceReader& t, const char* who, long long center, const CompareOptions& o) {
    const long long first = std::max(1LL, center - o.context);
    const long long last = center + o.context;
    t.read_through(last);
    std::fprintf(out, "%s %s:\n", who, t.path().c_str());
    // The line before the window is not at hand; a return address split
    // across the window's first line reads as the instruction at its PC.
    EventKind before_kind = EventKind::step;
    int before_pc = -1;
    bool gap = false;
    for (long long n = first; n <= last; ++n) {
        const std::string_view* text = t.line(n);
        if (!text) {
            if (n > t.lines_read()) {
                if (n <= center) std::fprintf(out, "%c %6lld  (end of trace)\n", n == center ? '>' : ' ', n);
                break;
            }
            if (!gap) std::fprintf(out, "  %6lld  (no longer held)\n", n);
            gap = true;
            continue;
        }
        gap = false;
        const char mark = n == center ? '>' : t.is_other(n) ? '?' : ' ';
        std::string line = string_printf("%c %6lld  ", mark, n) + printable(*text);
        Fields e;
        if (o.image && !t.is_other(n) && check_line(t.judged_line(n), e)) {
            line += "  ; " + annotation(*o.image, e, before_kind, before_pc);
            before_kind = e.kind;
            before_pc = e.pc;
        }
        std::fprintf(out, "%s\n", line.c_str());
    }
}

void show_line_ends(std::FILE* out, const TraceReader& t, const char* who) {
    if (t.crlf_lines() && !t.lf_lines())
        std::fprintf(out, "%s %s: lines end in CR LF\n", who, t.path().c_str());
    else if (t.crlf_lines())
        std::fprintf(out, "%s %s: mixed line ends, %s in CR LF (the first on line %lld), %s in LF alone (the first on line %lld)\n",
                     who, t.path().c_str(), with_commas(t.crlf_lines()).c_str(), t.first_crlf(),
                     with_commas(t.lf_lines()).c_str(), t.first_lf());
    if (t.unterminated_line() && t.at_end())
        std::fprintf(out, "%s %s: the last line, %lld, has no line end\n", who, t.path().c_str(), t.unterminated_line());
}

void show_others(std::FILE* out, const TraceReader& t, const char* who) {
    if (t.others_total() == 0) return;
    std::fprintf(out, "%s %s: %s %s, left out of the comparison", who, t.path().c_str(),
                 with_commas(t.others_total()).c_str(),
                 t.others_total() == 1 ? "line is not a trace line" : "lines are not trace lines");
    if (!t.at_end()) std::fprintf(out, " (read up to line %lld)", t.lines_read());
    std::fprintf(out, ":\n");
    for (const OtherLine& l : t.others())
        std::fprintf(out, "  line %lld: %s\n    (%s)\n", l.line, l.text.c_str(), l.why.c_str());
    if (t.others_total() > t.others().size())
        std::fprintf(out, "  and %s more\n", with_commas(t.others_total() - t.others().size()).c_str());
}

void show_view(std::FILE* out, const View& v, size_t k, const Finding& f) {
    std::fprintf(out, "machine before event %zu, as the %zu agreeing event%s built it (-- not in the trace yet):\n",
                 k + 1, v.events, v.events == 1 ? "" : "s");
    if (v.pc >= 0)
        std::fprintf(out, "  last line: PC %04x FLAGS %02x SP %04x (EXPECTED line %lld, ACTUAL line %lld)\n", v.pc,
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


// The 0-of-N answer for a trace without a single event.
std::string nothing_to_compare(TraceReader& t, const char* who) {
    if (t.lines_read() == 0) return string_printf("%s %s: empty, so there is nothing to compare", who, t.path().c_str());
    std::string text = string_printf("%s %s: 0 of %s lines are trace lines, so there is nothing to compare", who,
                                     t.path().c_str(), with_commas(static_cast<unsigned long long>(t.lines_read())).c_str());
    if (t.others().empty()) text += "; its lines are a final report, which --no-report leaves out";
    if (!t.others().empty()) {
        const OtherLine& first = t.others().front();
        text += string_printf("; the first one, line %lld: %s\n  (%s)", first.line, first.text.c_str(), first.why.c_str());
    }
    // The first few lines tell a disguise apart from a trace of nothing.
    for (const OtherLine& l : t.others()) {
        const std::string cause = likely_cause(l.raw);
        if (!cause.empty()) {
            text += "\n  likely cause: " + cause;
            break;
        }
    }
    return text;
}

// Where each trace stood at the last event both agreed on (or the last
// pair compared): its line and how many lines before were no trace lines.
struct Agreed {
    long long line = 0;
    unsigned long long others = 0;
};

void print_mismatch(std::FILE* out, TraceReader& E, TraceReader& A, const Finding& f, size_t ke, const View& view,
                    const Agreed (&agreed)[2], bool first, const CompareOptions& o) {
    std::fprintf(out, "event %zu: %s\n", ke + 1, f.what.c_str());
    std::fprintf(out, "  EXPECTED line %lld: %s\n", f.expected_line, text_at(E, f.expected_line).c_str());
    std::fprintf(out, "  ACTUAL   line %lld: %s\n", f.actual_line, text_at(A, f.actual_line).c_str());
    for (const std::string& d : f.details) std::fprintf(out, "  %s\n", d.c_str());
    // A near miss just before the divergence is most often its cause; a
    // long run of them is counted and only its last few named.
    constexpr long long kNamed = 3;
    for (auto [t, who, ev, at, side] : {std::tuple{&E, "EXPECTED", f.expected, f.expected_line, 0},
                                        std::tuple{&A, "ACTUAL", f.actual, f.actual_line, 1}}) {
        const unsigned long long run = (ev ? ev->others_before : t->others_total()) - agreed[side].others;
        if (run > static_cast<unsigned long long>(kNamed))
            std::fprintf(out, "  %s has %s lines that are no trace lines before it; the last of them:\n", who,
                         with_commas(run).c_str());
        for (long long n = std::max(agreed[side].line + 1, at - kNamed); n < at; ++n)
            if (t->is_other(n))
                std::fprintf(out, "  %s line %lld, before it, is no trace line: %s\n", who, n, t->why_other(n).c_str());
    }
    if (o.image) {
        // A line missing or extra is the one instruction in question.
        if (f.skip_expected != f.skip_actual) {
            show_instruction(out, o, "instruction", f.skip_expected ? f.expected : f.actual, view);
        } else if (f.expected && f.actual && f.expected->pc != f.actual->pc) {
            show_instruction(out, o, "EXPECTED's instruction", f.expected, view);
            show_instruction(out, o, "ACTUAL's instruction", f.actual, view);
        } else {
            show_instruction(out, o, "instruction", f.expected ? f.expected : f.actual, view);
        }
        show_store_targets(out, o, f);
    }
    // Past the first, a mismatch is one of a series: its lines say enough.
    if (!first) return;
    show_context(out, E, "EXPECTED", f.expected_line, o);
    show_context(out, A, "ACTUAL", f.actual_line, o);
}

// How many bytes from the start of a and b are equal, up to n.
size_t common_prefix(const char* a, const char* b, size_t n) {
    constexpr size_t kStep = 4096;
    size_t i = 0;
    while (i + kStep <= n && std::memcmp(a + i, b + i, kStep) == 0) i += kStep;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// Lockstep over whole blocks the two traces hold byte for byte alike: the
// lines are found and checked in EXPECTED's copy alone, and ACTUAL takes
// the same lines at the same offsets of its own. Stops at the first line
// that is not a trace line, or where the bytes part.
void bulk_agree(TraceReader& E, TraceReader& A, View& view, bool build_view, size_t& ke, size_t& ka,
                Agreed (&agreed)[2]) {
    while (E.idle() && A.idle() && E.whole_line_ahead() && A.whole_line_ahead()) {
        const std::string_view eb = E.unread(), ab = A.unread();
        const size_t same = common_prefix(eb.data(), ab.data(), std::min(eb.size(), ab.size()));
        const char* const start = eb.data();
        const char* p = start;
        const char* const end = start + same;
        long long lines = 0, first_crlf = -1, first_lf = -1;
        unsigned long long crlf = 0, steps = 0;
        Fields f;
        const char* last = nullptr;
        size_t last_size = 0;
        while (p < end) {
            bool cr = false;
            const size_t length = take_trace_line(p, end, f, cr);
            if (length == 0) break;
            E.take_line(length, cr, f.kind);
            last = p;
            last_size = length;
            if (build_view) view.apply(f, nullptr, E.lines_read(), A.lines_read() + lines + 1);
            if (cr) {
                if (first_crlf < 0) first_crlf = lines;
                ++crlf;
            } else if (first_lf < 0) {
                first_lf = lines;
            }
            steps += f.kind == EventKind::step;
            ++lines;
            p += length + (cr ? 2 : 1);
        }
        if (lines == 0) return;
        // The stamp of the last line, left unread above.
        if (build_view && check_padded_line(last, last_size, f)) view.stamp(f);
        A.take_lines_like(E, lines, static_cast<size_t>(p - start), crlf, steps, first_crlf, first_lf);
        ke += static_cast<size_t>(lines);
        ka += static_cast<size_t>(lines);
        agreed[0] = {E.lines_read(), E.others_total()};
        agreed[1] = {A.lines_read(), A.others_total()};
    }
}

}  // namespace

int compare_traces(TraceReader& E, TraceReader& A, const CompareOptions& o, std::FILE* out, std::string* trouble) {
    View view;
    size_t ke = 0, ka = 0;
    unsigned long long mismatches = 0;
    size_t first_k = 0;
    long long first_line = 0;
    bool stopped = false;
    Agreed agreed[2];
    unsigned long long others_listed[2] = {};
    auto read_failed = [&] { return !E.read_error().empty() || !A.read_error().empty(); };
    auto header = [&] {
        show_line_ends(out, E, "EXPECTED");
        show_line_ends(out, A, "ACTUAL");
        if (!o.ignore_other) {
            show_others(out, E, "EXPECTED");
            show_others(out, A, "ACTUAL");
        }
    };
    for (;;) {
        // Lockstep over lines both traces spell alike: one check of the
        // layout serves both. Anything else goes the slow way below.
        if (!o.prefixed && E.idle() && A.idle()) bulk_agree(E, A, view, mismatches == 0, ke, ka, agreed);
        // The machine view is of the agreeing start only.
        if (E.idle() && A.idle()) {
            std::string_view e, a;
            const size_t from = ke;
            while (E.idle() && A.idle()) {
                const bool he = E.next_raw(e);
                const bool ha = A.next_raw(a);
                Fields fields;
                // Both lines lie in their read buffers, padded past the end.
                if (!he || !ha || e != a || !check_padded_line(e.data(), e.size(), fields)) break;
                E.take_raw(fields.kind);
                A.take_raw(fields.kind);
                if (mismatches == 0) view.apply(fields, nullptr, E.lines_read(), A.lines_read());
                agreed[0].line = E.lines_read();
                agreed[1].line = A.lines_read();
                ++ke;
                ++ka;
            }
            if (ke != from) {
                agreed[0].others = E.others_total();
                agreed[1].others = A.others_total();
            }
        }
        const Event* e = E.event(ke);
        const Event* a = A.event(ka);
        if (read_failed()) return kTraceUnreadable;
        if ((!e && ke == 0) || (!a && ka == 0)) {
            if (trouble) {
                std::string text;
                if (!e && ke == 0) text = nothing_to_compare(E, "EXPECTED");
                if (!a && ka == 0) text += (text.empty() ? "" : "\n") + nothing_to_compare(A, "ACTUAL");
                *trouble = text;
            }
            return kTraceUnreadable;
        }
        if (!e && !a) break;
        if (e && a && same_event(*e, *a)) {
            if (mismatches == 0) view.apply(*e, &e->report, e->line, a->line);
            agreed[0] = {e->line, e->others_before};
            agreed[1] = {a->line, a->others_before};
            E.forget_before(++ke);
            A.forget_before(++ka);
            continue;
        }
        // No event at all on one side: nothing was understood, so there is
        // no verdict to give.
        Finding f = classify(E, ke, A, ka, o);
        if (read_failed()) return kTraceUnreadable;
        // Context lines are classified before the non-trace lines are listed.
        E.read_through(f.expected_line + o.context);
        A.read_through(f.actual_line + o.context);
        if (read_failed()) return kTraceUnreadable;
        if (mismatches == 0) {
            header();
            others_listed[0] = E.others_total();
            others_listed[1] = A.others_total();
            first_k = ke;
            first_line = f.actual_line;
        }
        ++mismatches;
        print_mismatch(out, E, A, f, ke, view, agreed, mismatches == 1, o);
        if (mismatches == 1) show_view(out, view, ke, f);
        if (!o.keep_going || !e || !a) break;
        if (o.max_mismatches && mismatches >= o.max_mismatches) {
            stopped = true;
            break;
        }
        if (f.skip_expected) agreed[0] = {e->line, e->others_before};
        if (f.skip_actual) agreed[1] = {a->line, a->others_before};
        ke += f.skip_expected;
        ka += f.skip_actual;
        E.forget_before(ke);
        A.forget_before(ka);
    }
    if (read_failed()) return kTraceUnreadable;
    if (mismatches == 0) {
        header();
        std::fprintf(out, "traces agree: %s events\n", with_commas(ke).c_str());
        return kTracesAgree;
    }
    std::fprintf(out, "first divergence at event %zu, line %lld\n", first_k + 1, first_line);
    if (o.keep_going && !stopped) {
        E.read_to_end();
        ke = E.events_total();
        // The list at the top was as far as the first mismatch had read.
        if (!o.ignore_other)
            for (auto [t, who, before] : {std::tuple{&E, "EXPECTED", others_listed[0]}, std::tuple{&A, "ACTUAL", others_listed[1]}})
                if (t->others_total() != before)
                    std::fprintf(out, "%s %s: %s line%s in all %s no trace line%s\n", who, t->path().c_str(),
                                 with_commas(t->others_total()).c_str(), t->others_total() == 1 ? "" : "s",
                                 t->others_total() == 1 ? "is" : "are", t->others_total() == 1 ? "" : "s");
    }
    if (o.keep_going)
        std::fprintf(out, "%s mismatch%s in %s%s events%s\n", with_commas(mismatches).c_str(), mismatches == 1 ? "" : "es",
                     stopped ? "the first " : "", with_commas(stopped ? ke + 1 : ke).c_str(),
                     stopped ? " (stopped at --max-mismatches)" : "");
    return kTracesDiffer;
}
