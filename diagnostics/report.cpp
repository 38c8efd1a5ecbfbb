/*
 * Formats warnings and errors in two passes. The first sets module, line and the caller's format
 * into a shape, and the second runs that result as a format over the caller's arguments.
 * report_warning and report_error print at once, while format_warning and format_error leave the
 * text in the caller's buffer for printing later. Whatever prints here goes to standard error and
 * is flushed before returning.
 */
#include "diagnostics/report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
constexpr int kBuiltSize = 128;

// The shape around the caller's format, cut as the one buffer cuts it.
void build(char (&built)[kBuiltSize], const char* shape, const char* module, int line, const char* format) {
    std::snprintf(built, sizeof built, shape, module, line, format);
    built[kBuiltSize - 1] = '\0';
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void emit(const char* shape, const char* module, int line, const char* format, va_list args) {
    char built[kBuiltSize];
    build(built, shape, module, line, format);
    std::vfprintf(stderr, built, args);
    std::fflush(stderr);
}

size_t format_into(char* buf, size_t size, const char* shape, const char* module, int line, const char* format,
                   va_list args) {
    char built[kBuiltSize];
    build(built, shape, module, line, format);
    const int n = std::vsnprintf(buf, size, built, args);
    // vsnprintf answers the full length wanted, so a result of size or more means buf holds a cut
    // text.
    return n > 0 ? static_cast<size_t>(n) : 0;
}
#pragma GCC diagnostic pop

constexpr const char kWarningShape[] = "%s:%d: WARNING: %s";
constexpr const char kErrorShape[] = "%s:%d: ERROR: %s";
}  // namespace

void report_warning(const char* module, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    emit(kWarningShape, module, line, format, args);
    va_end(args);
}

void report_error(const char* module, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    emit("\n%s:%d: ERROR: %s\n\n", module, line, format, args);
    va_end(args);
}

size_t format_warning(char* buf, size_t size, const char* module, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const size_t n = format_into(buf, size, kWarningShape, module, line, format, args);
    va_end(args);
    return n;
}

size_t format_error(char* buf, size_t size, const char* module, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const size_t n = format_into(buf, size, kErrorShape, module, line, format, args);
    va_end(args);
    return n;
}

void print_diagnostic(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
}

void print_error(const char* message) {
    // The message is an argument, not a format, so percent signs in finished text print unchanged.
    std::fprintf(stderr, "\n%s\n\n", message);
    std::fflush(stderr);
}

void report_output_failure(int err) {
    std::fprintf(stderr, "quorvik: cannot write the trace to standard output: %s\n", std::strerror(err));
    std::fflush(stderr);
}
