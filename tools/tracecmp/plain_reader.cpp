/*
 * Turns a whole trace held in memory into a list of events and judges two such lists against each
 * other. plain_read makes two passes: the first splits off prefixes and marks the exact trace
 * lines, the second collects the events and folds the lines of a final report into one. Reports
 * are checked by a round trip, in which plain_report parses the lines, prints them again and
 * accepts only identical text. Input that allows no judgement sets trouble and returns early, so
 * the events are then incomplete and plain_verdict looks at trouble before anything else.
 */
#include "tools/tracecmp/plain_reader.h"

#include <re2/re2.h>

#include <cstdio>
#include <cstring>

#include "tools/tracecmp/line_shape.h"

namespace {

// Lines of this many bytes or more, a trailing CR included, are checked for binary data but never
// become events.
constexpr size_t kLongLine = 65536;

// The single-line events exactly, as quorvik's printf formats make them.
bool plain_trace_line(std::string_view line) {
    // Compiled once, on the first call. Hex digits are matched in lower case only and FullMatch
    // allows nothing around them, so "0A" or a trailing space fails here and plain_read goes on to
    // judge the line by its shape.
    static const re2::RE2 store(R"(S mem\[([0-9a-f]{4})\] = ([0-9a-f]{2}) : PC [0-9a-f]{4} FLAGS [0-9a-f]{2} SP [0-9a-f]{4})");
    static const re2::RE2 reg(R"(L r([ 0-9][0-9]) = [0-9a-f]{2} : PC [0-9a-f]{4} FLAGS [0-9a-f]{2} SP [0-9a-f]{4})");
    static const re2::RE2 tail(R"((       |SLEEP  ): PC [0-9a-f]{4} FLAGS [0-9a-f]{2} SP [0-9a-f]{4})");
    const re2::StringPiece text(line.data(), line.size());
    if (re2::RE2::FullMatch(text, store) || re2::RE2::FullMatch(text, tail)) return true;
    std::string number;
    if (!re2::RE2::FullMatch(text, reg, &number)) return false;
    // "%2d" of a register number 0-31.
    const int n = std::atoi(number.c_str());
    char again[4];
    std::snprintf(again, sizeof again, "%2d", n);
    // The regex lets "05" and "99" through. Printing the number again gives " 5" for "05", which
    // differs and is refused, and 99 fails the limit.
    return n <= 31 && number == again;
}

// A final report from lines[0], read and printed again: the lines it
// takes, or 0.
size_t plain_report(const std::vector<std::string>& lines) {
    static const re2::RE2 head(R"(\*\*\* inst-count ([0-9]+) \*\*\*)");
    unsigned long long count = 0;
    if (lines.empty() || !re2::RE2::FullMatch(lines[0], head, &count) || count > 0x7FFFFFFF) return 0;
    unsigned regs[32] = {};
    unsigned ram[0x140] = {};
    // Skips the heading in lines[1] unread. Headings and the closing row are not parsed anywhere;
    // the comparison at the end checks them.
    size_t at = 2;
    for (int row = 0; row < 2; ++row, ++at) {
        if (at >= lines.size()) return 0;
        const char* p = lines[at].c_str();
        for (int i = 0; i < 8; ++i) {
            int r = 0, used = 0;
            unsigned v = 0;
            // %n is not counted in sscanf's result, so 2 means both numbers were read. The
            // register number r is ignored and the position decides; a wrong number, or a value
            // wider than the two digits kept by 0xFF, shows up when the line is printed again.
            if (std::sscanf(p, " r%d:%x%n", &r, &v, &used) != 2) return 0;
            regs[16 + row * 8 + i] = v & 0xFF;
            p += used;
        }
    }
    ++at;
    bool star = false, first_printed = false;
    for (int a = 0x40; a < 0x140; a += 16) {
        if (at >= lines.size()) return 0;
        unsigned address = 0;
        int used = 0;
        // used stays 0 when the colon is missing, and 5 means exactly four characters and a colon.
        // The address must be that of the row due next, otherwise the line can only be a fold.
        if (std::sscanf(lines[at].c_str(), "%4x:%n", &address, &used) == 1 && used == 5 && address == static_cast<unsigned>(a)) {
            const char* p = lines[at].c_str() + used;
            for (int i = 0; i < 16; ++i) {
                int n = 0;
                if (std::sscanf(p, " %x%n", &ram[a + i], &n) != 1) return 0;
                ram[a + i] &= 0xFF;
                p += n;
            }
            ++at;
            star = false;
            first_printed = first_printed || a == 0x40;
            continue;
        }
        // One line with an asterisk stands for a run of rows: it is consumed once, and star lets
        // the following rows be filled without consuming more. With 0040, 0050 and " * " printed,
        // 0060 takes the " * " and 0070 to 0130 take no line.
        if (!star && lines[at].find('*') != std::string::npos) {
            star = true;
            ++at;
        } else if (!star) {
            return 0;
        }
        // A folded row repeats the one above it. For 0x40 that is the untouched part of ram, so
        // the row becomes zeros.
        std::memcpy(&ram[a], &ram[a - 16], 16 * sizeof ram[0]);
    }
    ++at;
    // Printed again, the way quorvik prints it.
    std::vector<std::string> printed;
    char buf[128];
    std::snprintf(buf, sizeof buf, "*** inst-count %llu ***", count);
    printed.push_back(buf);
    printed.push_back("*** gpr dump ***");
    for (int row = 0; row < 2; ++row) {
        std::string l;
        for (int r = 16 + 8 * row; r < 24 + 8 * row; ++r) {
            std::snprintf(buf, sizeof buf, " r%2d:%02x", r, regs[r]);
            l += buf;
        }
        printed.push_back(l);
    }
    printed.push_back("*** ram dump ***");
    bool collapsed = false;
    for (int a = 0x40; a <= 0x130; a += 16) {
        // RAM below 0x40 is in no report: the first row shows whether it
        // differed from the row.
        const bool same = a == 0x40 ? !first_printed : std::memcmp(&ram[a], &ram[a - 16], 16 * sizeof ram[0]) == 0;
        if (same) {
            // A run of equal rows prints a single " * ", however long it is.
            if (!collapsed) printed.push_back(" * ");
            collapsed = true;
            continue;
        }
        std::snprintf(buf, sizeof buf, "%04x:", a);
        std::string l = buf;
        for (int i = 0; i < 16; ++i) {
            std::snprintf(buf, sizeof buf, " %02x", ram[a + i]);
            l += buf;
        }
        printed.push_back(l);
        collapsed = false;
    }
    printed.push_back("****************");
    // The closing row was stepped over without checking that it exists, so both sizes are tested
    // before the loop indexes either list.
    if (printed.size() != at || lines.size() < at) return 0;
    for (size_t i = 0; i < at; ++i)
        if (lines[i] != printed[i]) return 0;
    return at;
}

struct Line {
    std::string raw;
    bool long_line = false;
};

}  // namespace

