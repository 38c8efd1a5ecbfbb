#include "diagnostics/report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "diagnostics/run_end.h"
#include "machine/trace.h"

namespace {
constexpr int kBuiltSize = 128;

void emit(const char* shape, const char* module, int line, const char* format, va_list args) {
    char built[kBuiltSize];
    std::snprintf(built, sizeof built, shape, module, line, format);
    built[kBuiltSize - 1] = '\0';
    out_flush();
    std::vfprintf(stderr, built, args);
    std::fflush(stderr);
}
}  // namespace

void report_warning(const char* module, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    emit("%s:%d: WARNING: %s", module, line, format, args);
    va_end(args);
}

void report_error(const char* module, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    emit("\n%s:%d: ERROR: %s\n\n", module, line, format, args);
    va_end(args);
    end_run(1);
}

void report_output_failure(int err) {
    std::fprintf(stderr, "quorvik: cannot write the trace to standard output: %s\n",
                 std::strerror(err));
    std::fflush(stderr);
}
