/*
 * Builds the text of a trace and carries it to its sink. Tables computed at compile time hold
 * ready-made 8-byte pieces of the lines, which the inline writers store directly; values outside
 * the fixed layout go through printf-style formatting instead. Finished lines gather in a
 * TraceOutput buffer, which is drained when the cursor reaches the flush mark. Once the sink
 * fails, the loss is remembered until reset, and later drains discard what they hold.
 */
#include "core/trace_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// The tables keep the first character in the lowest byte, which comes first in memory only on a
// little-endian host.
static_assert(std::endian::native == std::endian::little);

namespace trace_text {

constexpr char kDigits[] = "0123456789abcdef";

template <size_t N, typename Word>
constexpr std::array<Word, N> make_hex() {
    constexpr int digits = sizeof(Word);  // one character per byte
    std::array<Word, N> table{};
    for (size_t v = 0; v < N; ++v) {
        Word word = 0;
        // For v = 0x12ab the loop takes 'b', 'a', '2', '1', each shift pushing the earlier ones
        // up, so '1' ends in the lowest byte.
        for (int k = 0; k < digits; ++k)  // last digit first: it ends up highest
            word = static_cast<Word>(word << 8 | kDigits[(v >> (4 * k)) & 15]);
        table[v] = word;
    }
    return table;
}

// Matches "%2d": 7 gives a space in the low byte and '7' in the high one, 42 gives '4' and then
// '2'.
constexpr std::array<uint16_t, 100> make_decimal2() {
    std::array<uint16_t, 100> table{};
    for (int v = 0; v < 100; ++v)
        table[v] = static_cast<uint16_t>((v < 10 ? ' ' : '0' + v / 10) | ('0' + v % 10) << 8);
    return table;
}

// constexpr, so the tables below can be formed from it.
constexpr std::array<uint32_t, 65536> kHex4 = make_hex<65536, uint32_t>();

// Ors each entry's digits into the zero bytes that text8 leaves for '_'. The shift is eight times
// the position of the first blank: in "L r__ = " that is byte 3, hence 24. A wrong shift would mix
// digits with the fixed text.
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

namespace {
// The formats' own bytes at p, for values the tables have no room for. The
// room a line writer may use bounds them.
char* print_at(char* p, const char* format, ...) __attribute__((format(printf, 2, 3)));
char* print_at(char* p, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(p, kLineRoom, format, args);
    va_end(args);
    if (n <= 0) return p;
    // The end is where the NUL stands, so the next line overwrites it; text that was cut ends at
    // kLineRoom - 1.
    return p + (static_cast<size_t>(n) < kLineRoom ? static_cast<size_t>(n) : kLineRoom - 1);
}
}  // namespace

char* slow_reg_line(char* p, int number, uint8_t value, uint16_t pc, uint8_t sreg, uint16_t sp) {
    return print_at(p, "L r%2d = %02x : PC %04x FLAGS %02x SP %04x\n", number, value, pc, sreg, sp);
}

char* slow_store_line(char* p, int address, uint8_t value, uint16_t pc, uint8_t sreg, uint16_t sp) {
    return print_at(p, "S mem[%04x] = %02x : PC %04x FLAGS %02x SP %04x\n", address, value, pc, sreg, sp);
}

char* printf_tail_line(char* p, const char head[7], uint16_t pc, uint8_t sreg, uint16_t sp) {
    // The precision stops the read after seven characters, so head needs no NUL.
    return print_at(p, "%.7s: PC %04x FLAGS %02x SP %04x\n", head, pc, sreg, sp);
}

size_t append_printf(char* buf, size_t size, size_t n, const char* format, ...) {
    // Once n reaches size nothing more is written, but vsnprintf still measures, so n goes on
    // counting the full length.
    const size_t room = n < size ? size - n : 0;
    va_list args;
    va_start(args, format);
    const int k = std::vsnprintf(room ? buf + n : nullptr, room, format, args);
    va_end(args);
    return k > 0 ? n + static_cast<size_t>(k) : n;
}

size_t format_final_report(const MachineState& state, unsigned long long count, char* buf, size_t size) {
    size_t n = 0;
#define put(...) n = append_printf(buf, size, n, __VA_ARGS__)
    put("*** inst-count %llu ***\n", count);
    put("*** gpr dump ***\n");
    for (int row = 0; row < 2; ++row) {
        // The printed numbers run from 16 to 31 while regs is indexed from 0: r16 is regs[0], r31
        // is regs[15].
        for (int r = 16 + 8 * row; r < 24 + 8 * row; ++r) put(" r%2d:%02x", r, state.regs[r & 0xF]);
        put("\n");
    }
    put("*** ram dump ***\n");
    // Each row is compared with the 16 bytes just before it in RAM, not
    // with the last row printed, so a run of equal rows shows one " * ".
    bool collapsed = false;
    // Even the first row can collapse, against 0030 to 003f, which is not printed.
    for (int a = 0x0040; a <= 0x0130; a += 16) {
        if (std::memcmp(&state.ram[a], &state.ram[a - 16], 16) == 0) {
            if (!collapsed) put(" * \n");
            collapsed = true;
            continue;
        }
        put("%04x:", a);
        for (int i = 0; i < 16; ++i) put(" %02x", state.ram[a + i]);
        put("\n");
        collapsed = false;
    }
    put("****************\n");
#undef put
    if (size) buf[n < size ? n : size - 1] = '\0';
    return n;
}

}  // namespace trace_text

bool write_to_stdout(void*, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Treated as an error, since retrying a write that makes no progress could loop forever.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void TraceOutput::reset(bool per_line) {
    cursor = buffer;
    // With the mark at the start of the buffer, every finished line reaches it and is drained at
    // once.
    flush_mark = per_line ? buffer : buffer + kBufferSize;
    failed = false;
    failure_errno = 0;
}

bool TraceOutput::drain() {
    const size_t size = static_cast<size_t>(cursor - buffer);
    // Rewound before the checks, so that even after a failure there is room for new lines.
    cursor = buffer;
    if (failed) return false;
    if (size == 0) return true;
    // Cleared so that a sink failing without setting errno is reported as EIO, not as some earlier
    // error.
    errno = 0;
    if (!sink(sink_user, buffer, size)) {
        failed = true;
        failure_errno = errno ? errno : EIO;
        return false;
    }
    return true;
}

bool TraceOutput::text(const char* data, size_t size) {
    while (size > 0) {
        // Text fills only up to kBufferSize; the slack beyond is left to line writers.
        const size_t room = static_cast<size_t>(buffer + kBufferSize - cursor);
        if (room == 0) {
            if (!drain()) return false;
            continue;
        }
        const size_t n = size < room ? size : room;
        std::memcpy(cursor, data, n);
        cursor += n;
        data += n;
        size -= n;
    }
    // Applies the flushing policy to the last piece as well, so per-line mode sends it now.
    return line_done(cursor);
}
