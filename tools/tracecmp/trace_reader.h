// Reading a trace in quorvik's output format, whoever wrote it. A line is
// taken as a trace line only when the simulator's own printers, given the
// values read from it, print exactly that line; so the formats have one
// home, and a near miss (upper-case digits, a missing space) is named as
// such instead of passing for a trace line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

enum class EventKind { store, reg, step, sleep, report };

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
};

struct Event {
    EventKind kind = EventKind::step;
    int line = 0;        // 1-based line of the event (a report's first line)
    int target = -1;     // store: RAM address; reg: register number as printed
    int value = -1;
    int pc = -1, flags = -1, sp = -1;
    Report report;       // kind == report only
};

bool same_event(const Event& a, const Event& b);
const char* kind_name(EventKind kind);  // "store line", "register line", ...

// One line on its own. Answers true for an S, L, step or SLEEP line
// exactly as quorvik prints it; otherwise false and why not (a report is
// more than one line: see parse_report).
bool parse_line(std::string_view line, Event& event, std::string& why);

// True when the line opens a final report.
bool opens_report(std::string_view line);

// A final report from lines[0] on; answers the number of lines it takes,
// or 0 and why not when these lines are not one the simulator prints.
int parse_report(const std::vector<std::string_view>& lines, Report& report, std::string& why);

// The text quorvik prints for the event, line end included.
std::string render_event(const Event& event);

struct OtherLine {
    int line;
    std::string why;
    std::string text;
};

// Reads a trace as far as asked and no further, so a divergence near the
// start of a huge trace costs little, and forgets what is behind the
// window the caller still needs.
class TraceReader {
public:
    // "-" reads standard input. Answers false, with the reason, when the
    // file cannot be opened.
    bool open(const std::string& path, std::string& error);
    ~TraceReader();

    // Event i (0-based), or nullptr past the last one.
    const Event* event(size_t i);
    // Line n (1-based), or nullptr past the end or already forgotten.
    const std::string* line(int n);
    // Lines read so far; all of them once the end has been reached.
    int lines_read() const { return next_line_ - 1; }
    bool at_end() const { return eof_; }
    // Set when reading failed part way (a directory, an I/O error).
    const std::string& read_error() const { return read_error_; }

    // Classifies every line up to and including n, as far as the trace goes,
    // so is_other can answer for them.
    void read_through(int n);

    // Events before i and lines more than keep_lines before event i's line
    // are no longer needed.
    void forget_before(size_t i, int keep_lines);

    // Lines that are not trace lines, in order, as far as the trace has been
    // read: the first few in full and how many in all.
    static constexpr size_t kOthersKept = 10;
    const std::vector<OtherLine>& others() const { return others_; }
    size_t others_total() const { return others_total_; }
    bool is_other(int line) const { return other_at(line) != nullptr; }
    // Why a line still in the window is not a trace line (text left empty),
    // or nullptr when it is one or has been forgotten.
    const OtherLine* other_at(int line) const;

    const std::string& path() const { return path_; }

private:
    bool read_line();         // appends one line to the window
    bool read_event();        // appends the next event; false at the end
    void note_other(int line, std::string why);

    std::string path_;
    std::FILE* file_ = nullptr;
    bool owns_file_ = false;
    char* buffer_ = nullptr;
    size_t capacity_ = 0;
    bool eof_ = false;
    std::string read_error_;

    std::deque<std::string> lines_;  // lines first_line_ .. next_line_-1
    int first_line_ = 1;
    int next_line_ = 1;
    int parsed_up_to_ = 1;  // lines before this one have been classified

    std::deque<Event> events_;  // events first_event_ ..
    size_t first_event_ = 0;

    std::vector<OtherLine> others_;
    size_t others_total_ = 0;
    std::deque<OtherLine> recent_others_;  // those still in the window
};
