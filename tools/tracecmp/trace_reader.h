// Reading a trace in quorvik's output format, whoever wrote it. A line is
// taken as a trace line only when it is exactly what the simulator's
// printers make of the values on it; a fixed-layout check decides that at
// disk speed, and a test holds it to the printers byte for byte. A line
// that only has the shape of one (upper-case digits, a space too many, a
// time stamp) is an event with a defect, never chatter (line_shape.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tracecmp/trace_fields.h"

class PrefixMatcher;


// The final report: count, register file and the RAM it shows.
struct Report {
    static constexpr int kFirst = 0x40, kEnd = 0x140;  // the data addresses shown
    int32_t count = 0;
    uint8_t regs[16] = {};
    uint8_t ram[kEnd] = {};  // indexed by data address; below kFirst unused
    // Where each part stands, as line offsets from the report's first line;
    // a collapsed row stands on its " * " line.
    int reg_row_line[2] = {};
    int ram_row_line[(kEnd - kFirst) / 16] = {};
    // The first row is printed when RAM 0x30-0x3F, which no report shows,
    // holds other bytes; printed again, it must be printed again.
    bool first_row_printed = false;
};

struct Event : Fields {
    long long line = 0;  // 1-based line of the event (a report's first line)
    unsigned long long others_before = 0;  // lines before it that are no trace lines
    Report report;       // kind == report only
    // Empty for a line exactly as quorvik prints it; otherwise what is
    // wrong with it. Such an event never agrees with any other.
    std::string defect;
    // Its lines as read (a report's every line), for the answer: the
    // reader may have moved far past them when they are shown.
    std::vector<std::string> lines;
};

bool same_event(const Event& a, const Event& b);
// The same values, whether or not either line has a defect.
bool same_values(const Event& a, const Event& b);
const char* kind_name(EventKind kind);  // "store line", "register line", ...

// The fixed-layout check: true, with the values, for an S, L, step or SLEEP
// line exactly as quorvik prints it (no line end).
bool check_line(std::string_view line, Fields& fields);

// The same for a line with kLinePadding bytes readable from its start,
// checked in place.
constexpr size_t kLinePadding = 48;
bool check_padded_line(const char* line, size_t size, Fields& fields);
// The same, leaving PC, FLAGS and SP unread (but checked).
bool check_padded_line_unstamped(const char* line, size_t size, Fields& fields);
// The trace line that starts at p, when a whole one does and its line end
// comes before end: answers its length (line end left out, cr set for a
// CR LF), 0 otherwise. Leaves PC, FLAGS and SP unread, but checked.
size_t take_trace_line(const char* p, const char* end, Fields& fields, bool& cr);

// The likely cause when a line that is no trace line holds one in a
// disguise this reader can name (a prefix, upper-case digits, CR line
// ends, binary data), or empty.
std::string likely_cause(std::string_view line);

// True when the line opens a final report.
bool opens_report(std::string_view line);

// A final report from lines[0] on; answers the number of lines it takes,
// or 0 and why not when these lines are not one the simulator prints.
int parse_report(const std::vector<std::string_view>& lines, Report& report, std::string& why);

// The text quorvik prints for the event, line end included.
std::string render_event(const Event& event);

// A line as the answer shows it: control bytes and bytes that are no
// UTF-8 spelled \xNN, any other non-ASCII character by its code point
// (<U+00A0>), cut short with "..." when long.
std::string printable(std::string_view text);

// "a, b and c"
std::string join_list(const std::vector<std::string>& parts);

// 12,345
std::string with_commas(unsigned long long n);

struct OtherLine {
    long long line;
    std::string why;
    std::string text;  // as shown
    std::string raw;   // as read, its first bytes
};

struct ReaderOptions {
    PrefixMatcher* prefix = nullptr;   // what comes before the lines (ACTUAL's only)
    const char* who = "";              // EXPECTED or ACTUAL, for messages
    bool no_report = false;            // a final report is no event, and no stray line either
    int context = 3;                   // lines the answer shows on each side of a divergence
};

// Reads a trace as far as asked and no further, so a divergence near the
// start of a huge trace costs little, and holds a fixed number of recent
// lines, so memory stays the same however long the trace or its lines.
class TraceReader {
public:
    TraceReader();
    ~TraceReader();
    TraceReader(const TraceReader&) = delete;
    TraceReader& operator=(const TraceReader&) = delete;

    // "-" reads standard input. Answers false, with the reason, when the
    // file cannot be opened.
    bool open(const std::string& path, std::string& error);
    void configure(const ReaderOptions& options);

    // Event i (0-based), or nullptr past the last one or already forgotten.
    const Event* event(size_t i);
    // Line n (1-based) as written, line end left out; nullptr past the end
    // or no longer held.
    const std::string_view* line(long long n);
    // Lines read so far; all of them once the end has been reached.
    long long lines_read() const { return next_line_ - 1; }
    bool at_end() const { return eof_ && parsed_up_to_ == next_line_; }
    // Set when reading failed part way (a directory, an I/O error).
    const std::string& read_error() const { return read_error_; }
    // Set when the trace turned out to be no text trace (binary data, CR
    // line ends) or the prefix cut into a whole line; reading stops there.
    const std::string& trouble() const { return trouble_; }
    // The file began with a UTF-8 byte order mark, which is left out.
    bool had_bom() const { return bom_; }
    // Lines the prefix was taken off, so far.
    unsigned long long prefixed_lines() const { return prefixed_lines_; }
    bool has_prefix() const { return options_.prefix != nullptr; }
    // The time the prefix's "time" group takes from a line, or empty.
    std::string time_of(std::string_view line) const;

