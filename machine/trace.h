// Standard output of the simulator. Trace lines have a fixed layout, so they
// are filled in place into one large buffer that goes out in big blocks;
// only the once-per-run report goes through general formatting.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Where finished output goes: answers false when the bytes could not be
// written (errno tells why). A harness may install its own to capture output.
using OutputSink = bool (*)(const char* data, size_t size);

bool write_to_stdout(const char* data, size_t size);
void set_output_sink(OutputSink sink);

// Empties the buffer and decides the flushing policy again: a terminal gets
// every line as it is made, files and pipes get big blocks.
void out_reset();

// Sends everything pending to the sink. A failed write ends the run.
void out_flush();

// The last flush of a run; answers false, after its diagnostic, when the
// output was lost at any point. Never ends the run itself.
bool out_finish();

void out_text(const char* text, size_t size);
void out_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

void trace_reg_line(int number, uint8_t value, uint16_t pc, uint8_t sreg, uint16_t sp);
void trace_store_line(int address, uint8_t value, uint16_t pc, uint8_t sreg, uint16_t sp);
void trace_tail_line(const char head[7], uint16_t pc, uint8_t sreg, uint16_t sp);

#ifndef QUORVIK_PRINTF_TRACE
namespace trace_out {
constexpr size_t kBufferSize = size_t{1} << 18;
constexpr size_t kSlack = 256;  // room for one line past the flush mark
extern char buffer[kBufferSize + kSlack];
extern char* cursor;
extern char* flush_mark;
extern const std::array<uint16_t, 256> kHexPairs;
void drain();

inline char* put_hex2(char* p, unsigned v) {
    std::memcpy(p, &kHexPairs[v & 0xFF], 2);
    return p + 2;
}
inline char* put_hex4(char* p, unsigned v) {
    put_hex2(p, v >> 8);
    put_hex2(p + 2, v);
    return p + 4;
}
// " : PC %04x FLAGS %02x SP %04x\n", 26 bytes.
inline char* put_tail(char* p, unsigned pc, unsigned sreg, unsigned sp) {
    std::memcpy(p, " : PC 0000 FLAGS 00 SP 0000\n", 28);
    put_hex4(p + 6, pc);
    put_hex2(p + 17, sreg);
    put_hex4(p + 23, sp);
    return p + 28;
}
inline void line_done(char* end) {
    cursor = end;
    if (cursor >= flush_mark) drain();
}
// Values the fixed layout has no room for; no caller passes them, but the
// bytes must still be exactly what the formats give.
void slow_reg_line(int number, uint8_t value, uint16_t pc, uint8_t sreg, uint16_t sp);
void slow_store_line(int address, uint8_t value, uint16_t pc, uint8_t sreg, uint16_t sp);
}  // namespace trace_out

inline void trace_reg_line(int number, uint8_t value, uint16_t pc, uint8_t sreg, uint16_t sp) {
    using namespace trace_out;
    if (static_cast<unsigned>(number) > 99) {
        slow_reg_line(number, value, pc, sreg, sp);
        return;
    }
    char* p = cursor;
    std::memcpy(p, "L r 0 = ", 8);
    if (number >= 10) p[3] = static_cast<char>('0' + number / 10);
    p[4] = static_cast<char>('0' + number % 10);
    put_hex2(p + 8, value);
    line_done(put_tail(p + 10, pc, sreg, sp));
}

inline void trace_store_line(int address, uint8_t value, uint16_t pc, uint8_t sreg, uint16_t sp) {
    using namespace trace_out;
    if (static_cast<unsigned>(address) > 0xFFFF) {
        slow_store_line(address, value, pc, sreg, sp);
        return;
    }
    char* p = cursor;
    std::memcpy(p, "S mem[0000] = ", 14);
    put_hex4(p + 6, static_cast<unsigned>(address));
    put_hex2(p + 14, value);
    line_done(put_tail(p + 16, pc, sreg, sp));
}

inline void trace_tail_line(const char head[7], uint16_t pc, uint8_t sreg, uint16_t sp) {
    using namespace trace_out;
    char* p = cursor;
    // The head's last character is a space, the one the tail begins with.
    std::memcpy(p, head, 6);
    line_done(put_tail(p + 6, pc, sreg, sp));
}
#endif
