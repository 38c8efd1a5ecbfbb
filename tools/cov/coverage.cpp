/*
 * Keeps one fixed list of named bins and counts runs against it. The list is built once, on the
 * first call of model(), and a bin's position in it is its identity: Counts holds a vector
 * parallel to the list, and the reports walk the two side by side. Coverage files carry names
 * instead of positions, so from_file looks them up through Model::find before the counts join a
 * total. The helpers region_of, io_bin and offset_range give subscripts into the Model arrays, so
 * their return values, the name tables and the loops in build() must change together.
 */
#include "tools/cov/coverage.h"

#include <algorithm>
#include <map>
#include <sstream>

#include "disasm/disasm.h"

namespace qvcov {

using qvgen::Form;
using qvgen::kFormCount;
using qvgen::kForms;
using qvgen::Shape;

// Subscripts are the values region_of returns, and build() makes the names of the read and write
// bins from them. Renaming an entry renames its bins, so from_file then refuses files written
// before the change.
const char* const kRegionNames[kRegions] = {"io", "ram", "page2", "alias", "alias-under-io",
                                            "window", "window-repeat", "window-beyond-ffff"};
namespace {
// In the same order as kAddr in io_bin, plus a last entry for the addresses not listed there: 0x32
// is kAddr[6], and kIoNames[6] is "status 0x32".
const char* const kIoNames[kIoRegs] = {"latch 0x03",         "latch 0x07", "latch 0x08", "indirect-high 0x1e",
                                       "indirect-port 0x1f", "indirect-low 0x20", "status 0x32", "command 0x33",
                                       "spl 0x3d",           "sph 0x3e",   "sreg 0x3f",  "other"};
const char* const kBranchSet[8] = {"brcs", "breq", "brmi", "brvs", "brlt", "brhs", "brts", "brie"};
const char* const kBranchClear[8] = {"brcc", "brne", "brpl", "brvc", "brge", "brhc", "brtc", "brid"};
constexpr const char* kHeader = "quorvik-cov coverage 1";

bool has_register_field(Shape s) {
    return s == Shape::two_regs || s == Shape::one_reg || s == Shape::reg_bit || s == Shape::displaced ||
           s == Shape::in_out;
}

Model build() {
    Model m;
    // Returns the position of the new bin, which the Model arrays store. The order of the calls
    // fixes the order of files and reports. Names must be unique across groups, because
    // Model::find maps a name to one position and a second bin of that name would take over the
    // entry.
    auto add = [&](const std::string& group, const std::string& name, Need need = Need::defaults,
                   std::string note = "") {
        m.bins.push_back({group, name, need, std::move(note)});
        return static_cast<int>(m.bins.size() - 1);
    };
    for (int i = 0; i < kFormCount; ++i) {
        const Form& f = kForms[i];
        const std::string n = f.name;
        m.hit[i] = add("form", n);
        m.plain[i] = has_register_field(f.shape) ? add("form", n + " plain") : kNoBin;
        m.alias[i] = has_register_field(f.shape) ? add("form", n + " alias") : kNoBin;
        m.pointer[i] = f.pointer != qvgen::Pointer::none ? add("form", n + " pointer-register") : kNoBin;
        for (int b = 0; b < 8; ++b)
            for (int v = 0; v < 2; ++v) {
                // can0 and can1 are masks with one bit per flag, for the flag ending as 0 or as 1.
                // With can1 = 0x02 and can0 = 0x00 a form gets a bin for flag 1 being 1 and kNoBin
                // for the other fifteen cases.
                const bool can = ((v ? f.can1 : f.can0) >> b) & 1;
                // Marks the flag bins of io_bit forms as Need::exbi, so that --require default
                // does not fail over them.
                const bool exbi = f.kind == qvgen::Kind::io_bit;
                m.flag[i][b][v] = can ? add("flags", n + " " + qvgen::kFlagNames[b] + "=" + char('0' + v),
                                            exbi ? Need::exbi : Need::defaults)
                                      : kNoBin;
            }
        // Set explicitly, since the arrays start out as 0 and that is the position of a real bin.
        m.taken[i] = m.not_taken[i] = kNoBin;
        if (f.kind == qvgen::Kind::skip) {
            m.taken[i] = add("transfer", n + " skips");
            m.not_taken[i] = add("transfer", n + " does not skip");
        }
        m.undefined[i] = qvgen::updates_pointer(f) ? add("end", "undefined " + n, Need::undefined) : kNoBin;
    }
    // Branches by condition: the bins of BRBS and BRBC say which bit.
    for (int set = 0; set < 2; ++set)
        for (int b = 0; b < 8; ++b) {
            const std::string n = set ? kBranchSet[b] : kBranchClear[b];
            m.branch_taken[set][b] = add("transfer", n + " taken");
            m.branch_not_taken[set][b] = add("transfer", n + " not taken");
        }
    for (int i = 0; i < kFormCount; ++i) m.skipped[i] = add("skip", std::string("skipped ") + kForms[i].name);
    m.skipped_undecodable = add("skip", "skipped undecodable", Need::undecodable);
    for (int r = 0; r < kRegions; ++r) {
        m.read[r] = add("region", std::string("read ") + kRegionNames[r]);
        m.write[r] = add("region", std::string("write ") + kRegionNames[r]);
    }
    m.write_page2_locked = add("region", "write page2 locked (dropped)");
    m.write_page2_unlocked = add("region", "write page2 unlocked");
    m.write_window_locked = add("region", "write window locked (dropped)");
    m.write_window_unlocked = add("region", "write window unlocked");
    m.indirect_page2_locked = add("region", "indirect write page2 locked (lands)");
    m.indirect_under_io = add("region", "indirect write below 0x40");
    for (int r = 0; r < kIoRegs; ++r) {
        m.io_read[r] = add("io", std::string("read ") + kIoNames[r]);
        m.io_write[r] = add("io", std::string("write ") + kIoNames[r]);
    }
    m.pm_unlocked = add("lock", "program memory unlocked");
    m.pm_locked = add("lock", "program memory locked again");
    m.page2_unlocked = add("lock", "page 2 unlocked");
    m.page2_locked = add("lock", "page 2 locked again");
    m.both_locked = add("lock", "command written, locks unchanged");
    m.wrap_down = add("stack", "push at SP 0000 (wraps to ffff)");
    m.wrap_up = add("stack", "pop at SP ffff (wraps to 0000)");
    m.push_io = add("stack", "push into the I/O registers");
    m.push_window = add("stack", "push into the window");
    m.pm_word_written = add("program", "program word written");
    m.pm_latch_only = add("program", "write latch loaded");
    m.pm_rewritten_ran = add("program", "rewritten word ran");
    // Short is what a block of its own reaches; long what crosses other
    // code; near the limit the last eighth of the range, where an offset's
    // top bits are set.
    const char* const kTransfers[3] = {"branch", "rjmp", "rcall"};
    for (int t = 0; t < 3; ++t) {
        // These limits repeat those in offset_range, and the six subscripts are its return values,
        // so both places must agree. For a branch near is 64 - 64 / 8 = 56, which gives -64..-57,
        // -56..-32, -31..-1, 0..31, 32..55 and 56..63; for rjmp and rcall near is 1792.
        const int limit = t == 0 ? 64 : 2048, long_at = t == 0 ? 32 : 256, near = limit - limit / 8;
        const std::string n = kTransfers[t];
        m.offset[t][0] = add("offset", n + string_printf(" back near the limit (-%d..-%d)", limit, near + 1));
        m.offset[t][1] = add("offset", n + string_printf(" back long (-%d..-%d)", near, long_at));
        m.offset[t][2] = add("offset", n + string_printf(" back short (-%d..-1)", long_at - 1));
        m.offset[t][3] = add("offset", n + string_printf(" forward short (0..%d)", long_at - 1));
        m.offset[t][4] = add("offset", n + string_printf(" forward long (%d..%d)", long_at, near - 1));
        m.offset[t][5] = add("offset", n + string_printf(" forward near the limit (%d..%d)", near, limit - 1));
    }
    m.end_sleep = add("end", "ended at SLEEP");
    m.end_undefined = add("end", "ended at an undefined combination", Need::undefined);
    m.end_limit = add("end", "ended at the step limit", Need::never,
                      "every generated program reaches SLEEP within the bound its listing states");
    m.undecodable_ran = add("end", "undecodable word ran", Need::undecodable);
    return m;
}

std::string json_string(const std::string& s) {
    std::string o = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') o += '\\';
        o += c;
    }
    return o + "\"";
}
// Works one character at a time, so the & of an entity just written is not escaped again. Double
// quotes pass through, so a name put into a title attribute must hold none.
std::string html_escape(const std::string& s) {
    std::string o;
    for (char c : s) o += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
    return o;
}

}  // namespace

