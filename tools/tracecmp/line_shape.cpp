/*
 * Recognises lines that look like trace events or final-report rows even when they are not spelled
 * exactly, reads their values and words what is wrong with them. The loose searches work on a
 * normalised copy of the line, so positions in that copy do not fit the original; the strict
 * report test and the description of defects work on the raw bytes, where case and spacing count.
 * A value that could not be read travels as -1, so a line can be recognised and still be reported
 * as unreadable. No state is kept between calls.
 */
#include "tools/tracecmp/line_shape.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "tools/tracecmp/trace_reader.h"

// Tab, carriage return and escape are let through because text may hold them. From 0x80 up, just
// the bytes that cannot occur in UTF-8 count as odd, so accented text does not look binary.
bool odd_byte(unsigned char c) {
    if (c < 0x20) return c != '\t' && c != '\r' && c != 0x1b;
    return c == 0x7f || c == 0xc0 || c == 0xc1 || c >= 0xf5;
}

namespace {

bool alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// The line as the shapes are looked for in it: ASCII letters in lower
// case, escape sequences taken out, every other control byte and every
// non-ASCII byte a space, so that none of them hides a shape.
std::string normalised(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (size_t i = 0; i < line.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == 0x1b) {
            // ESC [ parameters final, or ESC and one byte.
            if (i + 1 < line.size() && line[i + 1] == '[') {
                // i skips the bracket and stops on the final byte, which the for loop's own ++i
                // then steps over. A sequence with no final byte takes the rest of the line with
                // it.
                i += 2;
                while (i < line.size() && !(line[i] >= 0x40 && line[i] <= 0x7e)) ++i;
            } else {
                ++i;
            }
            continue;
        }
        // Tabs become spaces here too, which is why the searches below can mostly test for a space
        // alone.
        if (c < 0x20 || c >= 0x7f)
            out += ' ';
        else
            out += static_cast<char>(std::tolower(c));
    }
    return out;
}

// Where the whole word w stands in s from `from` on, or npos.
size_t find_word(const std::string& s, std::string_view w, size_t from = 0) {
    // A hit inside a longer word does not end the search: it resumes one character on, so "xpc pc"
    // still yields the second "pc". Digits count as part of a word, an underscore does not.
    for (size_t p = s.find(w, from); p != std::string::npos; p = s.find(w, p + 1)) {
        const bool start = p == 0 || !alnum(s[p - 1]);
        const bool end = p + w.size() >= s.size() || !alnum(s[p + w.size()]);
        if (start && end) return p;
    }
    return std::string::npos;
}

// Lets "pc=0040", "pc: 0040" and "pc 0040" read alike.
size_t skip_separators(const std::string& s, size_t p) {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t' || s[p] == ':' || s[p] == '=' || s[p] == ',')) ++p;
    return p;
}

// A hexadecimal value of at most `digits` digits at p, as a whole run of
// letters and digits; -1 when the run is anything else.
int hex_value(const std::string& s, size_t p, size_t digits) {
    size_t e = p;
    while (e < s.size() && alnum(s[e])) ++e;
    // The length is tested on the whole run, leading zeros included: with digits 2, "5a" gives 5 *
    // 16 + 10 = 90, but "05a" gives -1. The callers ask for at most four digits, so v stays within
    // 65535.
    if (e == p || e - p > digits) return -1;
    int v = 0;
    for (size_t i = p; i < e; ++i) {
        if (!hex_digit(s[i])) return -1;
        // Subtracting 'a' relies on s being in lower case already, as normalised() leaves it.
        v = v * 16 + (digit(s[i]) ? s[i] - '0' : s[i] - 'a' + 10);
    }
    return v;
}

int hex_after(const std::string& s, size_t word_end, size_t digits) {
    // When nothing but separators follows the word, the run is empty and the answer is -1.
    return hex_value(s, skip_separators(s, word_end), digits);
}

