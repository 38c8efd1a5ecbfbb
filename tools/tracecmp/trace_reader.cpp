/*
 * Turns a trace, read in blocks from a file or standard input, into numbered lines and then into
 * events that a caller fetches by index. Bytes go from fill through read_raw into a ring of held
 * lines; read_event then tries a line as an exact trace line, as the head of a final report, as a
 * damaged line with a described defect, and last as other text. Held lines are views into the read
 * buffer, so settle must give them their own copies before the buffer moves. Two line counters
 * drive this: next_line_ is the next to read, parsed_up_to_ the next to turn into an event. The
 * first trouble found stops all further reading.
 */
#include "tools/tracecmp/trace_reader.h"

#include <fcntl.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/trace_text.h"
#include "tools/tracecmp/line_shape.h"
#include "tools/tracecmp/prefix.h"
#include "machine/state.h"

namespace {

// The values are read loosely, only to be printed again; the exact bytes
// are checked against what the printers make of them.
bool number_after(std::string_view line, size_t& pos, std::string_view key, int base, int& value) {
    // The search starts at pos and a success leaves pos behind the number, so successive calls
    // walk a line from left to right. On a missing key pos becomes npos, and the caller has to
    // give up on the line or reset it.
    pos = line.find(key, pos);
    if (pos == std::string_view::npos) return false;
    pos += key.size();
    while (pos < line.size() && line[pos] == ' ') ++pos;
    const char* end = line.data() + line.size();
    // from_chars skips no blanks, which is why the loop above does, and it reports a number too
    // large for an int as an error instead of wrapping it.
    const auto [stop, err] = std::from_chars(line.data() + pos, end, value, base);
    if (err != std::errc{}) return false;
    pos = static_cast<size_t>(stop - line.data());
    return true;
}

bool starts_with(std::string_view s, std::string_view prefix) {
    // substr shortens itself when s is shorter than the prefix, so a short line compares unequal
    // and needs no length test.
    return s.substr(0, prefix.size()) == prefix;
}

std::string quoted(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return "\"" + text + "\"";
}

}  // namespace

// An event with a defect equals nothing, not even a copy of itself, because its values may have
// been read only in part. Reports compare by count, registers and the shown RAM; whether the first
// row was printed or collapsed plays no part.
bool same_event(const Event& a, const Event& b) {
    if (a.kind != b.kind || !a.defect.empty() || !b.defect.empty()) return false;
    if (a.kind == EventKind::report)
        return a.report.count == b.report.count &&
               std::equal(a.report.regs, a.report.regs + 16, b.report.regs) &&
               std::equal(a.report.ram + Report::kFirst, a.report.ram + Report::kEnd,
                          b.report.ram + Report::kFirst);
    return a.target == b.target && a.value == b.value && a.pc == b.pc && a.flags == b.flags &&
           a.sp == b.sp;
}

// Unlike same_event, this lets single-line events with defects be equal when the values read from
// them agree. Reports still have to be free of defects, since a failed parse can leave one half
// filled.
bool same_values(const Event& a, const Event& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == EventKind::report) return a.defect.empty() && b.defect.empty() && same_event(a, b);
    return a.target == b.target && a.value == b.value && a.pc == b.pc && a.flags == b.flags && a.sp == b.sp;
}

std::string join_list(const std::vector<std::string>& parts) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        // The last part is joined by "and", the ones between by a comma: a, b, c gives "a, b and
        // c", while two parts give "a and b".
        if (i) text += i + 1 == parts.size() ? " and " : ", ";
        text += parts[i];
    }
    return text;
}

const char* kind_name(EventKind kind) {
    switch (kind) {
    case EventKind::store: return "store line";
    case EventKind::reg: return "register line";
    case EventKind::step: return "step line";
    case EventKind::sleep: return "SLEEP line";
    case EventKind::report: return "final report";
    }
    // Reached only by a value outside the enumeration. With no default in the switch, a compiler
    // can warn when a new kind is not handled above.
    return "line";
}

std::string render_event(const Event& e) {
    using namespace trace_text;
    char line[kLineRoom];
    char* end = line;
    switch (e.kind) {
    case EventKind::store:
        // The casts keep the low bits, so a field still at -1 would print as ff or ffff. Callers
        // therefore render an event only after its fields have been read.
        end = put_store_line(line, e.target, static_cast<uint8_t>(e.value), static_cast<uint16_t>(e.pc),
                             static_cast<uint8_t>(e.flags), static_cast<uint16_t>(e.sp));
        break;
    case EventKind::reg:
        end = put_reg_line(line, e.target, static_cast<uint8_t>(e.value), static_cast<uint16_t>(e.pc),
                           static_cast<uint8_t>(e.flags), static_cast<uint16_t>(e.sp));
        break;
    case EventKind::step:
    case EventKind::sleep:
        end = put_tail_line(line, e.kind == EventKind::sleep ? kSleepHead : kStepHead, static_cast<uint16_t>(e.pc),
                            static_cast<uint8_t>(e.flags), static_cast<uint16_t>(e.sp));
        break;
    case EventKind::report: {
        // The report's text is made from a machine state, so one is given
        // what the report shows; RAM below its first row reads as zero,
        // which a leading " * " row cannot tell apart.
        MachineState shown;
        std::copy(e.report.regs, e.report.regs + 16, shown.regs);
        // A first row the report printed must not compare equal to the 16
        // bytes before it, or it would be shown collapsed.
        if (e.report.first_row_printed) {
            // Copying the first row to just below itself and flipping one bit makes the two rows
            // differ whatever the row holds: a first byte of 00 gets 01 before it, and the printer
            // has to write the row out.
            std::copy(e.report.ram + Report::kFirst, e.report.ram + Report::kFirst + 16, shown.ram + Report::kFirst - 16);
            shown.ram[Report::kFirst - 16] ^= 1;
        }
        std::copy(e.report.ram + Report::kFirst, e.report.ram + Report::kEnd, shown.ram + Report::kFirst);
        char text[kReportMax];
        const size_t n = format_final_report(shown, static_cast<unsigned long long>(e.report.count), text, sizeof text);
        // A length at or past the buffer's size is cut to the bytes that fit before the
        // terminator, so the string cannot reach beyond text.
        return std::string(text, n < sizeof text ? n : sizeof text - 1);
    }
    }
    return std::string(line, end);
}

