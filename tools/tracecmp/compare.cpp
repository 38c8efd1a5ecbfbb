#include "tools/tracecmp/compare.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>

#include "decoder/decode_table.h"
#include "machine/state.h"
#include "disasm/disasm.h"
#include "tools/dis/source_info.h"
#include "tools/dis/symbols.h"
#include "tools/tracecmp/prefix.h"

namespace {



// SREG bit names, bit 7 first.
std::string flag_names(int bits) {
    static const char* const kNames[] = {"C", "Z", "N", "V", "S", "H", "T", "I"};
    std::vector<std::string> names;
    for (int b = 7; b >= 0; --b)
        if (bits & (1 << b)) names.push_back(kNames[b]);
    return join_list(names);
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
    const Event* expected = nullptr;  // the first event in question on each side, when it has one
    const Event* actual = nullptr;
    long long expected_line = 0, actual_line = 0;  // where each has (or would have) it
    size_t skip_expected = 0, skip_actual = 0;     // events it covers on each side
    size_t at_expected = 0;                        // EXPECTED's event it is about (0-based)
    unsigned long long mismatches = 0, missing = 0, extra = 0;
};

uint16_t word_at(const std::vector<uint16_t>& image, int pc) {
    // The fetch sees the word a 13-line word address bus selects.
    return image[static_cast<size_t>(pc) & (kProgramWords - 1)];
}

// Whether the traces are together again at event i of x and j of y: the
// next few events agree in a row, or both traces end there.
bool in_step(TraceReader& x, size_t i, TraceReader& y, size_t j) {
    for (int n = 0; n < kResyncEvents; ++n) {
        const Event* p = x.event(i + static_cast<size_t>(n));
        const Event* q = y.event(j + static_cast<size_t>(n));
        if (!p && !q) return true;
        if (!p || !q || !same_event(*p, *q)) return false;
    }
    return true;
}

// The nearest place within the window where the traces come together
// again: fewest events stepped over in all, and of those the most even
// split, so that a changed event is not read as one missing and one extra.
bool resync(TraceReader& E, size_t ke, TraceReader& A, size_t ka, size_t& skip_e, size_t& skip_a) {
    for (size_t d = 1; d <= 2 * kResyncWindow; ++d) {
        const size_t lo = d > kResyncWindow ? d - kResyncWindow : 0;
        const size_t hi = std::min(d, kResyncWindow);
        std::vector<size_t> splits;
        for (size_t i = lo; i <= hi; ++i)
            if (d - i <= kResyncWindow) splits.push_back(i);
        std::stable_sort(splits.begin(), splits.end(), [&](size_t a, size_t b) {
            const auto gap = [&](size_t i) { return i * 2 > d ? i * 2 - d : d - i * 2; };
            return gap(a) < gap(b);
        });
        for (size_t i : splits) {
            // A trace cannot step past its own end.
            if (!E.event(ke + i) && E.events_total() < ke + i) continue;
            if (!A.event(ka + d - i) && A.events_total() < ka + d - i) continue;
            if (in_step(E, ke + i, A, ka + d - i)) {
                skip_e = i;
                skip_a = d - i;
                return true;
            }
        }
    }
    return false;
}

// One step of the alignment of the events the traces part over.
enum class Step : uint8_t { same, changed, missing, extra };

// Aligns E's events [ke, ke+ne) with A's [ka, ka+na): the longest run of
// events alike in values, and between them pairs changed and the rest
// missing or extra.
std::vector<Step> align(TraceReader& E, size_t ke, size_t ne, TraceReader& A, size_t ka, size_t na) {
    std::vector<std::vector<uint16_t>> lcs(ne + 1, std::vector<uint16_t>(na + 1, 0));
    for (size_t i = ne; i-- > 0;)
        for (size_t j = na; j-- > 0;)
            lcs[i][j] = same_values(*E.event(ke + i), *A.event(ka + j))
                            ? static_cast<uint16_t>(lcs[i + 1][j + 1] + 1)
                            : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    std::vector<Step> steps;
    size_t i = 0, j = 0, run_e = 0, run_a = 0;
    auto flush = [&] {
        const size_t pairs = std::min(run_e, run_a);
        for (size_t k = 0; k < pairs; ++k) steps.push_back(Step::changed);
        for (size_t k = pairs; k < run_e; ++k) steps.push_back(Step::missing);
        for (size_t k = pairs; k < run_a; ++k) steps.push_back(Step::extra);
        run_e = run_a = 0;
    };
    while (i < ne || j < na) {
        if (i < ne && j < na && same_values(*E.event(ke + i), *A.event(ka + j)) && lcs[i][j] == lcs[i + 1][j + 1] + 1) {
            flush();
            steps.push_back(Step::same);
            ++i, ++j;
        } else if (j >= na || (i < ne && lcs[i + 1][j] >= lcs[i][j + 1])) {
            ++run_e, ++i;
        } else {
            ++run_a, ++j;
        }
    }
    flush();
    return steps;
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
    f.what = "different value in the final report (" + join_list(parts) + ")";
    f.expected_line += first_offset_e;
    f.actual_line += first_offset_a;
}

void differ_in_fields(const Event& e, const Event& a, Finding& f) {
    if (e.kind == EventKind::report) {
        differ_in_report(e.report, a.report, f);
        return;
    }
    // A field a line with a defect does not let read is not compared.
    auto differs = [](int x, int y) { return x != y && x >= 0 && y >= 0; };
    std::vector<std::string> parts;
    if (differs(e.target, a.target)) {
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
    if (differs(e.value, a.value)) {
        parts.push_back("value");
        f.details.push_back(string_printf("value: %02x in EXPECTED, %02x in ACTUAL", e.value, a.value));
    }
    if (differs(e.pc, a.pc)) {
        parts.push_back("PC");
        f.details.push_back(string_printf("PC: %04x in EXPECTED, %04x in ACTUAL", e.pc, a.pc));
    }
    if (differs(e.flags, a.flags)) {
        parts.push_back("FLAGS");
        f.details.push_back(string_printf("FLAGS: %02x in EXPECTED, %02x in ACTUAL (%s differ%s)", e.flags, a.flags,
                                flag_names(e.flags ^ a.flags).c_str(),
                                __builtin_popcount(e.flags ^ a.flags) == 1 ? "s" : ""));
    }
    if (differs(e.sp, a.sp)) {
        parts.push_back("SP");
        f.details.push_back(string_printf("SP: %04x in EXPECTED, %04x in ACTUAL", e.sp, a.sp));
    }
    f.what = parts.empty() ? std::string(kind_name(e.kind)) + " not as quorvik prints it" : "different " + join_list(parts);
}


void add_defects(const Event* e, const Event* a, Finding& f) {
    if (e && !e->defect.empty()) f.details.push_back(string_printf("EXPECTED line %lld: %s", e->line, e->defect.c_str()));
    if (a && !a->defect.empty()) f.details.push_back(string_printf("ACTUAL line %lld: %s", a->line, a->defect.c_str()));
}

// A step line where the other trace has had none: -d on one side only.
void step_hint(TraceReader& E, TraceReader& A, const Event* e, const Event* a, Finding& f) {
    const bool e_step = e && e->kind == EventKind::step, a_step = a && a->kind == EventKind::step;
    if (e_step == a_step) return;
    const bool e_steps = E.step_lines() > 0, a_steps = A.step_lines() > 0;
    if (e_steps != a_steps)
        f.details.push_back(string_printf("%s has step lines and %s none so far: was one trace made with -d and the other without?",
                                          e_steps ? "EXPECTED" : "ACTUAL", e_steps ? "ACTUAL" : "EXPECTED"));
}

// An extra register line of r26-r31 in ACTUAL at an ld/st with X+, -Y and
// the like is that instruction's pointer update, which quorvik never
// prints. Only the image can tell which instruction it was.
void pointer_hint(const Event* lone, const CompareOptions& o, Finding& f) {
    if (!o.image || !lone || lone->kind != EventKind::reg || lone->target < 26 || lone->pc < 0) return;
    const int low = pointer_update_low(word_at(*o.image, lone->pc));
    if (low >= 0 && (lone->target & ~1) == low)
        f.details.push_back(string_printf("ACTUAL's line %lld is the pointer update of %s, which quorvik never prints", lone->line,
                                          disassemble(word_at(*o.image, lone->pc), static_cast<uint16_t>(lone->pc)).text.c_str()));
}

std::string line_list(long long first, long long last) {
    return first == last ? string_printf("line %lld", first) : string_printf("lines %lld-%lld", first, last);
}

// What the traces do from the first pair of events that differ, ke and
// ka, to where they come together again: one finding per changed pair and
// one per run of missing or extra events. step_e and step_a say how far
// each trace moves on; lost, that they did not come together within the
// window (one pair is taken as changed).
std::vector<Finding> diverge(TraceReader& E, size_t ke, TraceReader& A, size_t ka, const CompareOptions& o,
                             size_t& step_e, size_t& step_a, bool& lost) {
    std::vector<Finding> out;
    const Event* e = E.event(ke);
    const Event* a = A.event(ka);
    step_e = step_a = 0;
    lost = false;
    if (!a || !e) {
        Finding f;
        f.expected = e;
        f.actual = a;
        f.at_expected = ke;
        f.expected_line = e ? e->line : E.lines_read() + 1;
        f.actual_line = a ? a->line : A.lines_read() + 1;
        TraceReader& ended = a ? E : A;
        const char* who = a ? "EXPECTED" : "ACTUAL";
        f.what = std::string(who) + " ends early";
        f.details.push_back(string_printf("%s has %zu events; %s goes on with a %s", who, a ? ke : ka,
                                          a ? "ACTUAL" : "EXPECTED", kind_name((a ? a : e)->kind)));
        if (ended.unterminated_line())
            f.details.push_back(string_printf("%s's last line, %lld, has no line end: the trace may be cut short", who,
                                              ended.unterminated_line()));
        add_defects(e, a, f);
        out.push_back(std::move(f));
        return out;
    }
    size_t ne = 1, na = 1;
    lost = !resync(E, ke, A, ka, ne, na);
    if (lost) ne = na = 1;
    step_e = ne;
    step_a = na;
    const std::vector<Step> steps = align(E, ke, ne, A, ka, na);
    size_t i = 0, j = 0;
    for (size_t s = 0; s < steps.size();) {
        const Event* x = E.event(ke + i);
        const Event* y = A.event(ka + j);
        Finding f;
        f.expected = x;
        f.actual = y;
        f.at_expected = ke + i;
        f.expected_line = x ? x->line : E.lines_read() + 1;
        f.actual_line = y ? y->line : A.lines_read() + 1;
        size_t run = 1;
        while (s + run < steps.size() && steps[s + run] == steps[s] &&
               (steps[s] == Step::missing || steps[s] == Step::extra))
            ++run;
        switch (steps[s]) {
        case Step::same:
            if (x->defect.empty() && y->defect.empty()) {
                ++i, ++j, ++s;
                continue;
            }
            f.what = string_printf("%s not as quorvik prints it", kind_name(x->kind));
            add_defects(x, y, f);
            f.mismatches = 1;
            f.skip_expected = f.skip_actual = 1;
            ++i, ++j;
            break;
        case Step::changed:
            if (x->kind != y->kind) {
                f.what = "different kind of line";
                f.details.push_back(string_printf("EXPECTED has a %s, ACTUAL a %s", kind_name(x->kind), kind_name(y->kind)));
            } else if (x->kind == EventKind::report && (!x->defect.empty() || !y->defect.empty())) {
                f.what = "final report not as quorvik prints it";
            } else {
                differ_in_fields(*x, *y, f);
            }
            add_defects(x, y, f);
            step_hint(E, A, x, y, f);
            f.mismatches = 1;
            f.skip_expected = f.skip_actual = 1;
            ++i, ++j;
            break;
        case Step::missing: {
            const Event* last = E.event(ke + i + run - 1);
            f.what = run == 1 ? "line missing from ACTUAL" : string_printf("%zu lines missing from ACTUAL", run);
            f.details.push_back(string_printf("ACTUAL has no %s where EXPECTED %s %s", run == 1 ? kind_name(x->kind) : "events",
                                              line_list(x->line, last->line).c_str(), run == 1 ? "has one" : "have theirs") +
                                (y ? string_printf("; its line %lld is EXPECTED's next event", y->line) : std::string()));
            for (size_t k = 0; k < run; ++k) add_defects(E.event(ke + i + k), nullptr, f);
            step_hint(E, A, x, nullptr, f);
            f.missing = run;
            f.skip_expected = run;
            i += run;
            break;
        }
        case Step::extra: {
            const Event* last = A.event(ka + j + run - 1);
            f.what = run == 1 ? "extra line in ACTUAL" : string_printf("%zu extra lines in ACTUAL", run);
            f.details.push_back(string_printf("ACTUAL %s %s that EXPECTED does not", line_list(y->line, last->line).c_str(),
                                              run == 1 ? (std::string("has a ") + kind_name(y->kind)).c_str() : "have events") +
                                (x ? string_printf("; EXPECTED goes on at line %lld", x->line) : std::string()));
            for (size_t k = 0; k < run; ++k) {
                add_defects(nullptr, A.event(ka + j + k), f);
                pointer_hint(A.event(ka + j + k), o, f);
            }
            step_hint(E, A, nullptr, y, f);
            f.extra = run;
            f.skip_actual = run;
            j += run;
            break;
        }
        }
        s += run;
        out.push_back(std::move(f));
    }
    return out;
}

// The line a divergent event starts with, for the headline. Reports are
// shown at the line that differs.

// The line as the event holds it, or as the reader still does; with the
// time the prefix's "time" group takes from it.
std::string headline(TraceReader& t, const Event* ev, long long line) {
    std::string_view raw;
    if (ev && line >= ev->line && line < ev->line + static_cast<long long>(ev->lines.size()))
        raw = ev->lines[static_cast<size_t>(line - ev->line)];
    else if (const std::string_view* text = t.line(line))
        raw = *text;
    else
        return string_printf("line %lld: (end of trace)", line);
    const std::string time = t.time_of(raw);
    return string_printf("line %lld", line) + (time.empty() ? "" : " (time " + printable(time) + ")") + ": " + printable(raw);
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
        const std::string time = t.time_of(*text);
        std::string line = string_printf("%c %6lld  ", mark, n) + (time.empty() ? "" : "(time " + printable(time) + ")  ") +
                           printable(*text);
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
    std::fprintf(out, "  EXPECTED %s\n", headline(E, f.expected, f.expected_line).c_str());
    std::fprintf(out, "  ACTUAL   %s\n", headline(A, f.actual, f.actual_line).c_str());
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
    constexpr size_t kHeld = 256;  // no more than the smallest ring
    TraceReader::Taken held[kHeld], order[kHeld];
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
        const long long e_line = E.lines_read(), a_line = A.lines_read();
        while (p < end) {
            bool cr = false;
            const size_t length = take_trace_line(p, end, f, cr);
            if (length == 0) break;
            // Only the last lines need a slot in the rings, and they lie at
            // the same offsets in both blocks.
            held[static_cast<size_t>(lines) % kHeld] = {static_cast<uint32_t>(p - start), static_cast<uint32_t>(length), 0};
            last = p;
            last_size = length;
            if (build_view) view.apply(f, nullptr, e_line + lines + 1, a_line + lines + 1);
            if (cr) {
                if (first_crlf < 0) first_crlf = lines;
                ++crlf;
            } else if (first_lf < 0) {
                first_lf = lines;
            }
            steps += f.kind == EventKind::step;
            ++lines;
            p += length + (cr ? 2 : 1);
            if (p - start > (1 << 30)) break;  // offsets stay within 32 bits
        }
        if (lines == 0) return;
        // The stamp of the last line, left unread above.
        if (build_view && check_padded_line(last, last_size, f)) view.stamp(f);
        const size_t count = std::min<size_t>(static_cast<size_t>(lines), kHeld);
        for (size_t k = 0; k < count; ++k) order[k] = held[(static_cast<size_t>(lines) - count + k) % kHeld];
        const size_t bytes = static_cast<size_t>(p - start);
        E.take_lines(order, count, lines, bytes, crlf, steps, first_crlf, first_lf, 0);
        A.take_lines(order, count, lines, bytes, crlf, steps, first_crlf, first_lf, 0);
        ke += static_cast<size_t>(lines);
        ka += static_cast<size_t>(lines);
        agreed[0] = {E.lines_read(), E.others_total()};
        agreed[1] = {A.lines_read(), A.others_total()};
    }
}

// Two trace lines (33 to 43 bytes, padded) alike, in three loads of
// sixteen bytes each, the last overlapping.
inline bool same_line(const char* a, const char* b, size_t n) {
    return std::memcmp(a, b, 16) == 0 && std::memcmp(a + 16, b + 16, 16) == 0 &&
           std::memcmp(a + n - 16, b + n - 16, 16) == 0;
}

// The same for an ACTUAL with a prefix: each of its lines is EXPECTED's
// line with a whole match of the prefix before it, the shape of which
// the matcher has mostly seen already.
void bulk_prefixed(TraceReader& E, TraceReader& A, View& view, bool build_view, size_t& ke, size_t& ka,
                   Agreed (&agreed)[2]) {
    PrefixMatcher& prefix = *A.prefix();
    constexpr size_t kHeld = 256;  // no more than the smallest ring
    TraceReader::Taken held_e[kHeld], held_a[kHeld];
    while (E.idle() && A.idle() && E.whole_line_ahead() && A.whole_line_ahead()) {
        const std::string_view eb = E.unread(), ab = A.unread();
        const char* p = eb.data();
        const char* const p_end = p + eb.size();
        const char* q = ab.data();
        const char* const q_end = q + ab.size();
        long long lines = 0, first_crlf[2] = {-1, -1}, first_lf[2] = {-1, -1};
        unsigned long long crlf[2] = {}, steps = 0;
        Fields f;
        const char* last = nullptr;
        size_t last_size = 0;
        size_t guess = 0;  // the last prefix's length: the next one mostly has it too
        for (;;) {
            bool cr = false;
            const size_t length = take_trace_line(p, p_end, f, cr);
            if (length == 0) break;
            // Where the line ends, if its prefix is as long as the last
            // and no line end comes sooner; otherwise it is looked for.
            const char* nl = q + guess + length;
            if (!(guess && nl < q_end && (*nl == '\n' || (*nl == '\r' && nl + 1 < q_end && nl[1] == '\n')) &&
                  !std::memchr(q, '\n', guess + length)))
                nl = static_cast<const char*>(std::memchr(q, '\n', static_cast<size_t>(q_end - q)));
            if (!nl) break;
            size_t n = static_cast<size_t>(nl - q);
            const bool a_cr = nl[0] == '\r' || (n > 0 && q[n - 1] == '\r');
            if (nl[0] == '\r') ++nl;
            else n -= a_cr;
            // A line without a prefix goes the slow way, which makes sure
            // the regex would not cut into it.
            if (n <= length || !same_line(q + n - length, p, length) ||
                !prefix.takes(std::string_view(q, n - length), n, true))
                break;
            guess = n - length;
            const size_t slot = static_cast<size_t>(lines) % kHeld;
            held_e[slot] = {static_cast<uint32_t>(p - eb.data()), static_cast<uint32_t>(length), 0};
            held_a[slot] = {static_cast<uint32_t>(q - ab.data()), static_cast<uint32_t>(n), static_cast<uint32_t>(n - length)};
            for (int side = 0; side < 2; ++side) {
                if (side ? a_cr : cr) {
                    if (first_crlf[side] < 0) first_crlf[side] = lines;
                    ++crlf[side];
                } else if (first_lf[side] < 0) {
                    first_lf[side] = lines;
                }
            }
            steps += f.kind == EventKind::step;
            if (build_view) view.apply(f, nullptr, E.lines_read() + lines + 1, A.lines_read() + lines + 1);
            last = p;
            last_size = length;
            ++lines;
            p += length + (cr ? 2 : 1);
            q = nl + 1;
            // Offsets stay within 32 bits, and a block this size is plenty.
            if (p - eb.data() > (1 << 30) || q - ab.data() > (1 << 30)) break;
        }
        if (lines == 0) return;
        if (build_view && check_padded_line(last, last_size, f)) view.stamp(f);
        // The held lines in order, oldest first.
        const size_t count = std::min<size_t>(static_cast<size_t>(lines), kHeld);
        TraceReader::Taken order_e[kHeld], order_a[kHeld];
        for (size_t k = 0; k < count; ++k) {
            const size_t slot = (static_cast<size_t>(lines) - count + k) % kHeld;
            order_e[k] = held_e[slot];
            order_a[k] = held_a[slot];
        }
        E.take_lines(order_e, count, lines, static_cast<size_t>(p - eb.data()), crlf[0], steps, first_crlf[0], first_lf[0], 0);
        A.take_lines(order_a, count, lines, static_cast<size_t>(q - ab.data()), crlf[1], steps, first_crlf[1], first_lf[1],
                     static_cast<unsigned long long>(lines));
        ke += static_cast<size_t>(lines);
        ka += static_cast<size_t>(lines);
        agreed[0] = {E.lines_read(), E.others_total()};
        agreed[1] = {A.lines_read(), A.others_total()};
    }
}

std::string counted(unsigned long long n, const char* one, const char* many) {
    return with_commas(n) + " " + (n == 1 ? one : many);
}

}  // namespace