// "r16 = 5a", "r 5 = 5a" (after an "l" or before a stamp): the register
// number and value, from `from` up to `limit`.
bool find_register(const std::string& s, size_t from, size_t limit, bool need_l, int& number, int& value) {
    // limit bounds where the "r" may stand, not how far the number and value after it are read.
    for (size_t p = from; p < limit && p < s.size(); ++p) {
        if (s[p] != 'r' || (p > 0 && alnum(s[p - 1]))) continue;
        size_t q = p + 1;
        while (q < s.size() && s[q] == ' ') ++q;
        const size_t d = q;
        while (q < s.size() && digit(s[q])) ++q;
        // One or two digits with no letter or digit behind them, so std::stoi below gets at most
        // 99 and cannot throw. Whether such a register exists is left to the caller.
        if (q == d || q - d > 2 || (q < s.size() && alnum(s[q]))) continue;
        size_t eq = q;
        while (eq < s.size() && s[eq] == ' ') ++eq;
        if (eq >= s.size() || s[eq] != '=') continue;
        if (need_l) {
            size_t b = p;
            while (b > 0 && s[b - 1] == ' ') --b;
            // The "l" has to stand alone: in "ctrl r5 = 1" it ends a longer word, and the register
            // is passed over.
            if (b == 0 || s[b - 1] != 'l' || (b > 1 && alnum(s[b - 2]))) continue;
        }
        number = std::stoi(s.substr(d, q - d));
        // An unreadable value still counts as a find: "l r5 = zz" answers true with number 5 and
        // value -1, so the line is taken for a damaged register line rather than for foreign text.
        value = hex_after(s, eq + 1, 2);
        return true;
    }
    return false;
}

// "mem[0040] = 5a": the address and value.
bool find_store(const std::string& s, size_t limit, int& address, int& value) {
    for (size_t p = find_word(s, "mem"); p != std::string::npos && p < limit; p = find_word(s, "mem", p + 1)) {
        size_t q = p + 3;
        while (q < s.size() && s[q] == ' ') ++q;
        if (q >= s.size() || s[q] != '[') continue;
        const size_t close = s.find(']', q);
        if (close == std::string::npos) continue;
        size_t a = q + 1;
        while (a < close && s[a] == ' ') ++a;
        // May be set even though the answer turns out false for want of an "=", so address and
        // value mean something to the caller only after true.
        address = hex_value(s, a, 4);
        const size_t eq = s.find('=', close);
        value = eq == std::string::npos ? -1 : hex_after(s, eq + 1, 2);
        return eq != std::string::npos;
    }
    return false;
}

bool register_row_shape(const std::string& s) {
    int rows = 0;
    for (size_t p = 0; p + 3 < s.size(); ++p) {
        if (s[p] != 'r' || (p > 0 && alnum(s[p - 1]))) continue;
        size_t q = p + 1;
        while (q < s.size() && digit(s[q])) ++q;
        if (q > p + 1 && q < s.size() && s[q] == ':') ++rows;
    }
    // Two are asked for because a single "r1:" may well turn up in ordinary text.
    return rows >= 2;
}

// Four hexadecimal digits and a colon, anywhere, and at least eight bytes
// of two digits after them.
bool ram_row_shape(const std::string& s) {
    for (size_t c = s.find(':'); c != std::string::npos; c = s.find(':', c + 1)) {
        // The four digits must not be the tail of a longer word: the colon of "10040:" is rejected
        // because of the 1 before them.
        if (c < 4 || (c > 4 && alnum(s[c - 5]))) continue;
        if (!std::all_of(s.begin() + static_cast<long>(c) - 4, s.begin() + static_cast<long>(c), hex_digit)) continue;
        int bytes = 0;
        for (size_t q = c + 1; q < s.size();) {
            while (q < s.size() && s[q] == ' ') ++q;
            size_t e = q;
            while (e < s.size() && alnum(s[e])) ++e;
            if (e == q) break;
            // Words of another length are stepped over without being counted; the count ends at
            // the first character that is neither a space, a letter nor a digit.
            if (e - q == 2 && hex_digit(s[q]) && hex_digit(s[q + 1])) ++bytes;
            q = e;
        }
        if (bytes >= 8) return true;
    }
    return false;
}