bool opens_report(std::string_view line) { return starts_with(line, "*** inst-count"); }

// Works in two passes: the values are read loosely into r, then r is printed again and compared
// with the input line by line. The second pass is what makes the loose first one strict. Returns
// the number of lines the report takes, or 0 with the reason in why; lines behind the report may
// be present and are left alone.
int parse_report(const std::vector<std::string_view>& lines, Report& r, std::string& why) {
    r = Report{};
    // Set first, so that each bare return 0 below already carries a reason; other failures replace
    // it, and success clears it.
    why = "a final report cut short";
    size_t at = 0;
    auto next = [&]() -> const std::string_view* { return at < lines.size() ? &lines[at++] : nullptr; };
    const std::string_view* l = next();
    size_t pos = 0;
    if (!l || !number_after(*l, pos, "inst-count", 10, r.count)) return 0;
    if (!next()) return 0;  // the register heading
    for (int row = 0; row < 2; ++row) {
        if (!(l = next())) return 0;
        // next has already moved on, so at - 1 is the index of this row within the lines given.
        r.reg_row_line[row] = static_cast<int>(at - 1);
        pos = 0;
        for (int i = 0; i < 8; ++i) {
            int number = 0, value = 0;
            if (!number_after(*l, pos, "r", 10, number) || !number_after(*l, pos, ":", 16, value)) {
                why = "a final report whose register rows do not read";
                return 0;
            }
            // The mask keeps the index within the 16 registers whatever number was read. A wrong,
            // missing or repeated register number is caught later, when the printed rows are
            // compared.
            r.regs[(number & 0xF)] = static_cast<uint8_t>(value);
        }
    }
    if (!next()) return 0;  // the RAM heading
    // Each row is printed or stands in a run of rows equal to the 16 bytes
    // before them, which one " * " line covers.
    int star_line = -1;
    // Walks the addresses and not the lines, because one line of asterisks may stand for many
    // rows. The line index advances only when a printed row or a new asterisk line is taken.
    for (int a = Report::kFirst; a < Report::kEnd; a += 16) {
        const int row = (a - Report::kFirst) / 16;
        if (at >= lines.size()) return 0;
        const std::string_view text = lines[at];
        int address = -1;
        pos = 0;
        // A row counts as printed only if its address is the one now due. A row for a later
        // address means that the current one is still covered by the asterisk line before it.
        const bool row_here = text.size() > 4 && text[4] == ':' &&
                              std::from_chars(text.data(), text.data() + 4, address, 16).ec == std::errc{} &&
                              address == a;
        if (row_here) {
            pos = 5;
            for (int i = 0; i < 16; ++i) {
                int value = 0;
                if (!number_after(text, pos, " ", 16, value)) {
                    why = "a final report whose RAM rows do not read";
                    return 0;
                }
                r.ram[a + i] = static_cast<uint8_t>(value);
            }
            r.ram_row_line[row] = static_cast<int>(at++);
            if (a == Report::kFirst) r.first_row_printed = true;
            // A printed row ends the run, so the next collapsed row needs an asterisk line of its
            // own.
            star_line = -1;
            continue;
        }
        // An asterisk line is taken once, at the first row it covers. For the next rows of the run
        // star_line is already set, so both branches are passed over and the row is filled by the
        // copy below.
        if (star_line < 0 && text.find('*') != std::string_view::npos &&
            text.find_first_not_of(" *") == std::string_view::npos) {
            star_line = static_cast<int>(at++);
        } else if (star_line < 0) {
            why = "a final report whose RAM rows do not read";
            return 0;
        }
        // The source is the row just before, which an earlier turn has filled, so a run passes its
        // bytes along row by row. For the first row this reads the 16 bytes below kFirst, which
        // therefore must not be less than 16.
        std::copy(r.ram + a - 16, r.ram + a, r.ram + a);
        r.ram_row_line[row] = star_line;
    }
    if (!next()) return 0;  // the closing line
    Event e;
    e.kind = EventKind::report;
    e.report = r;
    // Going through render_event keeps a single definition of the report's text, so a change in
    // the printer changes what is accepted here as well.
    const std::string printed = render_event(e);
    // Compare line by line, so the message can point at the one that is off.
    size_t start = 0;
    for (size_t i = 0; i < at; ++i) {
        const size_t end = printed.find('\n', start);
        const std::string_view want = std::string_view(printed).substr(start, end - start);
        // end is npos when the printed report has fewer lines than were taken from the input. want
        // is then whatever text remains, possibly none.
        if (end == std::string::npos || lines[i] != want) {
            why = "a final report whose line " + std::to_string(i + 1) + " quorvik would print as " +
                  quoted(std::string(want));
            return 0;
        }
        start = end + 1;
    }
    // The printed text must be used up as well, or the input would lack lines that the printer
    // writes.
    if (start != printed.size()) return 0;
    why.clear();
    return static_cast<int>(at);
}

// ---------------------------------------------------------------------------
// The fixed layout. Every trace line ends with the same 26 bytes,
// ": PC %04x FLAGS %02x SP %04x", after a head of 7 (step, SLEEP), 11
// (register) or 17 (store) bytes.

