// A second reader of the trace format, written plainly and slowly from
// its rules, to check the fast one against: whole file in memory, one
// line at a time, every place a prefix could end tried with the regex
// itself, the trace lines and the report matched by regular expressions
// and printed again with snprintf. Only the differential fuzz target and
// the tests use it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

struct PlainEvent {
    std::string text;     // the event as quorvik prints it, or the line with a defect as read
    bool defect = false;
    bool operator==(const PlainEvent&) const = default;
};

struct PlainTrace {
    bool trouble = false;  // binary data, CR line ends, a prefix cutting into a whole line
    std::vector<PlainEvent> events;
    unsigned long long prefixed = 0;  // lines a prefix was taken off
};

PlainTrace plain_read(std::string_view bytes, const re2::RE2* prefix, bool no_report);

enum class PlainVerdict { agree, differ, trouble };
PlainVerdict plain_verdict(const PlainTrace& expected, const PlainTrace& actual, bool prefixed);
