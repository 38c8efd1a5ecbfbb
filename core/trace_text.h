// The one text of a trace: the store and register lines, the -d step
// line, the SLEEP line and the final report. Everything that prints one of
// them (the command line's run, qv_format_record and qv_format_report, the
// comparator's "would have printed") comes here.
//
// Lines have a fixed layout, so they are filled in place, as whole 8-byte
// words, into a buffer with room to spare; a traced run's buffer goes out
// in big blocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "machine/state.h"

namespace trace_text {

// A line writer may write this many bytes from where it starts (the longest
// line a caller can ask for, a register number of ten digits, included).
constexpr size_t kLineRoom = 96;

// The heads of the two lines that end a step rather than report a write:
// the seven characters before ": PC".
constexpr char kSleepHead[] = "SLEEP  ";
constexpr char kStepHead[] = "       ";

// The report's text for any machine state, snprintf-like (answers the
// whole length, writes at most size - 1 bytes and a NUL). kReportMax
// always suffices.
constexpr size_t kReportMax = 2048;
size_t format_final_report(const MachineState& state, unsigned long long count, char* buf, size_t size);

// snprintf at offset n of buf: answers n plus the length of the text, and
// writes what fits of it (with a NUL when anything fits).
size_t append_printf(char* buf, size_t size, size_t n, const char* format, ...) __attribute__((format(printf, 4, 5)));

// Values the fixed layout has no room for; no handler passes them, but the
// bytes must still be exactly what the formats give.
[[gnu::noinline, gnu::cold]] char* slow_reg_line(char* p, int number, uint8_t value, uint16_t pc, uint8_t sreg,
                                                  uint16_t sp);
[[gnu::noinline, gnu::cold]] char* slow_store_line(char* p, int address, uint8_t value, uint16_t pc, uint8_t sreg,
                                                    uint16_t sp);
char* printf_tail_line(char* p, const char head[7], uint16_t pc, uint8_t sreg, uint16_t sp);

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

// "L r%2d = %02x : PC %04x FLAGS %02x SP %04x\n" at p; answers its end.
inline char* put_reg_line(char* p, int number, uint8_t value, uint16_t pc, uint8_t sreg, uint16_t sp) {
#ifdef QUORVIK_PRINTF_TRACE
    return slow_reg_line(p, number, value, pc, sreg, sp);
#else
    if (static_cast<unsigned>(number) > 99) [[unlikely]]
        return slow_reg_line(p, number, value, pc, sreg, sp);
    put8(p, kRegHead[number]);
    return put_tail(p + 8, kLead[value], pc, sreg, sp);
#endif
}

// "S mem[%04x] = %02x : PC %04x FLAGS %02x SP %04x\n" at p.
inline char* put_store_line(char* p, int address, uint8_t value, uint16_t pc, uint8_t sreg, uint16_t sp) {
#ifdef QUORVIK_PRINTF_TRACE
    return slow_store_line(p, address, value, pc, sreg, sp);
#else
    if (static_cast<unsigned>(address) > 0xFFFF) [[unlikely]]
        return slow_store_line(p, address, value, pc, sreg, sp);
    put8(p, text8("S mem[__"));
    put8(p + 6, text8("____] = ") | kHex4[address]);
    return put_tail(p + 14, kLead[value], pc, sreg, sp);
#endif
}

// "%.7s: PC %04x FLAGS %02x SP %04x\n" at p; head is kSleepHead or kStepHead.
inline char* put_tail_line(char* p, const char head[7], uint16_t pc, uint8_t sreg, uint16_t sp) {
#ifdef QUORVIK_PRINTF_TRACE
    return printf_tail_line(p, head, pc, sreg, sp);
#else
    std::memcpy(p, head, 4);
    uint16_t lead;
    std::memcpy(&lead, head + 4, 2);
    char* end = put_tail(p + 4, text8("__ : PC ") | lead, pc, sreg, sp);
    p[6] = head[6];  // the tail put its own space there
    return end;
#endif
}

}  // namespace trace_text

// Where finished output goes: answers false when the bytes could not be
// written (errno tells why).
using OutputSink = bool (*)(void* user, const char* data, size_t size);

// All of standard output of one traced run: the buffer lines are filled
// into and where it goes. Owned by the caller of the run (the command line
// makes one per run); nothing of it is shared.
struct TraceOutput {
    static constexpr size_t kBufferSize = size_t{1} << 18;
    // A line starts below the flush mark and may run up to kLineRoom bytes
    // past it; the slack keeps that in the array.
    static constexpr size_t kSlack = 256;
    static_assert(kSlack >= trace_text::kLineRoom);

    char* cursor = buffer;
    char* flush_mark = buffer + kBufferSize;
    OutputSink sink;
    void* sink_user;
    bool failed = false;  // output was lost; everything after is dropped
    int failure_errno = 0;
    char buffer[kBufferSize + kSlack];

    explicit TraceOutput(OutputSink to, void* user = nullptr) : sink(to), sink_user(user) {}
    TraceOutput(const TraceOutput&) = delete;
    TraceOutput& operator=(const TraceOutput&) = delete;

    // Empties the buffer and sets the flushing policy: per_line sends every
    // line as it is made (a terminal), otherwise big blocks.
    void reset(bool per_line);

    // A line was written at cursor up to end. Answers false when a flush it
    // made lost the output.
    bool line_done(char* end) {
        cursor = end;
        if (cursor >= flush_mark) [[unlikely]]
            return drain();
        return true;
    }

    // Sends everything pending; false when the output is (or was) lost.
    // Never inlined: in a run loop its path is the rare one, and a copy in
    // every block would have the blocks load the machine's state afresh
    // after each line instead of keeping it in registers.
    [[gnu::noinline, gnu::cold]] bool drain();
    // Text of any length, through the buffer.
    bool text(const char* data, size_t size);
};

// The sink of standard output, for the command line.
bool write_to_stdout(void* user, const char* data, size_t size);