namespace {

// Each kind of line as a template: 'h' a lower-case hexadecimal digit, '?'
// checked on its own, anything else itself. Checked eight bytes at a time.
struct Layout {
    // Six words hold 48 template bytes, enough for the longest line of 43. Places behind a
    // template's end keep zero masks, so whatever follows a shorter line is read but not judged.
    uint64_t want[6] = {}, fixed[6] = {}, hex[6] = {};
    constexpr explicit Layout(const char* t) {
        for (int i = 0; t[i]; ++i) {
            // Byte i goes into word i / 8 at bit (i % 8) * 8, so byte 10 sits in word 1 at bit 16.
            // matches reads the words back as plain bytes, and the two orders agree only on a
            // little-endian machine.
            const int word = i / 8, shift = (i % 8) * 8;
            if (t[i] == 'h') {
                hex[word] |= uint64_t{0x80} << shift;
            } else if (t[i] != '?') {
                want[word] |= uint64_t{static_cast<unsigned char>(t[i])} << shift;
                fixed[word] |= uint64_t{0xFF} << shift;
            }
        }
    }
};
constexpr Layout kStoreLayout("S mem[hhhh] = hh : PC hhhh FLAGS hh SP hhhh");
constexpr Layout kRegLayout("L r?? = hh : PC hhhh FLAGS hh SP hhhh");
constexpr Layout kStepLayout("       : PC hhhh FLAGS hh SP hhhh");
constexpr Layout kSleepLayout("SLEEP  : PC hhhh FLAGS hh SP hhhh");
// The head lengths 17, 11 and 7 plus the common 26 bytes, without the line end. The three differ,
// so a line's length alone selects the layout to check; a changed template needs its size changed
// here too.
constexpr size_t kStoreSize = 43, kRegSize = 37, kStepSize = 33;

// Sixteen bytes at a time, as the compiler's vectors allow: a fixed byte
// must be itself, a digit's place a lower-case hexadecimal digit.
typedef uint8_t Bytes16 __attribute__((vector_size(16)));

// Reads 48 bytes from p whatever the line's length, so the caller must provide readable memory
// that far, even for a line of 33. Differences are gathered in bad and tested once at the end,
// without a branch for each block.
inline bool matches(const char* p, const Layout& l) {
    Bytes16 bad = {};
    for (int i = 0; i < 3; ++i) {
        Bytes16 x, want, fixed, hex;
        std::memcpy(&x, p + 16 * i, 16);
        std::memcpy(&want, reinterpret_cast<const char*>(l.want) + 16 * i, 16);
        std::memcpy(&fixed, reinterpret_cast<const char*>(l.fixed) + 16 * i, 16);
        std::memcpy(&hex, reinterpret_cast<const char*>(l.hex) + 16 * i, 16);
        // The subtraction wraps in unsigned bytes, so one comparison tests both ends of the range:
        // '/' becomes 255 and ':' becomes 10, and both fail. A comparison yields 0xFF or 0 in each
        // place, which serves directly as a mask.
        const Bytes16 digit = reinterpret_cast<Bytes16>(static_cast<Bytes16>(x - '0') < 10);
        const Bytes16 af = reinterpret_cast<Bytes16>(static_cast<Bytes16>(x - 'a') < 6);
        // A fixed place is bad if any bit differs, a digit's place if it is in neither range. A
        // '?' has no bit in either mask and so passes here; the register check looks at those
        // places itself.
        bad |= ((x ^ want) & fixed) | (hex & ~(digit | af));
    }
    uint64_t words[2];
    std::memcpy(words, &bad, 16);
    return (words[0] | words[1]) == 0;
}

// The value of a digit already known to be one.
inline int nibble(char c) { return (c & 0xF) + 9 * ((c >> 6) & 1); }
// Letters have bit 6 set and their low four bits count from 1, hence the 9 added in nibble: 'a' is
// 0x61 and gives 1 + 9 = 10. So "2f" makes 2 << 4 | 15, which is 47.
inline int hex2(const char* p) { return nibble(p[0]) << 4 | nibble(p[1]); }
inline int hex4(const char* p) { return hex2(p) << 8 | hex2(p + 2); }

// p points at the colon that starts the common 26 bytes, so the same offsets serve each kind of
// line. The digits must have passed matches first, because nibble gives a number for any
// character.
inline void read_tail(const char* p, Fields& f) {
    f.pc = hex4(p + 5);
    f.flags = hex2(p + 16);
    f.sp = hex4(p + 22);
}

}  // namespace

namespace {
// with_stamp false leaves PC, FLAGS and SP unread (but checked).
template <bool with_stamp>
bool check_in_place(const char* p, size_t size, Fields& f) {
    // f is written only after a layout has matched, so a false return leaves it as the caller had
    // it.
    switch (size) {
    case kStoreSize:
        if (!matches(p, kStoreLayout)) return false;
        f.kind = EventKind::store;
        f.target = hex4(p + 6);
        f.value = hex2(p + 14);
        if (with_stamp) read_tail(p + 17, f);
        return true;
    case kRegSize: {
        if (!matches(p, kRegLayout)) return false;
        // "%2d" of 0-31: " 0".." 9", "10".."31".
        const unsigned ones = static_cast<unsigned char>(p[4]) - '0';
        const unsigned tens = p[3] == ' ' ? 0 : static_cast<unsigned char>(p[3]) - '0';
        // Characters below '0' wrap to large unsigned values and fail the range tests. A written
        // zero in the tens place is refused because the printer pads with a blank: "05" fails
        // where " 5" passes, and "32" is over the limit.
        if (ones > 9 || tens > 3 || (p[3] != ' ' && tens == 0) || tens * 10 + ones > 31) return false;
        f.kind = EventKind::reg;
        f.target = static_cast<int>(tens * 10 + ones);
        f.value = hex2(p + 8);
        if (with_stamp) read_tail(p + 11, f);
        return true;
    }
    case kStepSize:
        if (matches(p, kStepLayout))
            f.kind = EventKind::step;
        else if (matches(p, kSleepLayout))
            f.kind = EventKind::sleep;
        else
            return false;
        // The caller may reuse f from line to line. Without this reset a step would carry the
        // target and value of an earlier store, and the comparisons look at both for every
        // single-line kind.
        f.target = f.value = -1;
        if (with_stamp) read_tail(p + 7, f);
        return true;
    default: return false;
    }
}
}  // namespace

// The caller vouches for the memory behind the line: the check reads 48 bytes from p, so a line of
// 33 needs 15 more readable ones. check_line is the form for text without such room.
bool check_padded_line(const char* p, size_t size, Fields& f) { return check_in_place<true>(p, size, f); }
bool check_padded_line_unstamped(const char* p, size_t size, Fields& f) { return check_in_place<false>(p, size, f); }