int offset_range(int k, int limit) {
    const int long_at = limit == 64 ? 32 : 256, near = limit - limit / 8;
    // Tested from the far end inwards, so the first match is the outermost range. For limit 64
    // near is 56: k = -57 gives 0, -56 gives 1 and -31 gives 2, while 31 gives 3, 55 gives 4 and
    // 56 gives 5. The extra one on the negative side is there because offsets reach one word
    // further back than forward.
    if (k < 0) return k <= -(near + 1) ? 0 : k <= -long_at ? 1 : 2;
    return k >= near ? 5 : k >= long_at ? 4 : 3;
}

// These words are also what --require is compared with and what the JSON report prints under
// needs, so changing one changes both.
const char* need_name(Need n) {
    switch (n) {
    case Need::defaults: return "default";
    case Need::exbi: return "exbi";
    case Need::undefined: return "undefined";
    case Need::undecodable: return "undecodable";
    case Need::never: return "never";
    }
    return "?";
}

const Model& model() {
    static const Model m = build();
    return m;
}

int Model::find(const std::string& name) const {
    // Built on the first call from the Model that makes it, then kept for later calls from
    // whichever object. It therefore suits the one constant instance that model() hands out.
    static const std::map<std::string, int> index = [this] {
        std::map<std::string, int> x;
        for (size_t i = 0; i < bins.size(); ++i) x[bins[i].name] = static_cast<int>(i);
        return x;
    }();
    const auto it = index.find(name);
    return it == index.end() ? kNoBin : it->second;
}

