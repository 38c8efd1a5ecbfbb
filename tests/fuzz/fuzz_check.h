// How a fuzz target reports a broken invariant, and how it keeps the
// simulator's standard error quiet.
#pragma once

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace fuzz_check {

[[noreturn]] __attribute__((format(printf, 1, 2))) inline void fail(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    dprintf(STDERR_FILENO, "\nINVARIANT BROKEN: %s\n", text);
    std::abort();
}

// The simulator warns through the C stream stderr at every undecodable
// step. Pointing that stream (an ordinary variable in the GNU C library)
// at /dev/null silences it while descriptor 2, where sanitizer reports,
// libFuzzer and the messages above go, stays what it was.
inline void silence_simulator_stderr() {
    if (std::FILE* null = std::fopen("/dev/null", "w")) stderr = null;
}

}  // namespace fuzz_check

#define FUZZ_CHECK(cond, ...)                        \
    do {                                             \
        if (!(cond)) fuzz_check::fail(__VA_ARGS__); \
    } while (0)