// The lines of asterisks a report has: " * " for rows left out, sixteen
// to close it; whatever stands before them.
bool star_line_shape(const std::string& s) {
    const size_t end = s.find_last_not_of(' ');
    if (end == std::string::npos || s[end] != '*') return false;
    size_t stars = 0;
    // Walks back from the last star. At position 0 p becomes npos instead of wrapping, which ends
    // the loop. A run of three, as closes a "*** ... ***" heading, is neither 1 nor 8 and so does
    // not match.
    size_t p = end;
    while (p != std::string::npos && s[p] == '*') ++stars, p = p ? p - 1 : std::string::npos;
    return stars >= 8 || stars == 1;
}

bool heading_shape(const std::string& s) {
    auto both = [&](std::string_view a, std::string_view b) {
        const size_t p = find_word(s, a);
        // The second word is looked for from the first one on, so "dump gpr" is no heading.
        return p != std::string::npos && find_word(s, b, p) != std::string::npos;
    };
    return both("gpr", "dump") || both("ram", "dump");
}

bool inst_count_shape(const std::string& s) {
    for (size_t p = find_word(s, "inst"); p != std::string::npos; p = find_word(s, "inst", p + 1))
        if (p + 5 < s.size() && (s[p + 4] == '-' || s[p + 4] == ' ' || s[p + 4] == '_') &&
            s.compare(p + 5, 5, "count") == 0)
            return true;
    return false;
}

std::string shown(std::string_view text) {
    std::string out(1, '"');
    out += printable(text);
    out += '"';
    return out;
}

}  // namespace

bool binary_line(const char* p, size_t n) {
    // A single zero byte settles it, however long the line.
    if (std::memchr(p, '\0', n)) return true;
    size_t odd = 0;
    for (size_t i = 0; i < n; ++i) odd += odd_byte(static_cast<unsigned char>(p[i]));
    // More than half must be odd: with the minimum met, 11 of 20 bytes are enough and 10 are not.
    return odd >= kBinaryMinimum && odd * 2 > n;
}

bool binary_prefix(std::string_view before, size_t size) {
    if (std::memchr(before.data(), '\0', before.size())) return true;
    size_t odd = 0;
    for (const char c : before) odd += odd_byte(static_cast<unsigned char>(c));
    // The odd bytes found in before are weighed against size, not against before's own length: 6
    // odd bytes with a size of 20 do not suffice, even if before holds nothing else.
    return odd >= kBinaryMinimum && odd * 2 > size;
}

