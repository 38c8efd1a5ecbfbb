// The simulator's diagnostics and their fixed texts. Nothing here ends a
// run or touches standard output: the caller sends what the trace holds
// first, so a merged stream keeps the order in which things happened.
#pragma once

#include <cstddef>

// "%s:%d: WARNING: %s" built from module, line and the caller's format into
// a 128-byte buffer (a longer result is cut), then printed on standard
// error as a format with the caller's arguments.
void report_warning(const char* module, int line, const char* format, ...);

// "\n%s:%d: ERROR: %s\n\n", built and printed the same way.
void report_error(const char* module, int line, const char* format, ...);

// The same texts without the framing of report_error, into buf
// (snprintf-like), for a message kept with the machine.
size_t format_warning(char* buf, size_t size, const char* module, int line, const char* format, ...);
size_t format_error(char* buf, size_t size, const char* module, int line, const char* format, ...);

// A text made already (usage, a warning from the library) on standard
// error, flushed.
void print_diagnostic(const char* text);
// An error message from format_error as report_error frames it.
void print_error(const char* message);

// Standard output could not be written; names the cause. Not one of the two
// formats above: it comes from the tool, not from the simulated program.
void report_output_failure(int err);