// The order of the tests matters. Below 0x4000 addresses 0x800 apart share an index, and page 2 is
// tested before the alias, so 0x0A10, with index 0x210, is page2 and not alias. 0x0805 has index 5
// and is alias-under-io, 0x0900 is alias and 0x0100 is ram.
int region_of(uint32_t a, unsigned window_bytes) {
    if (a < 0x40) return 0;
    if (a < 0x4000) {
        const uint32_t index = a & 0x7FF;
        if (index >= 0x200 && index < 0x300) return 2;
        if (a >= 0x800) return index < 0x40 ? 4 : 3;
        return 1;
    }
    // Must come before the window test: 0x10000 lies 0xC000 past the window's start and would
    // otherwise be taken for the window or its repeat.
    if (a > 0xFFFF) return 7;
    // The subtraction cannot wrap here, since smaller addresses have already returned. With a
    // window of 0x2000 bytes, 0x5FFF is 0x1FFF in and gives 5, while 0x6000 gives 6.
    return a - 0x4000 >= window_bytes ? 6 : 5;
}

int io_bin(unsigned a) {
    static const unsigned kAddr[kIoRegs - 1] = {0x03, 0x07, 0x08, 0x1E, 0x1F, 0x20, 0x32, 0x33, 0x3D, 0x3E, 0x3F};
    for (int i = 0; i < kIoRegs - 1; ++i)
        if (kAddr[i] == a) return i;
    return kIoRegs - 1;
}

Counts::Counts() : bins(model().bins.size(), 0) {}

// Both sides were sized from the same model, so position i means the same bin in each.
void Counts::add(const Counts& o) {
    runs += o.runs;
    instructions += o.instructions;
    for (size_t i = 0; i < bins.size(); ++i) bins[i] += o.bins[i];
}

