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
#include "machine/state.h"

namespace {

// The values are read loosely, only to be printed again; the exact bytes
// are checked against what the printers make of them.
bool number_after(std::string_view line, size_t& pos, std::string_view key, int base, int& value) {
    pos = line.find(key, pos);
    if (pos == std::string_view::npos) return false;
    pos += key.size();
    while (pos < line.size() && line[pos] == ' ') ++pos;
    const char* end = line.data() + line.size();
    const auto [stop, err] = std::from_chars(line.data() + pos, end, value, base);
    if (err != std::errc{}) return false;
    pos = static_cast<size_t>(stop - line.data());
    return true;
}

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

bool read_tail(std::string_view line, size_t pos, Event& e) {
    return number_after(line, pos, "PC", 16, e.pc) && number_after(line, pos, "FLAGS", 16, e.flags) &&
           number_after(line, pos, "SP", 16, e.sp);
}

std::string quoted(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return "\"" + text + "\"";
}

}  // namespace

bool same_event(const Event& a, const Event& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == EventKind::report)
        return a.report.count == b.report.count &&
               std::equal(a.report.regs, a.report.regs + 16, b.report.regs) &&
               std::equal(a.report.ram + Report::kFirst, a.report.ram + Report::kEnd,
                          b.report.ram + Report::kFirst);
    return a.target == b.target && a.value == b.value && a.pc == b.pc && a.flags == b.flags &&
           a.sp == b.sp;
}

const char* kind_name(EventKind kind) {
    switch (kind) {
    case EventKind::store: return "store line";
    case EventKind::reg: return "register line";
    case EventKind::step: return "step line";
    case EventKind::sleep: return "SLEEP line";
    case EventKind::report: return "final report";
    }
    return "line";
}

std::string render_event(const Event& e) {
    using namespace trace_text;
    char line[kLineRoom];
    char* end = line;
    switch (e.kind) {
    case EventKind::store:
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
        std::copy(e.report.ram + Report::kFirst, e.report.ram + Report::kEnd, shown.ram + Report::kFirst);
        char text[kReportMax];
        const size_t n = format_final_report(shown, static_cast<unsigned long long>(e.report.count), text, sizeof text);
        return std::string(text, n < sizeof text ? n : sizeof text - 1);
    }
    }
    return std::string(line, end);
}

bool parse_line(std::string_view line, Event& e, std::string& why) {
    e = Event{};
    if (check_line(line, e)) return true;
    size_t pos = 0;
    bool read = false;
    if (starts_with(line, "S ")) {
        e.kind = EventKind::store;
        read = number_after(line, pos, "[", 16, e.target) && number_after(line, pos, "=", 16, e.value) &&
               read_tail(line, pos, e);
    } else if (starts_with(line, "L ")) {
        e.kind = EventKind::reg;
        pos = 2;
        read = number_after(line, pos, "r", 10, e.target) && number_after(line, pos, "=", 16, e.value) &&
               read_tail(line, pos, e);
        // A register number the decoder cannot produce is no trace line.
        if (read && (e.target < 0 || e.target > 31)) {
            why = "register line with a register number outside 0-31";
            return false;
        }
    } else if (starts_with(line, "SLEEP")) {
        e.kind = EventKind::sleep;
        read = read_tail(line, pos, e);
    } else if (starts_with(line, " ") && line.find(": PC") != std::string_view::npos) {
        e.kind = EventKind::step;
        read = read_tail(line, pos, e);
    } else {
        why = line.empty() ? "empty line" : "not a trace line";
        return false;
    }
    if (!read) {
        why = std::string("starts like a ") + kind_name(e.kind) + " but its fields do not read";
        return false;
    }
    const bool in_range = e.target <= 0xFFFF && e.value <= 0xFF && e.pc <= 0xFFFF && e.flags <= 0xFF &&
                          e.sp <= 0xFFFF && e.target >= -1 && e.value >= -1 && e.pc >= 0 && e.flags >= 0 &&
                          e.sp >= 0;
    if (!in_range) {
        why = std::string("not quite a ") + kind_name(e.kind) + "; a field has more digits than the line holds";
        return false;
    }
    why = std::string("not quite a ") + kind_name(e.kind) + "; quorvik would print " + quoted(render_event(e));
    return false;
}