Shape find_shape(std::string_view line) {
    Shape sh;
    const std::string s = normalised(line);
    Fields& f = sh.fields;
    const size_t pc = find_word(s, "pc");
    // npos is handed on rather than added to: npos + 2 would wrap round to 1 and start a search
    // near the front of the line. A stamp thus needs all three words, in this order.
    const size_t flags = pc == std::string::npos ? pc : find_word(s, "flags", pc + 2);
    const size_t sp = flags == std::string::npos ? flags : find_word(s, "sp", flags + 5);
    const bool stamp = sp != std::string::npos;
    // What the event did is looked for in front of the stamp only, or in the whole line when there
    // is none.
    const size_t head_end = stamp ? pc : s.size();
    if (stamp) {
        f.pc = hex_after(s, pc + 2, 4);
        f.flags = hex_after(s, flags + 5, 2);
        f.sp = hex_after(s, sp + 2, 4);
    }
    int a = -1, b = -1;
    const size_t sleep = find_word(s, "sleep");
    // The order decides the kind. A plain step is a stamp with nothing recognised before it, so it
    // can be settled only after store, register and sleep have failed.
    if (find_store(s, head_end, a, b)) {
        f.kind = EventKind::store;
        f.target = a;
        f.value = b;
    } else if (find_register(s, 0, head_end, !stamp, a, b)) {
        f.kind = EventKind::reg;
        // A number such as 32 becomes -1: the line stays a register event, but its fields count as
        // unread.
        f.target = a <= 31 ? a : -1;
        // Without a stamp, "sleep" must end the line or be followed by a colon, so that a sentence
        // containing the word is not taken for an event.
        f.value = b;
    } else if (sleep != std::string::npos && sleep < head_end &&
               (stamp || s.find_first_not_of(' ', sleep + 5) == std::string::npos ||
                s[s.find_first_not_of(' ', sleep + 5)] == ':')) {
        f.kind = EventKind::sleep;
    } else if (stamp) {
        f.kind = EventKind::step;
    } else if (inst_count_shape(s)) {
        f.kind = EventKind::report;
        sh.opens_report = true;
    } else if (heading_shape(s) || register_row_shape(s) || ram_row_shape(s)) {
        f.kind = EventKind::report;
    } else {
        return sh;
    }
    sh.found = true;
    // found says what the line resembles, fields_read that its values can be used. One bad value,
    // such as a five-digit pc, clears the second and leaves the first.
    const bool stamp_read = f.pc >= 0 && f.flags >= 0 && f.sp >= 0;
    switch (f.kind) {
    case EventKind::store: sh.fields_read = stamp_read && f.target >= 0 && f.value >= 0; break;
    case EventKind::reg: sh.fields_read = stamp_read && f.target >= 0 && f.value >= 0; break;
    case EventKind::step:
    case EventKind::sleep: sh.fields_read = stamp_read; break;
    case EventKind::report: sh.fields_read = false; break;
    }
    return sh;
}

bool whole_report_line(std::string_view l) {
    if (l == "*** gpr dump ***" || l == "*** ram dump ***" || l == " * " || l == "****************") return true;
    // 15 characters stand before the number and 4 after it, so a length above 19 leaves at least
    // one for the number and keeps the two ends from overlapping.
    if (l.size() > 19 && l.substr(0, 15) == "*** inst-count " && l.substr(l.size() - 4) == " ***") {
        const std::string_view n = l.substr(15, l.size() - 19);
        // No leading zero, except for 0 itself, and at most 20 digits, the width of the largest
        // unsigned 64-bit number.
        return !n.empty() && n.size() <= 20 && (n == "0" || n[0] != '0') &&
               std::all_of(n.begin(), n.end(), [](char c) { return digit(c); });
    }
    auto lower_hex = [](char c) { return digit(c) || (c >= 'a' && c <= 'f'); };
    if (l.size() == 56) {  // " r16:00 r17:00 ..." eight times
        for (int i = 0; i < 8; ++i) {
            const std::string_view c = l.substr(static_cast<size_t>(i) * 7, 7);
            if (c[0] != ' ' || c[1] != 'r' || !digit(c[2]) || !digit(c[3]) || c[4] != ':' || !lower_hex(c[5]) ||
                !lower_hex(c[6]))
                return false;
        }
        // The loop has already proved both characters to be digits: '1' and '6' give 1 * 10 + 6 =
        // 16. A row starts at r16 or at r24.
        const int first = (l[2] - '0') * 10 + (l[3] - '0');
        return first == 16 || first == 24;
    }
    // 4 digits, a colon and 16 groups of a space and two digits make 4 + 1 + 48 = 53, so the last
    // group starts at 50 and i + 2 stays inside the line.
    if (l.size() == 53 && l[4] == ':') {  // "0040: 00 00 ..." sixteen times
        for (int i = 0; i < 4; ++i)
            if (!lower_hex(l[static_cast<size_t>(i)])) return false;
        for (size_t i = 5; i < 53; i += 3)
            if (l[i] != ' ' || !lower_hex(l[i + 1]) || !lower_hex(l[i + 2])) return false;
        return true;
    }
    return false;
}