// Tests for one whole trace line at p, line end included, within the bytes before end. Returns the
// length without the line end, or 0; on success the next line starts size + 1 bytes on, or size +
// 2 when cr is set. PC, FLAGS and SP are checked but not stored in f.
size_t take_trace_line(const char* p, const char* end, Fields& f, bool& cr) {
    // The first byte tells the length a trace line of that kind has; the
    // layout check then proves no line end comes sooner.
    const size_t size = p[0] == 'S' && p[1] == ' ' ? kStoreSize : p[0] == 'L' ? kRegSize : kStepSize;
    if (p + size + 1 > end) return 0;
    cr = p[size] == '\r';
    // A carriage return counts as a line end only with a line feed behind it, and that second byte
    // too must lie before end.
    if (cr ? (p + size + 2 > end || p[size + 1] != '\n') : p[size] != '\n') return 0;
    return check_in_place<false>(p, size, f) ? size : 0;
}

bool check_line(std::string_view line, Fields& f) {
    // Besides refusing other lengths cheaply, this bounds the copy below to 43 bytes.
    if (line.size() != kStoreSize && line.size() != kRegSize && line.size() != kStepSize) return false;
    // A copy padded to whole words, for a line that may end its memory.
    char p[kLinePadding] = {};
    // kLinePadding must be at least the 48 bytes that matches reads.
    std::memcpy(p, line.data(), line.size());
    return check_padded_line(p, line.size(), f);
}

// Makes text fit for a one-line message in plain ASCII: control bytes become \x09 and the like,
// characters beyond ASCII their code point. The limit counts bytes of input, so the result can be
// several times longer, and a cut is marked by dots.
std::string printable(std::string_view text) {
    constexpr size_t kShown = 160;
    std::string out;
    auto hex_byte = [&](unsigned char c) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        out += hex;
    };
    for (size_t i = 0; i < text.size() && i < kShown; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) {
            hex_byte(c);
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // A well-formed UTF-8 sequence by its code point; any other
            // byte on its own.
            const int n = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
            uint32_t cp = n == 4 ? c & 0x07 : n == 3 ? c & 0x0F : c & 0x1F;
            bool ok = n > 0 && i + static_cast<size_t>(n) <= text.size();
            for (int k = 1; ok && k < n; ++k) {
                const unsigned char d = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
                ok = (d & 0xC0) == 0x80;
                // Each continuation byte adds six bits. E2 82 AC starts with 2, becomes 0x82, then
                // 0x20AC, and is written <U+20AC>.
                cp = cp << 6 | (d & 0x3F);
            }
            // Refuses values written in more bytes than they need, the surrogate range, and
            // anything above 10FFFF. Two-byte forms need no test here, since lead bytes C0 and C1
            // were not accepted above.
            ok = ok && !(n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000))) && !(n == 4 && (cp < 0x10000 || cp > 0x10FFFF));
            if (!ok) {
                // Only the lead byte is written out; the bytes behind it are judged afresh in the
                // next turns.
                hex_byte(c);
                continue;
            }
            char name[16];
            std::snprintf(name, sizeof name, "<U+%04X>", static_cast<unsigned>(cp));
            out += name;
            // The loop's own increment steps over the last byte of the sequence.
            i += static_cast<size_t>(n) - 1;
        }
    }
    if (text.size() > kShown) out += "...";
    return out;
}

std::string with_commas(unsigned long long n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three: 1234567 gets one
        // before index 1 and one before index 4. Testing i keeps a number such as 123 from
        // starting with a comma.
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// Tries guesses in order and gives the first that explains the line, or an empty string. Most of
// them undo one suspected change and ask check_line whether a perfect trace line comes out, so a
// guess is given only when it repairs the line completely.
std::string likely_cause(std::string_view line) {
    Fields f;
    if (line.find('\0') != std::string_view::npos ||
        std::count_if(line.begin(), line.end(), [](char c) {
            const unsigned char u = static_cast<unsigned char>(c);
            return (u < 0x20 && u != '\t' && u != '\r') || u == 0x7f;
        }) > 0)
        return "binary data (control bytes in the line), not a text trace";
    // If carriage returns alone end the lines, the whole trace looks like one long line, and the
    // part before the first of them must be a trace line.
    const size_t cr = line.find('\r');
    if (cr != std::string_view::npos && check_line(line.substr(0, cr), f))
        return "lines that end in a carriage return alone (CR line ends)";
    // Upper-case digits: runs of hexadecimal characters with a digit in
    // them or two long, so "FLAGS" and "PC" keep their capitals.
    std::string lower(line);
    for (size_t i = 0; i < lower.size();) {
        size_t j = i;
        bool digit = false;
        while (j < lower.size() && std::isxdigit(static_cast<unsigned char>(lower[j]))) digit |= std::isdigit(static_cast<unsigned char>(lower[j++])) != 0;
        if (j == i) {
            ++i;
            continue;
        }
        if (digit || j - i >= 2)
            for (size_t k = i; k < j; ++k) lower[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[k])));
        i = j;
    }
    // "EE" is a run of two hexadecimal letters, so the loop above has lowered it within "SLEEP";
    // this puts the word back before the check.
    if (lower.compare(0, 5, "SLeeP") == 0) lower.replace(0, 5, "SLEEP");
    // Without the first test, a line that was valid to begin with would be blamed on its capitals.
    if (lower != line && check_line(lower, f)) return "upper-case hexadecimal digits";
    // Starts at 1 because a prefix of no bytes explains nothing. The many tries are cheap, as
    // check_line turns down nearly every remainder by its length.
    for (size_t from = 1; from < line.size() && from < 4096; ++from) {
        if (check_line(line.substr(from), f))
            return "a prefix before each trace line (\"" + printable(line.substr(0, from)) +
                   "\"): --prefix REGEX strips it";
    }
    const size_t end = line.find_last_not_of(" \t");
    if (end != std::string_view::npos && end + 1 < line.size() && check_line(line.substr(0, end + 1), f))
        return "white space after the trace line";
    return {};
}

// ---------------------------------------------------------------------------

namespace {
// The longest report: heading lines, two register rows, sixteen RAM rows.
constexpr int kReportMaxLines = 1 + 1 + 2 + 1 + 16 + 1;
// Bytes read at once.
constexpr size_t kReadBytes = size_t{1} << 20;
// A line longer than this is no trace line, whatever prefix it has; only
// its first kHeldBytes are held, to be shown.
constexpr size_t kLongLine = size_t{1} << 16;
constexpr size_t kHeldBytes = 256;
}  // namespace