bool opens_report(std::string_view line) { return starts_with(line, "*** inst-count"); }

int parse_report(const std::vector<std::string_view>& lines, Report& r, std::string& why) {
    r = Report{};
    why = "a final report cut short";
    size_t at = 0;
    auto next = [&]() -> const std::string_view* { return at < lines.size() ? &lines[at++] : nullptr; };
    const std::string_view* l = next();
    size_t pos = 0;
    if (!l || !number_after(*l, pos, "inst-count", 10, r.count)) return 0;
    if (!next()) return 0;  // the register heading
    for (int row = 0; row < 2; ++row) {
        if (!(l = next())) return 0;
        r.reg_row_line[row] = static_cast<int>(at - 1);
        pos = 0;
        for (int i = 0; i < 8; ++i) {
            int number = 0, value = 0;
            if (!number_after(*l, pos, "r", 10, number) || !number_after(*l, pos, ":", 16, value)) {
                why = "a final report whose register rows do not read";
                return 0;
            }
            r.regs[(number & 0xF)] = static_cast<uint8_t>(value);
        }
    }
    if (!next()) return 0;  // the RAM heading
    // Each row is printed or stands in a run of rows equal to the 16 bytes
    // before them, which one " * " line covers.
    int star_line = -1;
    for (int a = Report::kFirst; a < Report::kEnd; a += 16) {
        const int row = (a - Report::kFirst) / 16;
        if (at >= lines.size()) return 0;
        const std::string_view text = lines[at];
        int address = -1;
        pos = 0;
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
            star_line = -1;
            continue;
        }
        if (star_line < 0 && text.find('*') != std::string_view::npos &&
            text.find_first_not_of(" *") == std::string_view::npos) {
            star_line = static_cast<int>(at++);
        } else if (star_line < 0) {
            why = "a final report whose RAM rows do not read";
            return 0;
        }
        std::copy(r.ram + a - 16, r.ram + a, r.ram + a);
        r.ram_row_line[row] = star_line;
    }
    if (!next()) return 0;  // the closing line
    Event e;
    e.kind = EventKind::report;
    e.report = r;
    const std::string printed = render_event(e);
    // Compare line by line, so the message can point at the one that is off.
    size_t start = 0;
    for (size_t i = 0; i < at; ++i) {
        const size_t end = printed.find('\n', start);
        const std::string_view want = std::string_view(printed).substr(start, end - start);
        if (end == std::string::npos || lines[i] != want) {
            why = "a final report whose line " + std::to_string(i + 1) + " quorvik would print as " +
                  quoted(std::string(want));
            return 0;
        }
        start = end + 1;
    }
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
    uint64_t want[6] = {}, fixed[6] = {}, hex[6] = {};
    constexpr explicit Layout(const char* t) {
        for (int i = 0; t[i]; ++i) {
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
constexpr size_t kStoreSize = 43, kRegSize = 37, kStepSize = 33;

// 0x80 in each byte that is '0'-'9' or 'a'-'f'.
inline uint64_t hex_bytes(uint64_t w) {
    constexpr uint64_t ones = 0x0101010101010101ULL;
    const uint64_t x = w & (0x7F * ones);
    const uint64_t digit = (x + 0x50 * ones) & ~(x + 0x46 * ones);
    const uint64_t af = (x + 0x1F * ones) & ~(x + 0x19 * ones);
    return (digit | af) & ~w & (0x80 * ones);
}

inline bool matches(const char* p, const Layout& l) {
    uint64_t bad = 0;
    for (int i = 0; i < 6; ++i) {
        uint64_t w;
        std::memcpy(&w, p + 8 * i, 8);
        bad |= ((w ^ l.want[i]) & l.fixed[i]) | (l.hex[i] & ~hex_bytes(w));
    }
    return bad == 0;
}

// The value of a digit already known to be one.
inline int nibble(char c) { return (c & 0xF) + 9 * ((c >> 6) & 1); }
inline int hex2(const char* p) { return nibble(p[0]) << 4 | nibble(p[1]); }
inline int hex4(const char* p) { return hex2(p) << 8 | hex2(p + 2); }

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
        f.target = f.value = -1;
        if (with_stamp) read_tail(p + 7, f);
        return true;
    default: return false;
    }
}
}  // namespace

