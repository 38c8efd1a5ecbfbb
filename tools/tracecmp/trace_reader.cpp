#include "tools/tracecmp/trace_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "driver/driver.h"
#include "machine/state.h"
#include "machine/trace.h"

namespace {

// The run loop's two tail-line heads; they are the only piece of the
// formats not reachable through a printer that takes values.
constexpr char kSleepHead[] = "SLEEP  ";
constexpr char kStepHead[] = "       ";

// Everything the simulator prints while `print` runs, as text.
template <typename F>
std::string capture(F&& print) {
    std::string text;
#ifndef QUORVIK_PRINTF_TRACE
    static std::string* target;
    target = &text;
    set_output_sink([](const char* data, size_t size) {
        target->append(data, size);
        return true;
    });
    print();
    out_flush();
    set_output_sink(nullptr);
#else
    // This build prints through stdio, so the bytes are caught at the
    // descriptor instead.
    std::fflush(stdout);
    std::FILE* tmp = std::tmpfile();
    const int saved = dup(STDOUT_FILENO);
    if (!tmp || saved < 0) std::abort();
    dup2(fileno(tmp), STDOUT_FILENO);
    print();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::rewind(tmp);
    for (int ch; (ch = std::fgetc(tmp)) != EOF;) text += static_cast<char>(ch);
    std::fclose(tmp);
#endif
    return text;
}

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
    return capture([&] {
        switch (e.kind) {
        case EventKind::store:
            trace_store_line(e.target, static_cast<uint8_t>(e.value), static_cast<uint16_t>(e.pc),
                             static_cast<uint8_t>(e.flags), static_cast<uint16_t>(e.sp));
            break;
        case EventKind::reg:
            trace_reg_line(e.target, static_cast<uint8_t>(e.value), static_cast<uint16_t>(e.pc),
                           static_cast<uint8_t>(e.flags), static_cast<uint16_t>(e.sp));
            break;
        case EventKind::step:
        case EventKind::sleep:
            trace_tail_line(e.kind == EventKind::sleep ? kSleepHead : kStepHead,
                            static_cast<uint16_t>(e.pc), static_cast<uint8_t>(e.flags),
                            static_cast<uint16_t>(e.sp));
            break;
        case EventKind::report:
            // The report printer reads the machine, so the machine is
            // given what the report shows; RAM below its first row reads
            // as zero, which a leading " * " row cannot tell apart.
            std::copy(e.report.regs, e.report.regs + 16, machine.regs);
            std::fill(machine.ram, machine.ram + Report::kFirst, 0);
            std::copy(e.report.ram + Report::kFirst, e.report.ram + Report::kEnd,
                      machine.ram + Report::kFirst);
            print_final_report(e.report.count);
            break;
        }
    });
}

bool parse_line(std::string_view line, Event& e, std::string& why) {
    e = Event{};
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
    const std::string printed = render_event(e);
    if (printed.size() == line.size() + 1 && printed.compare(0, line.size(), line) == 0) return true;
    why = std::string("not quite a ") + kind_name(e.kind) + "; quorvik would print " + quoted(printed);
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

namespace {
// The longest report: heading lines, two register rows, sixteen RAM rows.
constexpr int kReportMaxLines = 1 + 1 + 2 + 1 + 16 + 1;
}  // namespace

bool TraceReader::open(const std::string& path, std::string& error) {
    path_ = path;
    if (path == "-") {
        file_ = stdin;
        return true;
    }
    file_ = std::fopen(path.c_str(), "r");
    if (!file_) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    owns_file_ = true;
    struct stat st;
    if (fstat(fileno(file_), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = path + ": " + std::strerror(EISDIR);
        return false;
    }
    return true;
}

TraceReader::~TraceReader() {
    if (owns_file_) std::fclose(file_);
    std::free(buffer_);
}

bool TraceReader::read_line() {
    if (eof_ || !file_) return false;
    errno = 0;
    ssize_t n = ::getline(&buffer_, &capacity_, file_);
    if (n < 0) {
        eof_ = true;
        if (std::ferror(file_)) read_error_ = path_ + ": " + std::strerror(errno ? errno : EIO);
        return false;
    }
    if (n > 0 && buffer_[n - 1] == '\n') --n;
    lines_.emplace_back(buffer_, static_cast<size_t>(n));
    ++next_line_;
    return true;
}

const std::string* TraceReader::line(int n) {
    while (n >= next_line_ && read_line()) {
    }
    if (n < first_line_ || n >= next_line_) return nullptr;
    return &lines_[static_cast<size_t>(n - first_line_)];
}

void TraceReader::note_other(int line, std::string why) {
    ++others_total_;
    if (others_.size() < kOthersKept) others_.push_back({line, why, *this->line(line)});
    recent_others_.push_back({line, std::move(why), {}});
}

const OtherLine* TraceReader::other_at(int line) const {
    for (const OtherLine& o : recent_others_)
        if (o.line == line) return &o;
    return nullptr;
}

bool TraceReader::read_event() {
    while (const std::string* text = line(parsed_up_to_)) {
        Event e;
        std::string why;
        if (opens_report(*text)) {
            // deque::push_back keeps references to the lines already held.
            std::vector<std::string_view> block;
            for (int i = 0; i < kReportMaxLines; ++i) {
                const std::string* l = line(parsed_up_to_ + i);
                if (!l) break;
                block.push_back(*l);
            }
            const int used = parse_report(block, e.report, why);
            if (used > 0) {
                e.kind = EventKind::report;
                e.line = parsed_up_to_;
                parsed_up_to_ += used;
                events_.push_back(std::move(e));
                return true;
            }
        } else if (parse_line(*text, e, why)) {
            e.line = parsed_up_to_++;
            events_.push_back(std::move(e));
            return true;
        }
        note_other(parsed_up_to_++, std::move(why));
    }
    return false;
}

const Event* TraceReader::event(size_t i) {
    if (i < first_event_) return nullptr;
    while (i >= first_event_ + events_.size() && read_event()) {
    }
    if (i >= first_event_ + events_.size()) return nullptr;
    return &events_[i - first_event_];
}

void TraceReader::read_through(int n) {
    while (parsed_up_to_ <= n && read_event()) {
    }
}

void TraceReader::forget_before(size_t i, int keep_lines) {
    while (first_event_ < i && !events_.empty()) {
        events_.pop_front();
        ++first_event_;
    }
    if (events_.empty()) return;
    const int keep_from = events_.front().line - keep_lines;
    while (first_line_ < keep_from && !lines_.empty()) {
        lines_.pop_front();
        ++first_line_;
    }
    while (!recent_others_.empty() && recent_others_.front().line < first_line_) recent_others_.pop_front();
}