PlainTrace plain_read(std::string_view bytes, const re2::RE2* prefix, bool no_report) {
    PlainTrace t;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    std::vector<Line> lines;
    while (!bytes.empty()) {
        const size_t nl = bytes.find('\n');
        std::string_view l = bytes.substr(0, nl);
        const size_t full = l.size();
        // Only a CR before a newline is dropped; a last line without a newline keeps its own.
        if (nl != std::string_view::npos && !l.empty() && l.back() == '\r') l.remove_suffix(1);
        Line line;
        line.long_line = full >= kLongLine;
        line.raw = std::string(l);
        lines.push_back(std::move(line));
        if (nl == std::string_view::npos) break;
        bytes.remove_prefix(nl + 1);
    }
    // Each line: binary data, a trace line (after a prefix that one whole
    // match of the regex takes), the line without the regex's own match.
    std::vector<std::string> judged(lines.size());
    std::vector<bool> exact(lines.size(), false);
    auto leading = [&](const std::string& raw) -> size_t {
        re2::StringPiece m;
        // No match and an empty match both give 0, which callers read as nothing to take off.
        if (!prefix || !prefix->Match(raw, 0, raw.size(), re2::RE2::ANCHOR_START, &m, 1)) return 0;
        return m.size();
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& raw = lines[i].raw;
        if (binary_line(raw.data(), raw.size())) {
            t.trouble = true;
            return t;
        }
        if (lines[i].long_line) continue;
        const size_t taken = leading(raw);
        if (plain_trace_line(raw)) {
            // The line is already a whole trace line, so a regex that matches its start would cut
            // into it.
            if (taken) {
                t.trouble = true;
                return t;
            }
            exact[i] = true;
            judged[i] = raw;
            continue;
        }
        if (prefix) {
            // Tries each split from the left until the rest is a trace line and all before it is
            // one full match. With the prefix "#\d+ ", "#100 L r16 = ..." splits at k = 5.
            for (size_t k = 1; k < raw.size() && !exact[i]; ++k)
                if (plain_trace_line(std::string_view(raw).substr(k)) && re2::RE2::FullMatch(raw.substr(0, k), *prefix)) {
                    exact[i] = true;
                    judged[i] = raw.substr(k);
                    ++t.prefixed;
                }
            if (exact[i]) continue;
            // Taking more would cut into a whole trace or report line.
            for (size_t k = 1; k < taken; ++k)
                if (plain_trace_line(std::string_view(raw).substr(k)) || whole_report_line(std::string_view(raw).substr(k))) {
                    t.trouble = true;
                    return t;
                }
            if (taken && (plain_trace_line(raw) || whole_report_line(raw))) {
                t.trouble = true;
                return t;
            }
            if (taken) ++t.prefixed;
        }
        judged[i] = raw.substr(taken);
        if (cr_line_ends(judged[i])) {
            t.trouble = true;
            return t;
        }
    }
    for (size_t i = 0; i < lines.size();) {
        if (lines[i].long_line) {
            ++i;
            continue;
        }
        if (exact[i]) {
            t.events.push_back({judged[i], false});
            ++i;
            continue;
        }
        const Shape shape = find_shape(judged[i]);
        if (judged[i].rfind("*** inst-count", 0) == 0 || shape.opens_report) {
            std::vector<std::string> block;
            // A report has at most 22 lines: the count, two headings, two register rows, 16 RAM
            // rows and the closing row. A long line is replaced by question marks, which equal no
            // printed line, so a report cannot run across it.
            for (size_t k = i; k < lines.size() && k < i + 22; ++k) block.push_back(lines[k].long_line ? std::string(256, '?') : judged[k]);
            size_t used = plain_report(block);
            bool defect = used == 0;
            if (defect) {
                used = 1;
                // Gathers a damaged report into one event instead of one per line. It ends before
                // another report's opening or after a line that ends in eight asterisks, trailing
                // spaces aside. used starts at 1, so the outer loop always advances.
                while (used < block.size() && report_line_shape(block[used]) && !find_shape(block[used]).opens_report) {
                    const std::string& l = block[used++];
                    const size_t end = l.find_last_not_of(' ');
                    if (end != std::string::npos && end >= 7 && l.compare(end - 7, 8, "********") == 0) break;
                }
            }
            std::string text;
            for (size_t k = 0; k < used; ++k) text += block[k] + "\n";
            // The lines are consumed even when the report is left out, so they cannot come back as
            // events of their own.
            if (!no_report) t.events.push_back({text, defect});
            i += used;
            continue;
        }
        // Not exact but shaped like a trace line: an event with a defect. A line without such a
        // shape is dropped.
        if (shape.found && !(shape.fields.kind == EventKind::report && no_report)) t.events.push_back({judged[i], true});
        ++i;
    }
    return t;
}

PlainVerdict plain_verdict(const PlainTrace& e, const PlainTrace& a, bool prefixed) {
    // Two traces without events must not count as agreeing, and a prefix that was never taken off
    // any line of ACTUAL is trouble, not a difference.
    if (e.trouble || a.trouble || e.events.empty() || a.events.empty() || (prefixed && a.prefixed == 0))
        return PlainVerdict::trouble;
    if (e.events.size() != a.events.size()) return PlainVerdict::differ;
    for (size_t i = 0; i < e.events.size(); ++i)
        if (e.events[i].defect || a.events[i].defect || e.events[i].text != a.events[i].text) return PlainVerdict::differ;
    return PlainVerdict::agree;
}