bool check_padded_line(const char* p, size_t size, Fields& f) { return check_in_place<true>(p, size, f); }

size_t take_trace_line(const char* p, const char* end, Fields& f, bool& cr) {
    // The first byte tells the length a trace line of that kind has; the
    // layout check then proves no line end comes sooner.
    const size_t size = p[0] == 'S' && p[1] == ' ' ? kStoreSize : p[0] == 'L' ? kRegSize : kStepSize;
    if (p + size + 1 > end) return 0;
    cr = p[size] == '\r';
    if (cr ? (p + size + 2 > end || p[size + 1] != '\n') : p[size] != '\n') return 0;
    return check_in_place<false>(p, size, f) ? size : 0;
}

bool check_line(std::string_view line, Fields& f) {
    if (line.size() != kStoreSize && line.size() != kRegSize && line.size() != kStepSize) return false;
    // A copy padded to whole words, for a line that may end its memory.
    char p[kLinePadding] = {};
    std::memcpy(p, line.data(), line.size());
    return check_padded_line(p, line.size(), f);
}

std::string printable(std::string_view text) {
    constexpr size_t kShown = 160;
    std::string out;
    for (size_t i = 0; i < text.size() && i < kShown; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > kShown) out += "...";
    return out;
}

std::string with_commas(unsigned long long n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string likely_cause(std::string_view line) {
    Fields f;
    if (line.find('\0') != std::string_view::npos ||
        std::count_if(line.begin(), line.end(), [](char c) {
            const unsigned char u = static_cast<unsigned char>(c);
            return (u < 0x20 && u != '\t' && u != '\r') || u == 0x7f;
        }) > 0)
        return "binary data (control bytes in the line), not a text trace";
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
    if (lower.compare(0, 5, "SLeeP") == 0) lower.replace(0, 5, "SLEEP");
    if (lower != line && check_line(lower, f)) return "upper-case hexadecimal digits";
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
    configure({});
}

TraceReader::~TraceReader() {
    if (owns_fd_) ::close(fd_);
}

void TraceReader::configure(const ReaderOptions& options) {
    options_ = options;
    prefix_first_ = 0;
    prefix_last_ = 255;
    std::string low, high;
    if (options.prefix && options.prefix->PossibleMatchRange(&low, &high, 4) && !low.empty() && !high.empty()) {
        prefix_first_ = static_cast<unsigned char>(low[0]);
        prefix_last_ = static_cast<unsigned char>(high[0]);
    }
    // Room for the context on both sides of a divergence, a report read
    // ahead, and the few events the resynchronisation looks at.
    // A power of two, so a line's slot is a mask away.
    size_t size = 1;
    while (size < static_cast<size_t>(2 * options.context + 4 * kReportMaxLines + 64)) size *= 2;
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
    owns_fd_ = true;
    struct stat st;
    if (fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
        error = path + ": " + std::strerror(EISDIR);
        return false;
    }
    return true;
}

void TraceReader::settle() {
    // Only lines the answer may still show are worth a copy.
    long long keep_from = events_.empty() ? parsed_up_to_ : events_.front().line;
    keep_from -= options_.context + 1;
    for (Held& h : ring_) {
        if (!h.in_buffer) continue;
        h.in_buffer = false;
        if (h.number < keep_from) {
            h.number = 0;
            h.text = {};
            continue;
        }
        h.store.assign(h.text);
        h.text = h.store;
    }
}

bool TraceReader::fill() {
    if (eof_) return false;
    settle();
    if (end_ == buffer_size_ && buffer_size_ < kReadBytes + kLongLine) {
        std::unique_ptr<char[]> bigger(new char[kReadBytes + kLongLine + kLinePadding]());
        std::memcpy(bigger.get(), buffer_.get() + begin_, end_ - begin_);
        buffer_ = std::move(bigger);
        buffer_size_ = kReadBytes + kLongLine;
    } else {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    }
    end_ -= begin_;
    begin_ = 0;
    ssize_t n;
    do {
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

void TraceReader::skip_long_line(Held& h) {
    h.store.assign(buffer_.get() + begin_, kHeldBytes);
    h.text = h.store;
    h.in_buffer = false;
    h.length = 0;
    for (;;) {
        const char* start = buffer_.get() + begin_;
        const void* nl = std::memchr(start, '\n', end_ - begin_);
        if (nl) {
            const size_t n = static_cast<size_t>(static_cast<const char*>(nl) - start);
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

bool TraceReader::read_raw() {
    Held& h = held(next_line_);
    h.number = next_line_;
    h.other = false;
    h.in_buffer = false;
    h.skip = 0;
    for (;;) {
        const char* start = buffer_.get() + begin_;
        const size_t avail = end_ - begin_;
        const void* nl = std::memchr(start, '\n', avail);
        size_t n;
        if (nl) {
            n = static_cast<size_t>(static_cast<const char*>(nl) - start);
            begin_ += n + 1;
            if (n > 0 && start[n - 1] == '\r') {
                --n;
                if (!crlf_lines_++) first_crlf_ = next_line_;
            } else if (!lf_lines_++) {
                first_lf_ = next_line_;
            }
        } else if (avail >= kLongLine) {
            skip_long_line(h);
            ++next_line_;
            return true;
        } else if (!fill()) {
            if (begin_ == end_) {
                h.number = 0;
                return false;
            }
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
        if (options_.prefix && n > 0 && static_cast<unsigned char>(start[0]) >= prefix_first_ &&
            static_cast<unsigned char>(start[0]) <= prefix_last_) {
            re2::StringPiece match;
            if (options_.prefix->Match(re2::StringPiece(start, n), 0, n, re2::RE2::ANCHOR_START, &match, 1))
                h.skip = static_cast<uint32_t>(match.size());
        }
        ++next_line_;
        return true;
    }
}

bool TraceReader::whole_line_ahead() {
    for (;;) {
        if (std::memchr(buffer_.get() + begin_, '\n', end_ - begin_)) return true;
        if (end_ - begin_ >= kLongLine || !fill()) return false;
    }
}

void TraceReader::take_line(size_t length, bool cr, EventKind kind) {
    Held& h = held(next_line_);
    h.number = next_line_;
    h.other = false;
    h.skip = 0;
    h.text = std::string_view(buffer_.get() + begin_, length);
    h.in_buffer = true;
    h.length = length;
    if (cr) {
        if (!crlf_lines_++) first_crlf_ = next_line_;
    } else if (!lf_lines_++) {
        first_lf_ = next_line_;
    }
    if (kind == EventKind::step) ++step_lines_;
    begin_ += length + (cr ? 2 : 1);
    ++next_line_;
    ++parsed_up_to_;
    ++first_event_;
}

void TraceReader::take_lines_like(const TraceReader& from, long long lines, size_t bytes, unsigned long long crlf,
                                  unsigned long long steps, long long first_crlf, long long first_lf) {
    // Only the lines the ring can hold need a slot; they sit at the same
    // offsets in this block as in the other.
    const char* theirs = from.buffer_.get() + from.begin_ - bytes;
    const char* ours = buffer_.get() + begin_;
    const long long held_lines = std::min<long long>(lines, static_cast<long long>(ring_.size()));
    for (long long k = lines - held_lines; k < lines; ++k) {
        const Held& t = from.ring_[static_cast<size_t>(from.next_line_ - lines + k) & (from.ring_.size() - 1)];
        Held& h = held(next_line_ + k);
        h.number = next_line_ + k;
        h.other = false;
        h.skip = 0;
        h.text = std::string_view(ours + (t.text.data() - theirs), t.text.size());
        h.in_buffer = true;
        h.length = t.length;
    }
    if (crlf && !crlf_lines_) first_crlf_ = next_line_ + first_crlf;
    if (lines > static_cast<long long>(crlf) && !lf_lines_) first_lf_ = next_line_ + first_lf;
    crlf_lines_ += crlf;
    lf_lines_ += static_cast<unsigned long long>(lines) - crlf;
    step_lines_ += steps;
    begin_ += bytes;
    next_line_ += lines;
    parsed_up_to_ += lines;
    first_event_ += static_cast<size_t>(lines);
}

bool TraceReader::next_raw(std::string_view& text) {
    if (!read_raw()) return false;
    text = judged(held(next_line_ - 1));
    return true;
}

const TraceReader::Held* TraceReader::held_line(long long n) const {
    if (n < 1) return nullptr;
    const Held& h = ring_[static_cast<size_t>(n) & (ring_.size() - 1)];
    return h.number == n ? &h : nullptr;
}

const std::string_view* TraceReader::line(long long n) {
    if (n >= parsed_up_to_) read_through(n);
    const Held* h = held_line(n);
    return h ? &h->text : nullptr;
}

bool TraceReader::is_other(long long n) const {
    const Held* h = held_line(n);
    return h && h->other;
}

std::string TraceReader::why_other(long long n) {
    const Held* h = held_line(n);
    if (!h) return "not a trace line";
    if (h->length >= kLongLine)
        return "a line of " + with_commas(h->length) + " bytes, far longer than a trace line";
    Event e;
    std::string why;
    const std::string_view text = judged(*h);
    if (parse_line(text, e, why)) return "not a trace line";
    if (h->skip) why = "after the prefix \"" + printable(h->text.substr(0, h->skip)) + "\", " + why;
    if (unterminated_ == n) why += "; it is the last line and has no line end, so the trace may be cut short";
    return why;
}

void TraceReader::note_other(long long n, std::string why) {
    ++others_total_;
    held(n).other = true;
    if (others_.size() < kOthersKept) {
        if (why.empty()) why = why_other(n);
        const std::string_view text = held(n).text;
        others_.push_back({n, std::move(why), printable(text), std::string(text.substr(0, 4096))});
    }
}

bool TraceReader::read_event() {
    for (;;) {
        if (parsed_up_to_ == next_line_ && !read_raw()) return false;
        Held* h = &held(parsed_up_to_);
        if (h->length >= kLongLine) {
            note_other(parsed_up_to_++);
            continue;
        }
        Event e;
        if (check_line(judged(*h), e)) {
            if (e.kind == EventKind::step) ++step_lines_;
            e.others_before = others_total_;
            e.line = parsed_up_to_++;
            events_.push_back(std::move(e));
            return true;
        }
        if (opens_report(judged(*h))) {
            while (next_line_ - parsed_up_to_ < kReportMaxLines && read_raw()) {
            }
            std::vector<std::string_view> block;
            for (long long n = parsed_up_to_; n < next_line_; ++n) block.push_back(judged(held(n)));
            std::string why;
            const int used = parse_report(block, e.report, why);
            if (used > 0) {
                e.kind = EventKind::report;
                e.others_before = others_total_;
                e.line = parsed_up_to_;
                parsed_up_to_ += used;
                if (options_.no_report) continue;
                events_.push_back(std::move(e));
                return true;
            }
            note_other(parsed_up_to_++, std::move(why));
            continue;
        }
        note_other(parsed_up_to_++);
    }
}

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

void TraceReader::read_to_end() {
    while (read_event()) {
        events_.pop_front();
        ++first_event_;
    }
}

void TraceReader::forget_before(size_t i) {
    while (first_event_ < i && !events_.empty()) {
        events_.pop_front();
        ++first_event_;
    }
}
