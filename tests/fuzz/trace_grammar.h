// What well-formed standard output of a run looks like, line by line: the
// trace and step lines, then optionally the SLEEP line and the final
// report, and nothing after it. Shared by the run fuzz target and the
// random batch, which both see output no one has checked by hand.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace trace_grammar {

struct Report {
    int inst_count = 0;
    uint8_t regs[16] = {};
    struct Row {
        int address;
        uint8_t bytes[16];
    };
    std::vector<Row> rows;  // the rows printed in full
};

struct Result {
    bool ok = true;
    std::string why;  // the first fault, with its line number
    int trace_lines = 0;
    int step_lines = 0;
    bool slept = false;
    Report report;
};

namespace detail {

inline int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;  // upper case is a fault too
}

// n lower-case hex digits at s[at], or -1.
inline long hex_at(std::string_view s, size_t at, int n) {
    if (at + n > s.size()) return -1;
    long v = 0;
    for (int i = 0; i < n; ++i) {
        const int d = hex_digit(s[at + i]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

inline bool literal_at(std::string_view s, size_t at, std::string_view text) {
    return s.size() >= at + text.size() && s.substr(at, text.size()) == text;
}

// " : PC hhhh FLAGS hh SP hhhh" from `at` to the end of the line.
inline bool tail_at(std::string_view s, size_t at) {
    return s.size() == at + 27 && literal_at(s, at, " : PC ") && hex_at(s, at + 6, 4) >= 0 &&
           literal_at(s, at + 10, " FLAGS ") && hex_at(s, at + 17, 2) >= 0 && literal_at(s, at + 19, " SP ") &&
           hex_at(s, at + 23, 4) >= 0;
}

inline bool store_line(std::string_view s) {
    const long address = hex_at(s, 6, 4);
    // The address printed is a RAM index, so it never reaches 0x800.
    return literal_at(s, 0, "S mem[") && address >= 0 && address < 0x800 && literal_at(s, 10, "] = ") &&
           hex_at(s, 14, 2) >= 0 && tail_at(s, 16);
}

inline bool reg_line(std::string_view s) {
    if (!literal_at(s, 0, "L r") || s.size() < 5) return false;
    int number;
    if (s[3] == ' ' && s[4] >= '0' && s[4] <= '9') {
        number = s[4] - '0';
    } else if (s[3] >= '1' && s[3] <= '9' && s[4] >= '0' && s[4] <= '9') {
        number = (s[3] - '0') * 10 + (s[4] - '0');
    } else {
        return false;
    }
    // A decoded register field is five bits wide at most.
    return number <= 31 && literal_at(s, 5, " = ") && hex_at(s, 8, 2) >= 0 && tail_at(s, 10);
}

inline bool decimal(std::string_view s, int* value) {
    if (s.empty() || s.size() > 10 || (s[0] == '0' && s.size() > 1)) return false;
    long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > 0x7FFFFFFF) return false;
    *value = static_cast<int>(v);
    return true;
}

// " r16:hh r17:hh ... r23:hh", eight items from `first`.
inline bool reg_row(std::string_view s, int first, uint8_t* regs) {
    if (s.size() != 8 * 7) return false;
    for (int i = 0; i < 8; ++i) {
        const int number = first + i;
        const char item[] = {' ', 'r', static_cast<char>('0' + number / 10), static_cast<char>('0' + number % 10), ':'};
        const long v = hex_at(s, i * 7 + 5, 2);
        if (!literal_at(s, i * 7, std::string_view(item, 5)) || v < 0) return false;
        regs[first - 16 + i] = static_cast<uint8_t>(v);
    }
    return true;
}

}  // namespace detail

// `debug`: step lines may appear. `cut`: output stopped early (lost), so it
// may end anywhere, even inside a line; only what is there is checked.
inline Result check(std::string_view out, bool debug, bool cut = false) {
    using namespace detail;
    Result r;
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < out.size()) {
        const size_t nl = out.find('\n', start);
        if (nl == std::string_view::npos) {
            if (!cut) {
                r.ok = false;
                r.why = "output does not end with a line end";
                return r;
            }
            break;  // a partial last line says nothing
        }
        lines.push_back(out.substr(start, nl - start));
        start = nl + 1;
    }
    auto fail = [&](size_t i, const char* what) {
        r.ok = false;
        r.why = "line " + std::to_string(i + 1) + ": " + what + ": \"" + std::string(lines[i]) + "\"";
        return r;
    };

    size_t i = 0;
    for (; i < lines.size(); ++i) {
        const std::string_view s = lines[i];
        if (store_line(s) || reg_line(s)) {
            ++r.trace_lines;
        } else if (literal_at(s, 0, "      ") && tail_at(s, 6)) {
            if (!debug) return fail(i, "step line without -d");
            ++r.step_lines;
        } else if (literal_at(s, 0, "SLEEP ") && tail_at(s, 6)) {
            r.slept = true;
            ++i;
            break;
        } else {
            return fail(i, "not a trace, step or SLEEP line");
        }
    }
    if (!r.slept) return r;

    // The final report, complete unless the output was cut.
    auto more = [&](size_t n) { return i + n <= lines.size(); };
    if (!more(1)) return cut ? r : fail(i - 1, "SLEEP line without a report");
    {
        const std::string_view s = lines[i];
        if (!literal_at(s, 0, "*** inst-count ") || s.size() < 20 || !literal_at(s, s.size() - 4, " ***") ||
            !decimal(s.substr(15, s.size() - 19), &r.report.inst_count) || r.report.inst_count < 1)
            return fail(i, "not the instruction count");
        ++i;
    }
    if (!more(1)) return cut ? r : fail(i - 1, "report ends early");
    if (lines[i] != "*** gpr dump ***") return fail(i, "not the gpr dump head");
    ++i;
    for (int first : {16, 24}) {
        if (!more(1)) return cut ? r : fail(i - 1, "report ends early");
        if (!reg_row(lines[i], first, r.report.regs)) return fail(i, "not a register row");
        ++i;
    }
    if (!more(1)) return cut ? r : fail(i - 1, "report ends early");
    if (lines[i] != "*** ram dump ***") return fail(i, "not the ram dump head");
    ++i;
    // Every row address from 0x0040 to 0x0130 is either printed or stands
    // under exactly one " * " with its neighbours.
    int next = 0x0040;
    bool pending_star = false;
    for (; more(1) && lines[i] != "****************"; ++i) {
        const std::string_view s = lines[i];
        if (s == " * ") {
            if (pending_star) return fail(i, "two collapse marks in a row");
            if (next > 0x0130) return fail(i, "collapse mark with no rows left");
            pending_star = true;
            continue;
        }
        const long a = hex_at(s, 0, 4);
        if (a < 0 || s.size() != 5 + 16 * 3 || s[4] != ':' || a % 16 != 0 || a < next || a > 0x0130)
            return fail(i, "not a ram row in order");
        if (a > next && !pending_star) return fail(i, "rows skipped without a collapse mark");
        if (a == next && pending_star) return fail(i, "collapse mark standing for no row");
        Report::Row row{static_cast<int>(a), {}};
        for (int k = 0; k < 16; ++k) {
            const long v = hex_at(s, 5 + 3 * k + 1, 2);
            if (s[5 + 3 * k] != ' ' || v < 0) return fail(i, "not a ram row");
            row.bytes[k] = static_cast<uint8_t>(v);
        }
        // A row printed in full differs from the 16 bytes before it.
        if (!r.report.rows.empty() && r.report.rows.back().address == a - 16 &&
            std::memcmp(r.report.rows.back().bytes, row.bytes, 16) == 0)
            return fail(i, "row equal to the one before it printed in full");
        r.report.rows.push_back(row);
        pending_star = false;
        next = static_cast<int>(a) + 16;
    }
    if (!more(1)) return cut ? r : fail(i - 1, "report ends early");
    if (next <= 0x0130 && !pending_star) return fail(i, "rows missing at the end of the ram dump");
    ++i;
    if (i != lines.size()) return fail(i, "output after the report");
    return r;
}

}  // namespace trace_grammar