// The bytes after the buffer's end are there for check_padded_line.
// A small trace never needs the full buffer, so it starts at the size a
// long line needs and grows once a read fills it.
TraceReader::TraceReader()
    : buffer_(new char[kLongLine + kLinePadding]()), buffer_size_(kLongLine) {
    // Gives the ring its first slots, so that looking up a line works even if the caller sets no
    // options.
    configure({});
}

TraceReader::~TraceReader() {
    // Standard input is left open, since open does not claim it.
    if (owns_fd_) ::close(fd_);
}

void TraceReader::configure(const ReaderOptions& options) {
    options_ = options;
    // Room for the context on both sides of a divergence, a report read
    // ahead, and the few events the resynchronisation looks at.
    // A power of two, so a line's slot is a mask away.
    size_t size = 1;
    while (size < static_cast<size_t>(2 * options.context + 4 * kReportMaxLines + 64)) size *= 2;
    // Every line held so far is dropped here, so options belong before the first read.
    ring_.assign(size, Held{});
}

bool TraceReader::open(const std::string& path, std::string& error) {
    path_ = path;
    if (path == "-") {
        fd_ = STDIN_FILENO;
        return true;
    }
    fd_ = ::open(path.c_str(), O_RDONLY);
    if (fd_ < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // Set before the directory test, so that the destructor closes the descriptor on that failure
    // too.
    owns_fd_ = true;
    struct stat st;
    // A directory can be opened for reading and would fail only at the first read, so it is
    // refused here, where the caller still gets the error. If fstat itself fails, the file is
    // simply tried.
    if (fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
        error = path + ": " + std::strerror(EISDIR);
        return false;
    }
    return true;
}

// Must run before any byte of the buffer moves, because held lines are views into it. Lines still
// of use get their own copy; the rest are let go, which spares copying a full block of lines at
// each read.
void TraceReader::settle() {
    // Only lines the answer may still show are worth a copy.
    long long keep_from = events_.empty() ? parsed_up_to_ : events_.front().line;
    keep_from -= options_.context + 1;
    for (Held& h : ring_) {
        if (!h.in_buffer) continue;
        h.in_buffer = false;
        if (h.number < keep_from) {
            // Lines are numbered from 1, so 0 marks a free slot that held_line cannot mistake for
            // a line.
            h.number = 0;
            h.text = {};
            continue;
        }
        h.store.assign(h.text);
        h.text = h.store;
    }
}

// Moves the unread bytes to the front and reads more behind them, so any pointer into the buffer
// taken before the call is stale after it. Returns false at the end of input and on a read error;
// the latter is left in read_error_.
bool TraceReader::fill() {
    if (eof_) return false;
    settle();
    if (end_ == buffer_size_ && buffer_size_ < kReadBytes + kLongLine) {
        std::unique_ptr<char[]> bigger(new char[kReadBytes + kLongLine + kLinePadding]());
        std::memcpy(bigger.get(), buffer_.get() + begin_, end_ - begin_);
        buffer_ = std::move(bigger);
        buffer_size_ = kReadBytes + kLongLine;
    } else {
        // Old and new place may overlap, hence memmove.
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    }
    end_ -= begin_;
    begin_ = 0;
    ssize_t n;
    do {
        // There must be room left, as a read of zero bytes would pass for the end of input.
        // Callers ensure it by asking for more only while fewer than kLongLine bytes are unread,
        // and the full buffer is larger than that.
        n = ::read(fd_, buffer_.get() + end_, buffer_size_ - end_);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        read_error_ = path_ + ": " + std::strerror(errno);
        eof_ = true;
        return false;
    }
    if (n == 0) {
        eof_ = true;
        return false;
    }
    end_ += static_cast<size_t>(n);
    return true;
}

// Called with at least kLongLine bytes unread and no line end among them. Keeps the start of the
// line for display, then discards block after block up to the line feed, adding up the length as
// it goes.
void TraceReader::skip_long_line(Held& h) {
    h.store.assign(buffer_.get() + begin_, kHeldBytes);
    h.text = h.store;
    // The text now lives in the slot's own store, so settle passes this slot by while the loop
    // refills the buffer.
    h.in_buffer = false;
    h.length = 0;
    // The held bytes are only a fragment, so prepare must not look for a prefix or a trace line in
    // them.
    h.prepared = true;
    keep(h);
    // The line is chatter, but binary data is trouble at once, however long:
    // /dev/zero has no line end at all.
    for (;;) {
        const char* start = buffer_.get() + begin_;
        const void* nl = std::memchr(start, '\n', end_ - begin_);
        const size_t chunk = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) : end_ - begin_;
        if (binary_line(start, chunk)) {
            fail(std::string(options_.who) + " " + path_ + ": line " + std::to_string(h.number) +
                 " holds binary data (" + (std::memchr(start, 0, chunk) ? "NUL bytes" : "mostly bytes no text holds") +
                 "), not a text trace");
            return;
        }
        if (nl) {
            const size_t n = chunk;
            h.length += n;
            begin_ += n + 1;
            ++lf_lines_;
            if (!first_lf_) first_lf_ = h.number;
            return;
        }
        h.length += end_ - begin_;
        begin_ = end_;
        if (!fill()) {
            unterminated_ = h.number;
            return;
        }
    }
}

void TraceReader::start() {
    started_ = true;
    // A first read, from a pipe for example, may bring fewer than three bytes, so this reads on
    // until the mark can be compared or the input ends.
    while (end_ - begin_ < 3 && fill()) {
    }
    if (end_ - begin_ >= 3 && std::memcmp(buffer_.get() + begin_, "\xEF\xBB\xBF", 3) == 0) {
        // Left in place, the mark would shift the first line by three bytes and no layout would
        // fit it.
        begin_ += 3;
        bom_ = true;
    }
}

void TraceReader::fail(std::string message) {
    // Only the first message is kept, as later ones may merely follow from it. Emptying the buffer
    // and setting eof_ then stops every loop that waits for more input.
    if (trouble_.empty()) trouble_ = std::move(message);
    eof_ = true;
    begin_ = end_;
}