// The count stands before the name because names contain spaces: "bin 3 ADD C=1" can be split
// after the count and the rest taken whole. Bins at 0 are written too, as from_file refuses a file
// that lacks one.
std::string to_file(const Counts& c) {
    std::string t = std::string(kHeader) + "\n";
    t += "runs " + std::to_string(c.runs) + "\n";
    t += "instructions " + std::to_string(c.instructions) + "\n";
    for (size_t i = 0; i < c.bins.size(); ++i) t += "bin " + std::to_string(c.bins[i]) + " " + model().bins[i].name + "\n";
    return t;
}

std::string from_file(const std::string& text, Counts& into) {
    std::istringstream in(text);
    std::string line;
    int n = 0;
    // Filled in place of into, which is touched by nothing but the add at the end. A file refused
    // half way therefore leaves the running total as it was.
    Counts c;
    std::vector<bool> seen(c.bins.size(), false);
    auto number = [](const std::string& s, uint64_t& v) {
        // Digits alone are accepted, as std::stoull would also take blanks and a sign. Nineteen
        // digits are at most 9999999999999999999, below 2^64, so the conversion cannot throw for
        // range.
        if (s.empty() || s.size() > 19 || s.find_first_not_of("0123456789") != std::string::npos) return false;
        v = std::stoull(s);
        return true;
    };
    bool runs = false, instructions = false;
    while (std::getline(in, line)) {
        ++n;
        const std::string where = "line " + std::to_string(n) + ": ";
        if (n == 1) {
            if (line != kHeader) return where + "not a quorvik-cov coverage file (expected \"" + kHeader + "\")";
            continue;
        }
        const size_t sp = line.find(' ');
        const std::string key = line.substr(0, sp);
        // Without a space sp is npos and sp + 1 would wrap to 0, giving the key back as its own
        // value. An empty rest makes a bare "runs" a bad number.
        const std::string rest = sp == std::string::npos ? "" : line.substr(sp + 1);
        uint64_t v = 0;
        if (key == "runs" || key == "instructions") {
            if (!number(rest, v)) return where + "bad number";
            (key == "runs" ? c.runs : c.instructions) = v;
            (key == "runs" ? runs : instructions) = true;
        } else if (key == "bin") {
            const size_t sp2 = rest.find(' ');
            if (sp2 == std::string::npos || !number(rest.substr(0, sp2), v)) return where + "bad bin line";
            const int b = model().find(rest.substr(sp2 + 1));
            if (b == kNoBin) return where + "unknown bin \"" + rest.substr(sp2 + 1) + "\"";
            if (seen[b]) return where + "bin \"" + rest.substr(sp2 + 1) + "\" twice";
            seen[b] = true;
            c.bins[b] = v;
        } else {
            return where + "not a line of a coverage file";
        }
    }
    if (n == 0) return "empty file";
    if (!runs || !instructions) return "no runs or instructions line";
    // A bin without a line is refused instead of being read as 0, which the reports would show as
    // a hole.
    for (size_t i = 0; i < seen.size(); ++i)
        if (!seen[i]) return "bin \"" + model().bins[i].name + "\" missing (written by another version?)";
    into.add(c);
    return "";
}

std::vector<int> holes(const Counts& c, const std::vector<Need>& needs) {
    std::vector<int> h;
    // With an empty needs list std::find matches nothing and the result is empty, which is how
    // main ends with status 0 when --require is not given.
    for (size_t i = 0; i < c.bins.size(); ++i)
        if (c.bins[i] == 0 && std::find(needs.begin(), needs.end(), model().bins[i].need) != needs.end())
            h.push_back(static_cast<int>(i));
    return h;
}

namespace {
struct Summary {
    size_t total = 0, hit = 0;
};
Summary summary(const Counts& c) {
    Summary s;
    s.total = c.bins.size();
    for (uint64_t v : c.bins) s.hit += v != 0;
    return s;
}
std::string why(const Bin& b) {
    switch (b.need) {
    case Need::defaults: return "";
    case Need::exbi: return "needs -exbi";
    case Need::undefined: return "needs quorvik-gen --undefined";
    case Need::undecodable: return "needs quorvik-gen --undecodable";
    case Need::never: return "not a generator target: " + b.note;
    }
    return "";
}
}  // namespace

