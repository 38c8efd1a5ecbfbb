/*
 * Turns the simulator's printed report back into numbers with a state machine that is driven line
 * by line. parse_final_report cuts the text at newlines and hands the lines to feed, which uses
 * part_ to know what must come next and passes register lines to read_regs and dump lines to
 * read_row. Those two write into report_ and note which rows were printed, and finish then fills
 * the remaining rows from the ones above them. finish has to follow the last line, and the first
 * refusal ends the parse with its reason in error_.
 */
#include "tests/programs/final_report.h"

#include <cstdio>
#include <cstdlib>

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;  // the report prints lower case only
}

// Reads exactly `digits` hex digits, most significant first, so "0140" gives 0x140. *value is
// written only on success; a short line or a bad digit leaves it as it was.
bool hex_at(std::string_view s, size_t at, int digits, unsigned* value) {
    if (at + digits > s.size()) return false;
    unsigned v = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = hex_digit(s[at + i]);
        if (d < 0) return false;
        v = v * 16 + static_cast<unsigned>(d);
    }
    *value = v;
    return true;
}

}  // namespace

// Answers false in all cases, so a caller can record the reason and refuse the line in one return
// statement.
bool ReportReader::fail(std::string_view line, const char* why) {
    error_ = std::string(why) + ": \"" + std::string(line) + "\"";
    return false;
}

// " r16:01 r17:09 ..." : eight items of seven characters.
bool ReportReader::read_regs(std::string_view line, int first) {
    // Checked first so that the eight substr calls below start inside the line; substr throws when
    // its start lies past the end.
    if (line.size() != 8 * 7) return fail(line, "register line of the wrong length");
    for (int i = 0; i < 8; ++i) {
        const std::string_view item = line.substr(static_cast<size_t>(i) * 7, 7);
        char name[8];
        std::snprintf(name, sizeof name, " r%2d:", first + i);
        unsigned v;
        if (item.substr(0, 5) != name || !hex_at(item, 5, 2, &v))
            return fail(line, "register line out of order");
        // first is 16 or 24, so the two lines fill regs[0..7] and regs[8..15]: r24 lands at 24 -
        // 16 + 0 = 8.
        report_.regs[static_cast<size_t>(first - 16 + i)] = static_cast<uint8_t>(v);
    }
    return true;
}

bool ReportReader::read_row(std::string_view line) {
    if (line == " * ") {
        if (last_collapsed_) return fail(line, "two collapsed rows in a row");
        if (next_row_ >= 16) return fail(line, "collapsed row past the end of the dump");
        last_collapsed_ = true;
        ++next_row_;  // at least one row, maybe more: the next printed row says
        return true;
    }
    unsigned address;
    // Four address digits, a colon and sixteen groups of " xx" make 53 characters. With the length
    // settled first, line[4] and the offsets in the loop below need no bounds checks of their own.
    if (line.size() != 5 + 16 * 3 || !hex_at(line, 0, 4, &address) || line[4] != ':')
        return fail(line, "not a ram dump row");
    // Leaves the multiples of 16 from 0x0040 to 0x0130, which keeps row within 0..15 and so within
    // printed_ and ram.
    if (address % 16 != 0 || address < kDumpFirst || address >= kDumpEnd)
        return fail(line, "row address outside the dump");
    const int row = static_cast<int>((address - kDumpFirst) / 16);
    // A printed row follows the last printed one directly, or after a
    // collapsed run of at least one row.
    if (row < next_row_ || (!last_collapsed_ && row != next_row_))
        return fail(line, "row out of order");
    for (int i = 0; i < 16; ++i) {
        unsigned v;
        if (line[5 + 3 * i] != ' ' || !hex_at(line, 6 + 3 * static_cast<size_t>(i), 2, &v))
            return fail(line, "malformed byte in a ram dump row");
        report_.ram[static_cast<size_t>(row) * 16 + i] = static_cast<uint8_t>(v);
    }
    printed_[static_cast<size_t>(row)] = true;
    next_row_ = row + 1;
    last_collapsed_ = false;
    return true;
}

bool ReportReader::feed(std::string_view line) {
    switch (part_) {
    case Part::trace:
        if (line.substr(0, 15) == "*** inst-count " && line.size() > 20 &&
            line.substr(line.size() - 4) == " ***") {
            // The copy supplies the terminator that strtoll needs and a string_view lacks. Parsing
            // stops at the space before the closing asterisks, so "180 ***" gives 180.
            report_.inst_count = std::strtoll(std::string(line.substr(15)).c_str(), nullptr, 10);
            part_ = Part::gpr_head;
        }
        return true;
    case Part::gpr_head:
        if (line != "*** gpr dump ***") return fail(line, "expected the gpr dump heading");
        part_ = Part::gpr_low;
        return true;
    case Part::gpr_low:
        // The stage moves on before the line is checked, so after a refusal the reader is already
        // past it and feeding must stop.
        part_ = Part::gpr_high;
        return read_regs(line, 16);
    case Part::gpr_high:
        part_ = Part::ram_head;
        return read_regs(line, 24);
    case Part::ram_head:
        if (line != "*** ram dump ***") return fail(line, "expected the ram dump heading");
        part_ = Part::rows;
        return true;
    case Part::rows:
        if (line == "****************") {
            // The dump may end after row 15 was printed, or right after a " * ", which then stands
            // for all rows down to the end.
            if (next_row_ != 16 && !last_collapsed_) return fail(line, "ram dump stops short");
            part_ = Part::done;
            return true;
        }
        return read_row(line);
    case Part::done:
        return fail(line, "output after the final report");
    }
    return false;
}

// Filling goes from row 0 upward because the row above may itself have been filled a moment
// before: when rows 3 to 5 are collapsed, row 3 copies row 2, row 4 copies row 3, and so on.
bool ReportReader::finish() {
    if (part_ != Part::done) {
        error_ = part_ == Part::trace ? "no final report: the run did not reach SLEEP"
                                      : "the final report stops short";
        return false;
    }
    // Rows that were not printed repeat the 16 bytes before them; the
    // bytes before row 0 stay zero.
    for (size_t row = 0; row < 16; ++row)
        if (!printed_[row])
            for (size_t i = 0; i < 16; ++i)
                report_.ram[row * 16 + i] = row == 0 ? 0 : report_.ram[(row - 1) * 16 + i];
    report_.complete = true;
    return true;
}

// A last line without a newline is still read, and empty text goes straight to finish, which
// reports that there is no report. On failure the caller gets a default FinalReport instead of
// half-filled values. error may be null and is left alone on success.
FinalReport parse_final_report(std::string_view text, std::string* error) {
    ReportReader reader;
    size_t start = 0;
    bool ok = true;
    while (ok && start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        ok = reader.feed(text.substr(start, end - start));
        start = end + 1;
    }
    if (ok) ok = reader.finish();
    if (!ok && error) *error = reader.error();
    return ok ? reader.report() : FinalReport{};
}