// Puts the next line into its ring slot, replacing the one that stood there a full ring earlier,
// and advances next_line_ but not parsed_up_to_. A false return means that the input has ended or
// trouble was found.
bool TraceReader::read_raw() {
    if (!started_) start();
    if (!trouble_.empty()) return false;
    Held& h = held(next_line_);
    h.number = next_line_;
    h.other = false;
    h.in_buffer = false;
    h.prepared = false;
    h.skip = 0;
    for (;;) {
        const char* start = buffer_.get() + begin_;
        const size_t avail = end_ - begin_;
        const void* nl = std::memchr(start, '\n', avail);
        size_t n;
        if (nl) {
            n = static_cast<size_t>(static_cast<const char*>(nl) - start);
            begin_ += n + 1;
            // The carriage return is taken off the text, so a trace line has the same length with
            // either line end. Both kinds are counted, with the line where each was first seen.
            if (n > 0 && start[n - 1] == '\r') {
                --n;
                if (!crlf_lines_++) first_crlf_ = next_line_;
            } else if (!lf_lines_++) {
                first_lf_ = next_line_;
            }
        } else if (avail >= kLongLine) {
            // Only a line whose end is not yet in the buffer comes here. One that is too long but
            // complete takes the branch above and is turned down later by its length.
            skip_long_line(h);
            if (!trouble_.empty()) return false;
            ++next_line_;
            return true;
        } else if (!fill()) {
            if (begin_ == end_) {
                // Nothing was left to read, so the slot claimed at the top is given back.
                h.number = 0;
                return false;
            }
            // The failed fill may still have moved the bytes, so start has to be taken again.
            start = buffer_.get() + begin_;
            n = end_ - begin_;
            begin_ = end_;
            unterminated_ = next_line_;
        } else {
            continue;
        }
        h.text = std::string_view(start, n);
        h.in_buffer = true;
        h.length = n;
        if (next_line_ >= keep_first_ && next_line_ <= keep_last_) keep(h);
        ++next_line_;
        return true;
    }
}

// A true return promises that the next line can be read without refilling the buffer. It is false
// for a last line without a line end and for one that is too long. The call itself may move the
// buffer.
bool TraceReader::whole_line_ahead() {
    if (!started_) start();
    for (;;) {
        if (std::memchr(buffer_.get() + begin_, '\n', end_ - begin_)) return true;
        if (end_ - begin_ >= kLongLine || !fill()) return false;
    }
}

// Books a run of lines that the caller has already checked in the reader's buffer. Each line
// counts as one event, so no report or other text may be among them, and no event may be waiting
// and no line be read ahead, or the indices would no longer fit. Offsets count from the first
// unread byte; bytes includes the line ends.
void TraceReader::take_lines(const Taken* last, size_t held_count, long long lines, size_t bytes,
                             unsigned long long crlf, unsigned long long steps, long long first_crlf, long long first_lf,
                             unsigned long long prefixed) {
    const char* ours = buffer_.get() + begin_;
    const long long n_held = std::min<long long>({lines, static_cast<long long>(held_count), static_cast<long long>(ring_.size())});
    for (long long k = 0; k < n_held; ++k) {
        const Taken& t = last[held_count - static_cast<size_t>(n_held) + static_cast<size_t>(k)];
        Held& h = held(next_line_ + lines - n_held + k);
        h.number = next_line_ + lines - n_held + k;
        h.other = false;
        h.skip = t.skip;
        h.prepared = true;
        h.text = std::string_view(ours + t.offset, t.length);
        h.in_buffer = true;
        h.length = t.length;
        keep(h);
    }
    // These tests need the counts and next_line_ from before the run, so they must stand above the
    // additions.
    if (crlf && !crlf_lines_) first_crlf_ = next_line_ + first_crlf;
    if (lines > static_cast<long long>(crlf) && !lf_lines_) first_lf_ = next_line_ + first_lf;
    crlf_lines_ += crlf;
    lf_lines_ += static_cast<unsigned long long>(lines) - crlf;
    step_lines_ += steps;
    prefixed_lines_ += prefixed;
    begin_ += bytes;
    next_line_ += lines;
    parsed_up_to_ += lines;
    first_event_ += static_cast<size_t>(lines);
}

// The line is read but not parsed: parsed_up_to_ stays behind, and read_event can still make an
// event of it later.
bool TraceReader::next_raw(std::string_view& text) {
    if (!read_raw()) return false;
    text = judged(held(next_line_ - 1));
    return true;
}

// A short way for a line expected to end in want, with at most a valid prefix before it. On false
// a line may still have been read; it stays held and unparsed, so read_event can judge it in full.
bool TraceReader::next_matching(std::string_view want) {
    if (!read_raw()) return false;
    Held& h = held(next_line_ - 1);
    const std::string_view raw = h.text;
    if (raw.size() < want.size() || std::memcmp(raw.data() + raw.size() - want.size(), want.data(), want.size()) != 0)
        return false;
    const size_t k = raw.size() - want.size();
    // A whole line the prefix would cut into is trouble, found the slow way.
    if (k == 0) return !options_.prefix || options_.prefix->leading(raw) == 0;
    const std::string_view before = raw.substr(0, k);
    if (!options_.prefix || !options_.prefix->takes(before, raw.size(), true)) return false;
    h.skip = static_cast<uint32_t>(k);
    h.prepared = true;
    ++prefixed_lines_;
    // read_raw has already kept a copy without the prefix length, so the copy is made again.
    if (h.number >= keep_first_ && h.number <= keep_last_) keep(h);
    return true;
}

const TraceReader::Held* TraceReader::held_line(long long n) const {
    if (n < 1) return nullptr;
    const Held& h = ring_[static_cast<size_t>(n) & (ring_.size() - 1)];
    return h.number == n ? &h : nullptr;
}

// Parses ahead if line n has not been reached, then prefers the kept copy, since the ring slot may
// have been reused. Gives null for a line past the end or no longer held.
const std::string_view* TraceReader::line(long long n) {
    if (n >= parsed_up_to_) read_through(n);
    if (const Kept* k = kept(n)) return &k->text;
    const Held* h = held_line(n);
    return h ? &h->text : nullptr;
}