    // Classifies every line up to and including n, as far as the trace goes.
    void read_through(long long n);
    // Reads to the end of the trace, classifying every line.
    void read_to_end();

    // The events read so far; all of them after read_to_end.
    size_t events_total() const { return first_event_ + events_.size(); }
    // A held line as it is judged, prefix left out (empty when not held).
    std::string_view judged_line(long long n) const {
        const Held* h = held_line(n);
        return h ? judged(*h) : std::string_view();
    }

    // Events before i are no longer needed.
    void forget_before(size_t i);

    // The lockstep fast path, usable while nothing is held ahead (idle):
    // next_raw gives the next line as it is to be judged (line end and
    // prefix taken off, in the read buffer), and the caller either takes
    // it as event events_taken() or leaves it to be classified the slow
    // way by the next event() call.
    bool idle() const { return events_.empty() && parsed_up_to_ == next_line_ && !eof_; }
    bool next_raw(std::string_view& judged);
    // The same for a prefixed trace: true when the next line is `want`
    // with nothing or a whole match of the prefix before it.
    bool next_matching(std::string_view want);
    void take_raw(EventKind kind) {
        ++first_event_;
        ++parsed_up_to_;
        if (kind == EventKind::step) ++step_lines_;
    }
    size_t events_taken() const { return first_event_; }

    // Whole blocks of lines both traces hold byte for byte alike: the
    // bytes not yet read, after making sure they hold a whole line (false
    // when they cannot, at the end or before a line too long to hold).
    bool whole_line_ahead();
    std::string_view unread() const { return {buffer_.get() + begin_, end_ - begin_}; }
    // Takes `lines` lines of unread() as events from events_taken() on,
    // `bytes` bytes with their line ends: the last few are given (offset
    // in unread(), length without line end, prefix length) to be held, the
    // oldest first.
    struct Taken {
        uint32_t offset, length, skip;
    };
    void take_lines(const Taken* last, size_t held, long long lines, size_t bytes, unsigned long long crlf,
                    unsigned long long steps, long long first_crlf, long long first_lf, unsigned long long prefixed);
    PrefixMatcher* prefix() const { return options_.prefix; }

    // Lines that are not trace lines, in order, as far as the trace has been
    // read: the first few in full and how many in all.
    static constexpr size_t kOthersKept = 5;
    const std::vector<OtherLine>& others() const { return others_; }
    unsigned long long others_total() const { return others_total_; }
    bool is_other(long long line) const;
    // Why a line still held is not a trace line.
    std::string why_other(long long line);

    // Keeps lines first to last, as far as they are read now or later,
    // however far reading goes on past them: the context of a divergence.
    void keep_lines(long long first, long long last);

    // What the line ends say: lines that ended in CR LF, in LF alone, the
    // line that had none (the last), and the first of each kind.
    unsigned long long crlf_lines() const { return crlf_lines_; }
    unsigned long long lf_lines() const { return lf_lines_; }
    long long first_crlf() const { return first_crlf_; }
    long long first_lf() const { return first_lf_; }
    long long unterminated_line() const { return unterminated_; }
    unsigned long long step_lines() const { return step_lines_; }

    const std::string& path() const { return path_; }

private:
    struct Held {
        long long number = 0;
        std::string_view text;  // in the read buffer, or in store
        std::string store;
        uint32_t skip = 0;       // prefix length
        bool in_buffer = false;
        bool other = false;
        unsigned long long length = 0;  // the whole line, for one cut short
        bool prepared = false;   // skip set and bytes checked
    };
    struct Kept {
        std::string store;
        std::string_view text;
        uint32_t skip = 0;
        bool other = false;
        unsigned long long length = 0;
    };
    Held& held(long long n) { return ring_[static_cast<size_t>(n) & (ring_.size() - 1)]; }
    const Held* held_line(long long n) const;
    bool read_raw();   // the next line into the ring; false at the end
    bool fill();       // more bytes into the buffer; false at the end
    void settle();     // copies held lines out of the buffer before it moves
    void skip_long_line(Held& h);
    bool read_event(); // the next event onto events_; false at the end
    void note_other(long long line, std::string why = {});
    void start();      // the byte order mark, before the first line
    bool exact(Held& h, Fields& f);  // the line is an event as quorvik prints it
    bool prepare(Held& h);           // prefix and bytes of a line that is not; false on trouble
    void fail(std::string message);
    void keep(const Held& h);
    const Kept* kept(long long n) const;
    std::string_view judged(const Held& h) const { return h.text.substr(h.skip); }

    std::string path_;
    int fd_ = -1;
    bool owns_fd_ = false;
    std::unique_ptr<char[]> buffer_;  // kLinePadding bytes longer than buffer_size_
    size_t buffer_size_ = 0;
    size_t begin_ = 0, end_ = 0;  // unread bytes
    bool eof_ = false;
    std::string read_error_, trouble_;
    bool started_ = false, bom_ = false;
    unsigned long long prefixed_lines_ = 0;
    long long keep_first_ = 0, keep_last_ = -1;
    std::map<long long, Kept> kept_;
    ReaderOptions options_;

    std::vector<Held> ring_;
    long long next_line_ = 1;
    long long parsed_up_to_ = 1;  // lines before this one have been classified
    std::deque<Event> events_;    // events first_event_ ..
    size_t first_event_ = 0;

    std::vector<OtherLine> others_;
    unsigned long long others_total_ = 0;
    unsigned long long crlf_lines_ = 0, lf_lines_ = 0, step_lines_ = 0;
    long long first_crlf_ = 0, first_lf_ = 0, unterminated_ = 0;
};
