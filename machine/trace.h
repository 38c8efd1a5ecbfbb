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
// The same with the policy given rather than read off standard output.
void out_reset(bool per_line);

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
// A line starts below the flush mark and is written as whole 8-byte words,
// so it may run up to 48 bytes past it; the slack keeps that in the array.
constexpr size_t kSlack = 256;
extern char buffer[kBufferSize + kSlack];
extern char* cursor;
extern char* flush_mark;
void drain();

// Digits in output order: the first character sits in the lowest byte,
// which is the one stored first on this little-endian host.
extern const std::array<uint32_t, 65536> kHex4;  // "%04x"
// Whole 8-byte pieces of the lines, one table load each instead of a load,
// a shift and a merge with the fixed text.
extern const std::array<uint64_t, 100> kRegHead;   // "L r%2d = "
extern const std::array<uint64_t, 256> kLead;      // "%02x : PC "
extern const std::array<uint64_t, 256> kFlags;     // "GS %02x SP"
extern const std::array<uint64_t, 65536> kPcWord;  // "%04x FLA"
extern const std::array<uint64_t, 65536> kSpWord;  // " %04x\n", two bytes never sent

// Eight characters of fixed text as one word; each '_' is a zero byte the
// caller fills with digits.
constexpr uint64_t text8(const char (&s)[9]) {
    uint64_t word = 0;
    for (int i = 7; i >= 0; --i) word = word << 8 | static_cast<unsigned char>(s[i] == '_' ? 0 : s[i]);
    return word;
}

// Stored as a 64-bit word, not as bytes: after a byte store the compiler
// must load every field of the machine state afresh, after a 64-bit store
// at least the 16-bit ones (PC, SP). Packed, so a line may start anywhere.
struct __attribute__((packed)) OutputWord {
    uint64_t bits;
};
inline void put8(char* p, uint64_t word) { reinterpret_cast<OutputWord*>(p)->bits = word; }

// Every line ends with the same 30 bytes, "%c%c : PC %04x FLAGS %02x SP
// %04x\n", the first 8 given ready-made (the two leading characters and
// " : PC "). Four word stores instead of a copy and five small patches:
// the stores are what bounds this code, one per cycle. The two bytes
// written after the newline are overwritten by the next line or never sent.
inline char* put_tail(char* p, uint64_t lead, unsigned pc, unsigned sreg, unsigned sp) {
    put8(p, lead);
    put8(p + 8, kPcWord[pc & 0xFFFF]);
    put8(p + 16, kFlags[sreg & 0xFF]);
    put8(p + 24, kSpWord[sp & 0xFFFF]);
    return p + 30;
}

inline void line_done(char* end) {
    cursor = end;
    if (cursor >= flush_mark) [[unlikely]] drain();
}

// Values the fixed layout has no room for; no caller passes them, but the
// bytes must still be exactly what the formats give.
void slow_reg_line(int number, uint8_t value, uint16_t pc, uint8_t sreg, uint16_t sp);
void slow_store_line(int address, uint8_t value, uint16_t pc, uint8_t sreg, uint16_t sp);
}  // namespace trace_out

inline void trace_reg_line(int number, uint8_t value, uint16_t pc, uint8_t sreg, uint16_t sp) {
    using namespace trace_out;
    if (static_cast<unsigned>(number) > 99) [[unlikely]] {
        slow_reg_line(number, value, pc, sreg, sp);
        return;
    }
    char* p = cursor;
    put8(p, kRegHead[number]);
    line_done(put_tail(p + 8, kLead[value], pc, sreg, sp));
}

inline void trace_store_line(int address, uint8_t value, uint16_t pc, uint8_t sreg, uint16_t sp) {
    using namespace trace_out;
    if (static_cast<unsigned>(address) > 0xFFFF) [[unlikely]] {
        slow_store_line(address, value, pc, sreg, sp);
        return;
    }
    char* p = cursor;
    put8(p, text8("S mem[__"));
    put8(p + 6, text8("____] = ") | kHex4[address]);
    line_done(put_tail(p + 14, kLead[value], pc, sreg, sp));
}

// head: the seven characters before ": PC".
inline void trace_tail_line(const char head[7], uint16_t pc, uint8_t sreg, uint16_t sp) {
    using namespace trace_out;
    char* p = cursor;
    std::memcpy(p, head, 4);
    uint16_t lead;
    std::memcpy(&lead, head + 4, 2);
    char* end = put_tail(p + 4, text8("__ : PC ") | lead, pc, sreg, sp);
    p[6] = head[6];  // the tail put its own space there
    line_done(end);
}
#endif