std::string report_text(const Counts& c) {
    const Model& m = model();
    const Summary s = summary(c);
    std::string t = string_printf("coverage: %llu runs, %llu instructions, %zu of %zu bins hit (%.1f%%)\n",
                                  static_cast<unsigned long long>(c.runs),
                                  static_cast<unsigned long long>(c.instructions), s.hit, s.total,
                                  s.total ? 100.0 * s.hit / s.total : 0.0);
    t += string_printf("holes: %zu\n", s.total - s.hit);
    for (size_t i = 0; i < m.bins.size(); ++i)
        if (c.bins[i] == 0) {
            const std::string w = why(m.bins[i]);
            t += string_printf("  %-9s %-40s%s\n", m.bins[i].group.c_str(), m.bins[i].name.c_str(),
                               w.empty() ? "" : ("  " + w).c_str());
        }
    t += "by group:\n";
    // Collected in order of first appearance, searching the names so far, because the bins of a
    // group need not be adjacent: build() adds form and flags bins form by form.
    std::vector<std::string> groups;
    for (const Bin& b : m.bins)
        if (std::find(groups.begin(), groups.end(), b.group) == groups.end()) groups.push_back(b.group);
    for (const std::string& g : groups) {
        size_t n = 0, h = 0;
        for (size_t i = 0; i < m.bins.size(); ++i)
            if (m.bins[i].group == g) ++n, h += c.bins[i] != 0;
        t += string_printf("  %-9s %4zu of %4zu\n", g.c_str(), h, n);
    }
    t += "hits:\n";
    for (size_t i = 0; i < m.bins.size(); ++i)
        if (c.bins[i] != 0)
            t += string_printf("  %-9s %-40s %10llu\n", m.bins[i].group.c_str(), m.bins[i].name.c_str(),
                               static_cast<unsigned long long>(c.bins[i]));
    return t;
}

std::string report_json(const Counts& c) {
    const Model& m = model();
    const Summary s = summary(c);
    std::string t = "{\n";
    t += string_printf("  \"runs\": %llu,\n  \"instructions\": %llu,\n  \"bins_total\": %zu,\n  \"bins_hit\": %zu,\n",
                       static_cast<unsigned long long>(c.runs), static_cast<unsigned long long>(c.instructions),
                       s.total, s.hit);
    t += "  \"holes\": [";
    // JSON allows no trailing comma, so the separator goes before each name but the first; the
    // bins array below tests for the last entry instead.
    bool first = true;
    for (size_t i = 0; i < m.bins.size(); ++i)
        if (c.bins[i] == 0) t += (first ? "" : ", ") + json_string(m.bins[i].name), first = false;
    t += "],\n  \"bins\": [\n";
    for (size_t i = 0; i < m.bins.size(); ++i)
        t += string_printf("    {\"group\": %s, \"name\": %s, \"count\": %llu, \"needs\": \"%s\"}%s\n",
                           json_string(m.bins[i].group).c_str(), json_string(m.bins[i].name).c_str(),
                           static_cast<unsigned long long>(c.bins[i]), need_name(m.bins[i].need),
                           i + 1 < m.bins.size() ? "," : "");
    return t + "  ]\n}\n";
}

