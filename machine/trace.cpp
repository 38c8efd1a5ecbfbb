#include "machine/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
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
constexpr int kPipeSize = 1 << 20;  // the most a user may ask for, by default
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

[[maybe_unused]] bool send(const char* data, size_t size) {  // unused by the stdio build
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

constexpr char kDigits[] = "0123456789abcdef";

template <size_t N, typename Word>
constexpr std::array<Word, N> make_hex() {
    constexpr int digits = sizeof(Word);  // one character per byte
    std::array<Word, N> table{};
    for (size_t v = 0; v < N; ++v) {
        Word word = 0;
        for (int k = 0; k < digits; ++k)  // last digit first: it ends up highest
            word = static_cast<Word>(word << 8 | kDigits[(v >> (4 * k)) & 15]);
        table[v] = word;
    }
    return table;
}

constexpr std::array<uint16_t, 100> make_decimal2() {
    std::array<uint16_t, 100> table{};
    for (int v = 0; v < 100; ++v)
        table[v] = static_cast<uint16_t>((v < 10 ? ' ' : '0' + v / 10) | ('0' + v % 10) << 8);
    return table;
}

// constexpr, so the tables below can be formed from it.
constexpr std::array<uint32_t, 65536> kHex4 = make_hex<65536, uint32_t>();

template <size_t N, typename Piece>
constexpr std::array<uint64_t, N> make_pieces(uint64_t text, int shift, const std::array<Piece, N>& digits) {
    std::array<uint64_t, N> table{};
    for (size_t v = 0; v < N; ++v) table[v] = text | uint64_t{digits[v]} << shift;
    return table;
}

constinit const std::array<uint64_t, 100> kRegHead = make_pieces(text8("L r__ = "), 24, make_decimal2());
constinit const std::array<uint64_t, 256> kLead = make_pieces(text8("__ : PC "), 0, make_hex<256, uint16_t>());
constinit const std::array<uint64_t, 256> kFlags = make_pieces(text8("GS __ SP"), 24, make_hex<256, uint16_t>());
// From kHex4 rather than from a fresh digit table: evaluated in one go, the
// digits and the words together take some compilers more steps than they
// allow a constant expression.
constinit const std::array<uint64_t, 65536> kPcWord = make_pieces(text8("____ FLA"), 0, kHex4);
constinit const std::array<uint64_t, 65536> kSpWord = make_pieces(text8(" ____\n__"), 8, kHex4);

void drain() { out_flush(); }

void slow_reg_line(int number, uint8_t value, uint16_t pc, uint8_t sreg, uint16_t sp) {
    out_printf("L r%2d = %02x : PC %04x FLAGS %02x SP %04x\n", number, value, pc, sreg, sp);
}

void slow_store_line(int address, uint8_t value, uint16_t pc, uint8_t sreg, uint16_t sp) {
    out_printf("S mem[%04x] = %02x : PC %04x FLAGS %02x SP %04x\n", address, value, pc, sreg, sp);
}
}  // namespace trace_out

static_assert(std::endian::native == std::endian::little);

void out_reset(bool per_line) {
    using namespace trace_out;
    cursor = buffer;
    flush_mark = per_line ? buffer : buffer + kBufferSize;
    g_failed = false;
    g_reported = false;
    g_failure_errno = 0;
}

void out_reset() {
    out_reset(isatty(STDOUT_FILENO) != 0);
#ifdef F_SETPIPE_SZ
    // A pipe holds 64 KiB unless asked for more, so each block would cross
    // in four rounds of reader and writer taking turns; a reader such as
    // wc then sets the pace. Refusal (a user's pipe quota) changes nothing.
    struct stat st;
    if (fstat(STDOUT_FILENO, &st) == 0 && S_ISFIFO(st.st_mode))
        fcntl(STDOUT_FILENO, F_SETPIPE_SZ, kPipeSize);
#endif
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

// stdio decides the policy itself: line by line on a terminal.
void out_reset(bool) {
    g_failed = false;
    g_reported = false;
    g_failure_errno = 0;
}

void out_reset() { out_reset(false); }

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

// stdio reports a failed write only through the call that hit it, so each
// line is checked; out_flush then ends the run with the cause.
void checked(bool ok) {
    if (!ok) out_flush();
}

void out_text(const char* text, size_t size) { checked(std::fwrite(text, 1, size, stdout) == size); }

void out_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vprintf(format, args);
    va_end(args);
    checked(n >= 0);
}

void trace_reg_line(int number, uint8_t value, uint16_t pc, uint8_t sreg, uint16_t sp) {
    checked(std::printf("L r%2d = %02x : PC %04x FLAGS %02x SP %04x\n", number, value, pc, sreg, sp) >= 0);
}

void trace_store_line(int address, uint8_t value, uint16_t pc, uint8_t sreg, uint16_t sp) {
    checked(std::printf("S mem[%04x] = %02x : PC %04x FLAGS %02x SP %04x\n", address, value, pc, sreg, sp) >=
            0);
}

void trace_tail_line(const char head[7], uint16_t pc, uint8_t sreg, uint16_t sp) {
    checked(std::printf("%.7s: PC %04x FLAGS %02x SP %04x\n", head, pc, sreg, sp) >= 0);
}

#endif
