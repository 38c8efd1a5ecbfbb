// The simulator's two diagnostics. Both go to standard error after whatever
// is pending on standard output, so a merged stream keeps the order in which
// things happened.
#pragma once

// "%s:%d: WARNING: %s" built from module, line and the caller's format,
// then printed as a format with the caller's arguments.
void report_warning(const char* module, int line, const char* format, ...);

// "\n%s:%d: ERROR: %s\n\n", built and printed the same way; ends the run
// with exit status 1.
[[noreturn]] void report_error(const char* module, int line, const char* format, ...);

// Standard output could not be written; names the cause. Not one of the two
// formats above: it comes from the tool, not from the simulated program.
void report_output_failure(int err);