// The lenient counterpart of whole_report_line(): other case, extra text or escape sequences
// around a row do not stop it from matching.
bool report_line_shape(std::string_view line) {
    const std::string s = normalised(line);
    if (star_line_shape(s)) return true;
    return inst_count_shape(s) || heading_shape(s) || register_row_shape(s) || ram_row_shape(s);
}

std::string describe_defect(std::string_view line, const Shape& shape, const std::string& printed) {
    std::vector<std::string> parts;
    // The bytes nobody sees first: they are the defect most easily missed.
    int named = 0;
    // Stops after three such bytes or sequences, so that a badly damaged line still gets a short
    // description.
    for (size_t i = 0; i < line.size() && named < 3; ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == 0x1b) {
            size_t e = i + 1;
            if (e < line.size() && line[e] == '[') {
                ++e;
                while (e < line.size() && !(line[e] >= 0x40 && line[e] <= 0x7e)) ++e;
            }
            // e stands on the last byte of the sequence, hence the + 1; if the line ends first,
            // substr cuts the length to what is there.
            parts.push_back("an escape sequence " + shown(line.substr(i, e + 1 - i)));
            i = e;
            ++named;
        } else if (c < 0x20 || c == 0x7f) {
            parts.push_back("a control byte " + printable(line.substr(i, 1)));
            ++named;
        } else if (c >= 0x80) {
            // Takes up to three continuation bytes (10xxxxxx) along with the first, so that a
            // character is named once: for C3 A9, e becomes i + 2. i then goes to the last byte
            // taken, as the loop adds one.
            size_t e = i + 1;
            while (e < line.size() && (static_cast<unsigned char>(line[e]) & 0xC0) == 0x80 && e < i + 4) ++e;
            parts.push_back("a non-ASCII character " + printable(line.substr(i, e - i)));
            i = e - 1;
            ++named;
        }
    }
    if (!printed.empty()) {
        const size_t at = line.find(printed);
        auto blank = [](std::string_view t) { return t.find_first_not_of(" \t") == std::string_view::npos; };
        if (at != std::string_view::npos) {
            const std::string_view before = line.substr(0, at), after = line.substr(at + printed.size());
            if (!before.empty())
                parts.push_back(blank(before) ? "white space before the line" : "text before the line: " + shown(before));
            if (!after.empty())
                parts.push_back(blank(after) ? "white space after the line" : "text after the line: " + shown(after));
        } else if (parts.empty()) {
            std::string lower(line);
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string want_lower = printed;
            for (char& c : want_lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lower.find(want_lower) != std::string::npos)
                parts.push_back("letters or digits in another case than quorvik's");
            else
                parts.push_back("spacing or characters other than quorvik's");
        }
        // parts is empty here only when the line equals printed exactly.
        return (parts.empty() ? std::string("not as quorvik prints it") : join_list(parts)) +
               "; quorvik would print " + shown(printed);
    }
    if (shape.fields.kind == EventKind::report) parts.push_back("a line of a final report out of place");
    else parts.push_back("its values do not all read");
    return join_list(parts);
}

bool cr_line_ends(std::string_view line) {
    if (line.find('\r') == std::string_view::npos) return false;
    Fields f;
    size_t start = 0;
    // Tests the stretches that end in a carriage return, and one that passes check_line() is
    // enough. Text after the last carriage return is not tested, and f is filled only because the
    // call needs it.
    for (size_t cr = line.find('\r'); cr != std::string_view::npos; cr = line.find('\r', start)) {
        if (check_line(line.substr(start, cr - start), f)) return true;
        start = cr + 1;
    }
    return false;
}
