// What a line that is not exactly a trace line still is: an event with a
// defect, when the shape of a trace line, a step line, a SLEEP line or a
// report line is anywhere in it, or chatter, when none is. Kept apart from
// the exact check and from the printers: this part only reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/tracecmp/trace_fields.h"

// Bytes no text trace holds: a NUL, other control bytes than TAB, CR and
// ESC, DEL, and the bytes UTF-8 never uses. A line that holds a NUL, or
// whose bytes are mostly such bytes, is binary data.
constexpr size_t kBinaryMinimum = 8;  // fewer odd bytes than this never make a line binary
bool binary_line(const char* p, size_t n);
bool odd_byte(unsigned char c);
// The same for a line of `size` bytes that is `before` and then a trace
// line (which holds no odd byte).
bool binary_prefix(std::string_view before, size_t size);

// A line that holds the shape of an event without being one.
struct Shape {
    bool found = false;
    bool opens_report = false;  // "*** inst-count N ***" in some disguise
    Fields fields;              // its kind, and the values as far as they read; -1 where they do not
    bool fields_read = false;   // all the values its kind has
};
Shape find_shape(std::string_view line);

// True for a line that is exactly one line of a final report as quorvik
// prints it (any of its headings, register rows, RAM rows, " * ", the
// closing asterisks).
bool whole_report_line(std::string_view line);
// A line of the shape of a report's line, loosely: a heading, a register
// row, a RAM row, or a line of asterisks (closing) or " * ".
bool report_line_shape(std::string_view line);

// What is wrong with a line of this shape: the odd bytes in it, white
// space or text around what quorvik would print, letter case. `printed` is
// what quorvik would print for its values (empty when they do not read).
std::string describe_defect(std::string_view line, const Shape& shape, const std::string& printed);

// A lone CR (one not before the LF) splitting a line into trace lines:
// CR-only line ends, which no reading of lines can undo.
bool cr_line_ends(std::string_view line);