int compare_traces(TraceReader& E, TraceReader& A, const CompareOptions& o, std::FILE* out, std::string* trouble) {
    View view;
    size_t ke = 0, ka = 0;
    unsigned long long findings = 0, mismatches = 0, missing = 0, extra = 0;
    size_t first_k = 0;
    long long first_line = 0;
    bool stopped = false, lost = false;
    size_t stop_events = 0;  // EXPECTED's events the comparison reached when it stopped
    Agreed agreed[2];
    unsigned long long others_listed[2] = {};
    auto failed = [&] {
        if (!E.read_error().empty() || !A.read_error().empty()) return true;
        if (E.trouble().empty() && A.trouble().empty()) return false;
        if (trouble) *trouble = E.trouble().empty() ? A.trouble() : E.trouble();
        return true;
    };
    // A prefix that took nothing from any line read is not the prefix
    // these lines have: no verdict through it.
    auto prefix_unused = [&] {
        for (TraceReader* t : {&E, &A})
            if (t->has_prefix() && t->prefixed_lines() == 0) {
                if (trouble)
                    *trouble = string_printf("--prefix takes nothing from any of the %s lines of %s read (%s %s):"
                                             " is it the prefix its lines have?",
                                             with_commas(static_cast<unsigned long long>(t->lines_read())).c_str(),
                                             t == &E ? "EXPECTED" : "ACTUAL", t == &E ? "EXPECTED" : "ACTUAL", t->path().c_str());
                return true;
            }
        return false;
    };
    auto header = [&] {
        for (auto [t, who] : {std::pair{&E, "EXPECTED"}, std::pair{&A, "ACTUAL"}})
            if (t->had_bom())
                std::fprintf(out, "%s %s: starts with a UTF-8 byte order mark (<U+FEFF>), left out\n", who, t->path().c_str());
        show_line_ends(out, E, "EXPECTED");
        show_line_ends(out, A, "ACTUAL");
        if (!o.ignore_other) {
            show_others(out, E, "EXPECTED");
            show_others(out, A, "ACTUAL");
        }
    };
    const bool prefixed = E.has_prefix() || A.has_prefix();
    for (;;) {
        // Lockstep over lines both traces spell alike: one check of the
        // layout serves both. Anything else goes the slow way below.
        if (E.idle() && A.idle()) {
            if (!prefixed)
                bulk_agree(E, A, view, findings == 0, ke, ka, agreed);
            else if (!E.has_prefix())
                bulk_prefixed(E, A, view, findings == 0, ke, ka, agreed);
        }
        // The machine view is of the agreeing start only.
        if (E.idle() && A.idle()) {
            std::string_view e, a;
            const size_t from = ke;
            while (E.idle() && A.idle()) {
                Fields fields;
                // Both lines lie in their read buffers, padded past the end.
                // The stamp is read once, of the last line taken.
                if (!E.next_raw(e) || !check_padded_line_unstamped(e.data(), e.size(), fields)) break;
                if (A.has_prefix() ? !A.next_matching(e) : !A.next_raw(a) || e != a) break;
                E.take_raw(fields.kind);
                A.take_raw(fields.kind);
                if (findings == 0) view.apply(fields, nullptr, E.lines_read(), A.lines_read());
                agreed[0].line = E.lines_read();
                agreed[1].line = A.lines_read();
                ++ke;
                ++ka;
            }
            Fields stamp;
            if (findings == 0 && ke != from && check_line(E.judged_line(agreed[0].line), stamp)) view.stamp(stamp);
            if (ke != from) {
                agreed[0].others = E.others_total();
                agreed[1].others = A.others_total();
            }
        }
        const Event* e = E.event(ke);
        const Event* a = A.event(ka);
        if (failed()) return kTraceUnreadable;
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
            if (findings == 0) view.apply(*e, &e->report, e->line, a->line);
            agreed[0] = {e->line, e->others_before};
            agreed[1] = {a->line, a->others_before};
            E.forget_before(++ke);
            A.forget_before(++ka);
            continue;
        }
        if (findings == 0) {
            // The lines shown around the first divergence stay at hand
            // however far the search for the next agreeing events reads.
            const long long before = std::max(o.context, 3);
            E.keep_lines((e ? e->line : E.lines_read() + 1) - before, (e ? e->line : E.lines_read() + 1) + o.context);
            A.keep_lines((a ? a->line : A.lines_read() + 1) - before, (a ? a->line : A.lines_read() + 1) + o.context);
        }
        size_t step_e = 0, step_a = 0;
        const std::vector<Finding> found = diverge(E, ke, A, ka, o, step_e, step_a, lost);
        if (failed()) return kTraceUnreadable;
        for (const Finding& f : found) {
            if (findings == 0) {
                // Context lines are classified before the non-trace lines are listed.
                E.read_through(f.expected_line + o.context);
                A.read_through(f.actual_line + o.context);
                if (failed() || prefix_unused()) return kTraceUnreadable;
                header();
                others_listed[0] = E.others_total();
                others_listed[1] = A.others_total();
                first_k = f.at_expected;
                first_line = f.actual_line;
            }
            ++findings;
            mismatches += f.mismatches;
            missing += f.missing;
            extra += f.extra;
            print_mismatch(out, E, A, f, f.at_expected, view, agreed, findings == 1, o);
            if (findings == 1) show_view(out, view, f.at_expected, f);
            if (!o.keep_going) break;
            if (o.max_mismatches && findings >= o.max_mismatches) {
                stopped = true;
                stop_events = f.at_expected + std::max<size_t>(f.skip_expected, 1);
                break;
            }
        }
        if (!e || !a) {
            // A trace that ends early lacks every event the other goes on with.
            TraceReader& longer = e ? E : A;
            longer.read_to_end();
            if (failed()) return kTraceUnreadable;
            (e ? missing : extra) += longer.events_total() - (e ? ke : ka);
            break;
        }
        if (lost) stop_events = ke + step_e;
        if (!o.keep_going || stopped || lost) break;
        const Event* last_e = step_e ? E.event(ke + step_e - 1) : nullptr;
        const Event* last_a = step_a ? A.event(ka + step_a - 1) : nullptr;
        if (last_e) agreed[0] = {last_e->line, last_e->others_before};
        if (last_a) agreed[1] = {last_a->line, last_a->others_before};
        ke += step_e;
        ka += step_a;
        E.forget_before(ke);
        A.forget_before(ka);
    }
    if (failed()) return kTraceUnreadable;
    if (findings == 0) {
        if (prefix_unused()) return kTraceUnreadable;
        header();
        std::fprintf(out, "traces agree: %s events\n", with_commas(ke).c_str());
        return kTracesAgree;
    }
    std::fprintf(out, "first divergence at event %zu, line %lld\n", first_k + 1, first_line);
    const bool whole = o.keep_going && !stopped && !lost;
    if (whole) {
        E.read_to_end();
        if (failed()) return kTraceUnreadable;
        ke = E.events_total();
        // The list at the top was as far as the first mismatch had read.
        if (!o.ignore_other)
            for (auto [t, who, before] : {std::tuple{&E, "EXPECTED", others_listed[0]}, std::tuple{&A, "ACTUAL", others_listed[1]}})
                if (t->others_total() != before)
                    std::fprintf(out, "%s %s: %s line%s in all %s no trace line%s\n", who, t->path().c_str(),
                                 with_commas(t->others_total()).c_str(), t->others_total() == 1 ? "" : "s",
                                 t->others_total() == 1 ? "is" : "are", t->others_total() == 1 ? "" : "s");
    }
    if (o.keep_going) {
        std::fprintf(out, "%s, %s, %s in %s%s events", counted(mismatches, "mismatch", "mismatches").c_str(),
                     counted(missing, "missing event", "missing events").c_str(),
                     counted(extra, "extra event", "extra events").c_str(), whole ? "" : "the first ",
                     with_commas(whole ? ke : stop_events).c_str());
        if (stopped) std::fprintf(out, " (stopped at --max-mismatches)");
        if (lost)
            std::fprintf(out, " (stopped: the traces do not agree again on %d events in a row within %zu events of either)",
                         kResyncEvents, kResyncWindow);
        std::fprintf(out, "\n");
    }
    return kTracesDiffer;
}