bool TraceReader::is_other(long long n) const {
    if (const Kept* k = kept(n)) return k->other;
    const Held* h = held_line(n);
    return h && h->other;
}

const TraceReader::Kept* TraceReader::kept(long long n) const {
    const auto it = kept_.find(n);
    return it == kept_.end() ? nullptr : &it->second;
}

void TraceReader::keep(const Held& h) {
    if (h.number < keep_first_ || h.number > keep_last_) return;
    Kept& k = kept_[h.number];
    k.store.assign(h.text.substr(0, 4096));
    k.text = k.store;
    // The copy stops at 4096 bytes, so the prefix length is cut to match and cannot point beyond
    // it.
    k.skip = std::min<uint32_t>(h.skip, static_cast<uint32_t>(k.store.size()));
    k.other = h.other;
    k.length = h.length;
}

// Sets the window of lines, both ends included, that outlive the ring. Lines already read are
// copied if their slots still hold them; later ones are added as read_raw meets them.
void TraceReader::keep_lines(long long first, long long last) {
    keep_first_ = first;
    keep_last_ = last;
    kept_.clear();
    for (long long n = first; n <= last && n < next_line_; ++n)
        if (const Held* h = held_line(n)) keep(*h);
}

std::string TraceReader::time_of(std::string_view line) const {
    if (!options_.prefix || !options_.prefix->has_time()) return {};
    return options_.prefix->time(line);
}

std::string TraceReader::why_other(long long n) {
    const Kept* k = kept(n);
    const Held* h = held_line(n);
    if (!k && !h) return "not a trace line";
    const unsigned long long length = k ? k->length : h->length;
    const std::string_view raw = k ? k->text : h->text;
    const uint32_t skip = k ? k->skip : h->skip;
    if (length >= kLongLine)
        return "a line of " + with_commas(length) + " bytes, longer than the " + with_commas(kLongLine) +
               " bytes a line may have to be read as an event";
    std::string why = raw.empty() ? "empty line" : "not a trace line, nor the shape of one";
    if (skip) why = "after the prefix \"" + printable(raw.substr(0, skip)) + "\", " + why;
    if (unterminated_ == n) why += "; it is the last line and has no line end, so the trace may be cut short";
    return why;
}

void TraceReader::note_other(long long n, std::string why) {
    ++others_total_;
    // The mark has to be set before keep, which copies it.
    held(n).other = true;
    if (n >= keep_first_ && n <= keep_last_) keep(held(n));
    // Every other line is counted, but only the first kOthersKept are stored with their text, so a
    // trace full of chatter does not fill the memory.
    if (others_.size() < kOthersKept) {
        if (why.empty()) why = why_other(n);
        const std::string_view text = held(n).text;
        others_.push_back({n, std::move(why), printable(text), std::string(text.substr(0, 4096))});
    }
}

// Accepts a bare trace line, or one whose leading text the prefix takes as a whole. Returning
// false alone is no verdict: the caller must look at trouble_ to tell a line of another sort from
// a prefix that bites into a good line.
bool TraceReader::exact(Held& h, Fields& f) {
    const std::string_view raw = h.text;
    if (check_line(raw, f)) {
        h.skip = 0;
        const size_t taken = options_.prefix ? options_.prefix->leading(raw) : 0;
        if (taken > 0)
            fail(std::string("--prefix takes \"") + printable(raw.substr(0, taken)) + "\" from " + options_.who + " " +
                 path_ + " line " + std::to_string(h.number) + ", which is already a whole trace line: " +
                 printable(raw));
        return taken == 0;
    }
    if (!options_.prefix) return false;
    // A trace line has one of three lengths, so it can only start at one
    // of three places; what stands before it must be one whole match.
    for (size_t size : {kStoreSize, kRegSize, kStepSize}) {
        if (raw.size() <= size) continue;
        // A line of 49 bytes can hold a store from byte 6, a register line from byte 12 or a step
        // from byte 16.
        const size_t k = raw.size() - size;
        if (!check_line(raw.substr(k), f)) continue;
        const std::string_view before = raw.substr(0, k);
        if (!options_.prefix->takes(before, raw.size())) return false;
        h.skip = static_cast<uint32_t>(k);
        ++prefixed_lines_;
        return true;
    }
    return false;
}

// Does the slow checks on a line that is not exact and works out how much prefix to skip. Returns
// false only when there is trouble, not when the line is merely no trace line.
bool TraceReader::prepare(Held& h) {
    if (h.prepared) return trouble_.empty();
    h.prepared = true;
    // Read ahead for a report, a line may be a trace line after all.
    Fields f;
    if (exact(h, f) || !trouble_.empty()) return trouble_.empty();
    const std::string_view raw = h.text;
    const std::string where = std::string(options_.who) + " " + path_ + " line " + std::to_string(h.number);
    if (binary_line(raw.data(), raw.size())) {
        fail(where + " holds binary data (" + (std::memchr(raw.data(), 0, raw.size()) ? "NUL bytes" : "mostly bytes no text holds") +
             "), not a text trace: " + printable(raw));
        return false;
    }
    if (options_.prefix) {
        const size_t taken = options_.prefix->leading(raw);
        // What the regex takes may not reach into a whole trace line or
        // report line that stands in the line.
        auto cut = [&](size_t at, const char* what) {
            fail(std::string("--prefix takes \"") + printable(raw.substr(0, taken)) + "\" from " + where +
                 ", cutting into " + what + " \"" + printable(raw.substr(at)) + "\"");
        };
        // Compares where the prefix ends with where a trace line at the end of the text would
        // start. In a line of 50 bytes a step starts at 17, so a prefix of 20 bytes would swallow
        // three of its own.
        for (size_t size : {kStoreSize, kRegSize, kStepSize})
            if (raw.size() >= size && taken > raw.size() - size && check_line(raw.substr(raw.size() - size), f)) {
                cut(raw.size() - size, "the whole trace line");
                return false;
            }
        for (size_t size : {size_t{56}, size_t{53}, size_t{16}, size_t{3}})
            if (raw.size() >= size && taken > raw.size() - size && whole_report_line(raw.substr(raw.size() - size))) {
                cut(raw.size() - size, "the whole report line");
                return false;
            }
        // The count line varies in length, so it is looked for by its opening words. A prefix that
        // ends exactly where they start is fine, hence the strict comparison.
        for (size_t count = raw.find("*** inst-count "); count != std::string_view::npos && count < taken;
             count = raw.find("*** inst-count ", count + 1))
            if (whole_report_line(raw.substr(count))) {
                cut(count, "the whole report line");
                return false;
            }
        h.skip = static_cast<uint32_t>(taken);
        if (taken) ++prefixed_lines_;
    }
    if (cr_line_ends(judged(h))) {
        fail(where + " holds trace lines that end in a carriage return alone (CR line ends), which leave no"
                     " lines to read; tr '\\r' '\\n' makes them LF");
        return false;
    }
    return true;
}

