#include "machine/trace.h"

#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "diagnostics/report.h"
#include "diagnostics/run_end.h"

namespace {
OutputSink g_sink = write_to_stdout;
bool g_failed = false;       // output was lost; everything after is dropped
int g_failure_errno = 0;
bool g_reported = false;

// Once output is lost nothing more can reach standard output, so the one
// diagnostic goes straight to standard error without the usual flush.
void note_failure(int err) {
    if (g_failed) return;
    g_failed = true;
    g_failure_errno = err;
}

void report_failure_once() {
    if (g_reported) return;
    g_reported = true;
    // A reader that went away (quorvik | head) is the normal end of a
    // pipeline, not a fault worth a message.
    if (g_failure_errno == EPIPE) return;
    report_output_failure(g_failure_errno);
}

bool send(const char* data, size_t size) {
    if (g_failed) return false;
    if (size == 0) return true;
    errno = 0;
    if (!g_sink(data, size)) {
        note_failure(errno ? errno : EIO);
        return false;
    }
    return true;
}
}  // namespace

bool write_to_stdout(const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void set_output_sink(OutputSink sink) { g_sink = sink ? sink : write_to_stdout; }

#ifndef QUORVIK_PRINTF_TRACE

namespace trace_out {
char buffer[kBufferSize + kSlack];
char* cursor = buffer;
char* flush_mark = buffer + kBufferSize;

// Two ASCII digits per byte value, the first digit in the lower byte, which
// memcpy puts first on this little-endian host.
constexpr std::array<uint16_t, 256> make_hex_pairs() {
    std::array<uint16_t, 256> pairs{};
    constexpr char kDigits[] = "0123456789abcdef";
    for (int v = 0; v < 256; ++v)
        pairs[v] = static_cast<uint16_t>(kDigits[v >> 4] | (kDigits[v & 15] << 8));
    return pairs;
}
constinit const std::array<uint16_t, 256> kHexPairs = make_hex_pairs();

void drain() { out_flush(); }

void slow_reg_line(int number, uint8_t value, uint16_t pc, uint8_t sreg, uint16_t sp) {
    out_printf("L r%2d = %02x : PC %04x FLAGS %02x SP %04x\n", number, value, pc, sreg, sp);
}

void slow_store_line(int address, uint8_t value, uint16_t pc, uint8_t sreg, uint16_t sp) {
    out_printf("S mem[%04x] = %02x : PC %04x FLAGS %02x SP %04x\n", address, value, pc, sreg, sp);
}
}  // namespace trace_out

static_assert(std::endian::native == std::endian::little);

void out_reset() {
    using namespace trace_out;
    cursor = buffer;
    flush_mark = isatty(STDOUT_FILENO) ? buffer : buffer + kBufferSize;
    g_failed = false;
    g_reported = false;
    g_failure_errno = 0;
}

void out_flush() {
    using namespace trace_out;
    const size_t size = static_cast<size_t>(cursor - buffer);
    cursor = buffer;
    if (!send(buffer, size)) {
        report_failure_once();
        end_run(1);
    }
}

bool out_finish() {
    using namespace trace_out;
    const size_t size = static_cast<size_t>(cursor - buffer);
    cursor = buffer;
    if (send(buffer, size) && !g_failed) return true;
    report_failure_once();
    return false;
}

void out_text(const char* text, size_t size) {
    using namespace trace_out;
    while (size > 0) {
        size_t room = static_cast<size_t>(buffer + kBufferSize - cursor);
        if (room == 0) {
            out_flush();
            continue;
        }
        const size_t n = size < room ? size : room;
        std::memcpy(cursor, text, n);
        cursor += n;
        text += n;
        size -= n;
    }
    if (cursor >= flush_mark) out_flush();
}

void out_printf(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n <= 0) return;
    out_text(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
}

#else  // QUORVIK_PRINTF_TRACE: the straightforward stdio build

void out_reset() {
    g_failed = false;
    g_reported = false;
    g_failure_errno = 0;
}

void out_flush() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        note_failure(errno ? errno : EIO);
        report_failure_once();
        end_run(1);
    }
}

bool out_finish() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) note_failure(errno ? errno : EIO);
    if (!g_failed) return true;
    report_failure_once();
    return false;
}

void out_text(const char* text, size_t size) { std::fwrite(text, 1, size, stdout); }

void out_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

void trace_reg_line(int number, uint8_t value, uint16_t pc, uint8_t sreg, uint16_t sp) {
    std::printf("L r%2d = %02x : PC %04x FLAGS %02x SP %04x\n", number, value, pc, sreg, sp);
}

void trace_store_line(int address, uint8_t value, uint16_t pc, uint8_t sreg, uint16_t sp) {
    std::printf("S mem[%04x] = %02x : PC %04x FLAGS %02x SP %04x\n", address, value, pc, sreg, sp);
}

void trace_tail_line(const char head[7], uint16_t pc, uint8_t sreg, uint16_t sp) {
    std::printf("%.7s: PC %04x FLAGS %02x SP %04x\n", head, pc, sreg, sp);
}

#endif