std::string report_html(const Counts& c) {
    const Model& m = model();
    const Summary s = summary(c);
    auto cell = [&](int bin) {
        // Must come before the lookup: kNoBin is -1 and would index far outside c.bins.
        if (bin == kNoBin) return std::string("<td class=na>&ndash;</td>");
        const uint64_t v = c.bins[bin];
        return string_printf("<td class=%s title=\"%s: %llu\">%s</td>", v ? "hit" : "hole",
                             html_escape(m.bins[bin].name).c_str(), static_cast<unsigned long long>(v),
                             v ? std::to_string(v).c_str() : "0");
    };
    // A cell the form cannot produce is hatched dark grey with a dash, so
    // it reads neither as a hole (red) nor as an empty or white cell; the
    // grid's header row stays in view over its 70 rows.
    std::string t =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>quorvik coverage</title>\n"
        "<style>body{font-family:sans-serif;font-size:13px}table{border-collapse:separate;border-spacing:0;margin-bottom:1em}"
        "td,th{border:1px solid #ccc;padding:1px 4px;text-align:right}"
        "th{background:#ddd;position:sticky;top:0;z-index:1}"
        "td.hit{background:#bfe6bf}td.hole{background:#e05050;color:#fff;font-weight:bold}"
        "td.na{background:repeating-linear-gradient(135deg,#8c8c8c 0 2px,#c8c8c8 2px 6px);color:#333;text-align:center}"
        "td.name{text-align:left;font-family:monospace}span.key{display:inline-block;width:2.5em;margin:0 .3em}"
        "</style></head><body>\n";
    t += string_printf("<h1>quorvik coverage</h1><p>%llu runs, %llu instructions, %zu of %zu bins hit (%.1f%%).</p>\n",
                       static_cast<unsigned long long>(c.runs), static_cast<unsigned long long>(c.instructions),
                       s.hit, s.total, s.total ? 100.0 * s.hit / s.total : 0.0);
    t += "<p><table><tr><td class=hit>12</td><td class=name>hit, with its count</td>"
         "<td class=hole>0</td><td class=name>a hole</td>"
         "<td class=na>&ndash;</td><td class=name>the form cannot produce it: no bin</td></tr></table></p>\n";
    // The holes first, as the text report gives them.
    t += string_printf("<h2>Holes: %zu</h2>\n<table>", s.total - s.hit);
    for (size_t i = 0; i < m.bins.size(); ++i)
        if (c.bins[i] == 0)
            t += "<tr><td class=name>" + html_escape(m.bins[i].group) + "</td><td class=name>" +
                 html_escape(m.bins[i].name) + "</td>" + cell(static_cast<int>(i)) + "<td class=name>" +
                 html_escape(why(m.bins[i])) + "</td></tr>\n";
    t += "</table>\n";
    // The columns follow the order in which the row loop below fills them: name, four form cells,
    // a 0 and a 1 cell for each flag from bit 7 down, then four more. A column added here needs
    // its cell there.
    t += "<h2>Forms &times; outcomes</h2>\n<table><thead><tr><th>form</th><th>hit</th><th>plain</th><th>alias</th><th>pointer<br>register</th>";
    for (int b = 7; b >= 0; --b) t += string_printf("<th>%c=0</th><th>%c=1</th>", qvgen::kFlagNames[b], qvgen::kFlagNames[b]);
    t += "<th>skips</th><th>does not<br>skip</th><th>skipped<br>over</th><th>undefined</th></tr></thead>\n";
    for (int i = 0; i < kFormCount; ++i) {
        t += std::string("<tr id=\"form-") + kForms[i].name + "\"><td class=name>" + kForms[i].name + "</td>" + cell(m.hit[i]) + cell(m.plain[i]) + cell(m.alias[i]) +
             cell(m.pointer[i]);
        for (int b = 7; b >= 0; --b) t += cell(m.flag[i][b][0]) + cell(m.flag[i][b][1]);
        t += cell(m.taken[i]) + cell(m.not_taken[i]) + cell(m.skipped[i]) + cell(m.undefined[i]) + "</tr>\n";
    }
    t += "</table>\n";
    std::string group;
    for (size_t i = 0; i < m.bins.size(); ++i) {
        const Bin& b = m.bins[i];
        if (b.group == "form" || b.group == "flags") continue;
        // group names the table now open and is empty before the first one, so a closing tag is
        // written just when there is a table to close. The last table is closed after the loop.
        if (b.group != group) {
            if (!group.empty()) t += "</table>\n";
            group = b.group;
            t += "<h2>" + html_escape(group) + "</h2>\n<table>";
        }
        t += "<tr><td class=name>" + html_escape(b.name) + "</td>" + cell(static_cast<int>(i)) + "<td class=name>" +
             html_escape(why(b)) + "</td></tr>\n";
    }
    if (!group.empty()) t += "</table>\n";
    return t + "</body></html>\n";
}

}  // namespace qvcov