namespace {
// The longest line an answer quotes in full.
constexpr size_t kQuoted = 4096;

// The report's closing asterisks, whatever stands before them.
bool closing_line(std::string_view line) {
    const size_t end = line.find_last_not_of(' ');
    return end != std::string_view::npos && end >= 7 && line.substr(end - 7, 8) == "********";
}
}  // namespace

// Appends one event to events_ and returns true, or returns false at the end of input or on
// trouble. Lines that make no event are noted or passed over, and the loop goes on to the next.
bool TraceReader::read_event() {
    for (;;) {
        // Lines read ahead for a report may still be waiting; a new one is read only when none
        // are.
        if (parsed_up_to_ == next_line_ && !read_raw()) return false;
        Held* h = &held(parsed_up_to_);
        if (h->length >= kLongLine) {
            note_other(parsed_up_to_++);
            continue;
        }
        Event e;
        if (exact(*h, e)) {
            if (e.kind == EventKind::step) ++step_lines_;
            e.others_before = others_total_;
            e.line = parsed_up_to_++;
            e.lines.emplace_back(h->text.substr(0, kQuoted));
            keep(*h);
            events_.push_back(std::move(e));
            return true;
        }
        if (!trouble_.empty() || !prepare(*h)) return false;
        const std::string_view text = judged(*h);
        const Shape shape = find_shape(text);
        if (opens_report(text) || shape.opens_report) {
            // Reads on until 22 lines starting at this one are in the ring or the input ends. All
            // reading is done before the views below are taken, because a refill would move the
            // text under them.
            while (next_line_ - parsed_up_to_ < kReportMaxLines && read_raw()) {
            }
            if (!trouble_.empty()) return false;
            std::vector<std::string_view> block;
            for (long long n = parsed_up_to_; n < next_line_; ++n) {
                if (!prepare(held(n))) return false;
                block.push_back(judged(held(n)));
            }
            std::string why;
            size_t used = static_cast<size_t>(parse_report(block, e.report, why));
            if (used == 0) {
                // A report not as quorvik prints it takes the lines that
                // look like a report's own, up to its closing asterisks.
                used = 1;
                // The first line is taken without a test, so the loop makes progress. The run ends
                // before a line that opens another report, so that one gets an event of its own.
                while (used < block.size() && report_line_shape(block[used]) && !find_shape(block[used]).opens_report) {
                    if (closing_line(block[used++])) break;
                }
                e.defect = why;
            }
            e.kind = EventKind::report;
            e.others_before = others_total_;
            e.line = parsed_up_to_;
            for (size_t i = 0; i < used; ++i) {
                Held& l = held(parsed_up_to_ + static_cast<long long>(i));
                e.lines.emplace_back(l.text.substr(0, kQuoted));
                keep(l);
            }
            // Moves past only the lines the report used; the rest of the block is parsed by later
            // turns.
            parsed_up_to_ += static_cast<long long>(used);
            // The report's lines are consumed without an event and without being counted as other
            // text.
            if (options_.no_report) continue;
            events_.push_back(std::move(e));
            return true;
        }
        if (shape.found && !(shape.fields.kind == EventKind::report && options_.no_report)) {
            static_cast<Fields&>(e) = shape.fields;
            std::string printed;
            // Without all fields there is nothing meaningful to print, and describe_defect gets an
            // empty string for the expected line.
            if (shape.fields_read) {
                printed = render_event(e);
                if (!printed.empty() && printed.back() == '\n') printed.pop_back();
            }
            e.defect = describe_defect(text, shape, printed);
            if (unterminated_ == parsed_up_to_)
                e.defect += "; it is the last line and has no line end, so the trace may be cut short";
            // Depends on the wording that describe_defect uses, so that phrase must be changed in
            // both places together.
            if (!options_.prefix && e.defect.find("text before the line") != std::string::npos)
                e.defect += " (--prefix REGEX takes off what stands before each line)";
            if (e.kind == EventKind::step) ++step_lines_;
            e.others_before = others_total_;
            e.line = parsed_up_to_++;
            e.lines.emplace_back(h->text.substr(0, kQuoted));
            keep(*h);
            events_.push_back(std::move(e));
            return true;
        }
        // An empty reason makes note_other work one out through why_other.
        note_other(parsed_up_to_++, shape.found ? "a line of a final report, which --no-report leaves out" : "");
    }
}

// i counts events from the start of the trace. With first_event_ at 10 and three waiting, 12 is
// the last one at hand and 13 makes the reader parse on. Null means that the event was dropped or
// that there is none.
const Event* TraceReader::event(size_t i) {
    if (i < first_event_) return nullptr;
    while (i >= first_event_ + events_.size() && read_event()) {
    }
    if (i >= first_event_ + events_.size()) return nullptr;
    return &events_[i - first_event_];
}

void TraceReader::read_through(long long n) {
    while (parsed_up_to_ <= n && read_event()) {
    }
}

// Runs out the input for the sake of its counts. One event is dropped for each one read, so the
// queue does not grow however long the trace is.
void TraceReader::read_to_end() {
    while (read_event()) {
        events_.pop_front();
        ++first_event_;
    }
}

// Dropping events also moves the point from which settle saves lines, so this is what lets old
// text go. An index beyond the queue just empties it.
void TraceReader::forget_before(size_t i) {
    while (first_event_ < i && !events_.empty()) {
        events_.pop_front();
        ++first_event_;
    }
}
