// The trace lines are filled in by hand for speed; users diff them byte for
// byte against their RTL simulation, so here every field of every line kind
// is swept through its range and compared with what snprintf makes of the
// formats. Then the block path: output that fills the buffer many times
// over must arrive whole, in order, in big writes (line by line when the
// policy says terminal), and lost output must stay lost.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <memory>
#include <vector>

#include "core/trace_text.h"

namespace {

std::string g_captured;
std::vector<size_t> g_writes;
int g_fail_errno = 0;  // non-zero: the sink refuses every write with it

bool capture(void*, const char* data, size_t size) {
    if (g_fail_errno != 0) {
        errno = g_fail_errno;
        return false;
    }
    g_captured.append(data, size);
    g_writes.push_back(size);
    return true;
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char line[128];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    return std::string(line, static_cast<size_t>(n));
}

std::string want_reg(int number, int value, int pc, int sreg, int sp) {
    return format("L r%2d = %02x : PC %04x FLAGS %02x SP %04x\n", number, value, pc, sreg, sp);
}
std::string want_store(int address, int value, int pc, int sreg, int sp) {
    return format("S mem[%04x] = %02x : PC %04x FLAGS %02x SP %04x\n", address, value, pc, sreg,
                  sp);
}
std::string want_step(int pc, int sreg, int sp) {
    return format("       : PC %04x FLAGS %02x SP %04x\n", pc, sreg, sp);
}
std::string want_sleep(int pc, int sreg, int sp) {
    return format("SLEEP  : PC %04x FLAGS %02x SP %04x\n", pc, sreg, sp);
}

// A mismatch in megabytes of trace is shown as the first line that differs.
testing::AssertionResult same_text(const std::string& got, const std::string& want) {
    if (got == want) return testing::AssertionSuccess();
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    const size_t start = want.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    return testing::AssertionFailure()
           << "sizes " << got.size() << " and " << want.size() << ", first difference at byte "
           << at << "\n  got:  " << got.substr(from, got.find('\n', from) - from + 1)
           << "  want: " << want.substr(from, want.find('\n', from) - from + 1);
}

// Spreads a sweep index over a field's range, so while one field walks its
// whole range the others keep changing too, digits in every position.
uint16_t scatter(uint32_t i, uint32_t salt) {
    return static_cast<uint16_t>((i * 40503u + salt * 0x9E37u) ^ (i >> 3));
}

// The output under test, and the line writers on it as a run uses them.
TraceOutput* g_out = nullptr;

void trace_reg_line(int number, uint8_t value, uint16_t pc, uint8_t sreg, uint16_t sp) {
    g_out->line_done(trace_text::put_reg_line(g_out->cursor, number, value, pc, sreg, sp));
}
void trace_store_line(int address, uint8_t value, uint16_t pc, uint8_t sreg, uint16_t sp) {
    g_out->line_done(trace_text::put_store_line(g_out->cursor, address, value, pc, sreg, sp));
}
void trace_tail_line(const char head[7], uint16_t pc, uint8_t sreg, uint16_t sp) {
    g_out->line_done(trace_text::put_tail_line(g_out->cursor, head, pc, sreg, sp));
}

class TraceFormat : public testing::Test {
protected:
    void SetUp() override {
        g_captured.clear();
        g_writes.clear();
        g_fail_errno = 0;
        out_ = std::make_unique<TraceOutput>(capture);
        out_->reset(false);
        g_out = out_.get();
    }

    void TearDown() override {
        g_fail_errno = 0;
        g_out = nullptr;
    }

    static std::string take() {
        g_out->drain();
        std::string text;
        text.swap(g_captured);
        return text;
    }

    std::unique_ptr<TraceOutput> out_;
};

// Every register number a five-bit field can name, and every number the
// two-column layout holds, with every byte value.
TEST_F(TraceFormat, RegLineEveryNumberAndValue) {
    std::string want;
    uint32_t i = 0;
    for (int number = 0; number < 100; ++number)
        for (int value = 0; value < 256; ++value, ++i) {
            const uint16_t pc = scatter(i, 1), sp = scatter(i, 2);
            const uint8_t sreg = static_cast<uint8_t>(scatter(i, 3));
            trace_reg_line(number, static_cast<uint8_t>(value), pc, sreg, sp);
            want += want_reg(number, value, pc, sreg, sp);
        }
    EXPECT_TRUE(same_text(take(), want));
}

// Each of PC, SP and a store's address through all 65536 values and FLAGS
// through all 256, in both line kinds that carry them.
TEST_F(TraceFormat, EveryPcSpFlagsAndAddress) {
    for (uint32_t v = 0; v < 0x10000; ++v) {
        const uint16_t a = scatter(v, 4), b = scatter(v, 5);
        const uint8_t value = static_cast<uint8_t>(scatter(v, 6)), flags = static_cast<uint8_t>(v);
        const int number = static_cast<int>(v % 32);
        std::string want;
        trace_reg_line(number, value, static_cast<uint16_t>(v), flags, a);
        want += want_reg(number, value, static_cast<int>(v), flags, a);
        trace_reg_line(number, value, a, flags, static_cast<uint16_t>(v));
        want += want_reg(number, value, a, flags, static_cast<int>(v));
        trace_store_line(static_cast<int>(v), value, a, flags, b);
        want += want_store(static_cast<int>(v), value, a, flags, b);
        trace_store_line(b, value, static_cast<uint16_t>(v), flags, a);
        want += want_store(b, value, static_cast<int>(v), flags, a);
        trace_store_line(a, value, b, flags, static_cast<uint16_t>(v));
        want += want_store(a, value, b, flags, static_cast<int>(v));
        ASSERT_TRUE(same_text(take(), want)) << "sweep value " << v;
    }
}

TEST_F(TraceFormat, StepAndSleepLines) {
    std::string want;
    for (uint32_t v = 0; v < 0x10000; ++v) {
        const uint16_t a = scatter(v, 7);
        const uint8_t flags = static_cast<uint8_t>(scatter(v, 8));
        trace_tail_line("       ", static_cast<uint16_t>(v), flags, a);
        want += want_step(static_cast<int>(v), flags, a);
        trace_tail_line("SLEEP  ", a, static_cast<uint8_t>(v), static_cast<uint16_t>(v));
        want += want_sleep(a, static_cast<uint8_t>(v), static_cast<int>(v));
    }
    // The head is taken as it is, whatever its last character.
    trace_tail_line("ABCDEFG", 0x1234, 0x5a, 0xbeef);
    want += "ABCDEFG: PC 1234 FLAGS 5a SP beef\n";
    EXPECT_TRUE(same_text(take(), want));
}

// No handler passes these, but the functions promise the formats' bytes
// for any argument, and a wider field must not shift the rest of the line.
TEST_F(TraceFormat, ValuesWiderThanTheLayout) {
    std::string want;
    for (const int number : {-1, -16, 100, 255, 12345, INT_MAX, INT_MIN}) {
        trace_reg_line(number, 0xab, 0x0123, 0x45, 0x0678);
        want += want_reg(number, 0xab, 0x0123, 0x45, 0x0678);
    }
    for (const int address : {0x10000, 0x1003f, 0x12345, INT_MAX, -1}) {
        trace_store_line(address, 0xcd, 0x0fff, 0x80, 0xfffe);
        want += want_store(address, 0xcd, 0x0fff, 0x80, 0xfffe);
    }
    EXPECT_TRUE(same_text(take(), want));
}

#ifndef QUORVIK_PRINTF_TRACE

// About twenty buffers' worth of lines, with report text of every size in
// between (one piece bigger than the buffer): all of it, in order, and in
// blocks no smaller than the buffer except the last.
TEST_F(TraceFormat, ManyBuffersArriveWholeInOrder) {
    const size_t target = 20 * TraceOutput::kBufferSize;
    std::string want, text;
    want.reserve(target + (1u << 16));
    uint32_t i = 0;
    while (want.size() < target) {
        const uint16_t pc = static_cast<uint16_t>(i), sp = static_cast<uint16_t>(i >> 16);
        switch (i % 4) {
        case 0:
            trace_reg_line(static_cast<int>(i % 32), static_cast<uint8_t>(i >> 8), pc, 0x11, sp);
            want += want_reg(static_cast<int>(i % 32), static_cast<uint8_t>(i >> 8), pc, 0x11, sp);
            break;
        case 1:
            trace_store_line(static_cast<int>(i & 0x7ff), static_cast<uint8_t>(i), pc, 0x22, sp);
            want += want_store(static_cast<int>(i & 0x7ff), static_cast<uint8_t>(i), pc, 0x22, sp);
            break;
        case 2:
            trace_tail_line("       ", pc, 0x33, sp);
            want += want_step(pc, 0x33, sp);
            break;
        default:
            if (i % 4096 == 3) {
                text.assign(static_cast<size_t>(i % 7919) + (i == 4099 ? TraceOutput::kBufferSize : 0),
                            static_cast<char>('a' + i % 26));
                g_out->text(text.data(), text.size());
                want += text;
            } else {
                const std::string report = format("*** inst-count %d ***\n", static_cast<int>(i));
                g_out->text(report.data(), report.size());
                want += report;
            }
        }
        ++i;
    }
    ASSERT_TRUE(g_out->drain());
    EXPECT_TRUE(same_text(g_captured, want));
    ASSERT_GE(g_writes.size(), 20u);
    for (size_t k = 0; k + 1 < g_writes.size(); ++k) {
        EXPECT_GE(g_writes[k], TraceOutput::kBufferSize) << "write " << k;
        EXPECT_LE(g_writes[k], TraceOutput::kBufferSize + TraceOutput::kSlack) << "write " << k;
    }
}

// A terminal sees each line as soon as it is made, not a block later.
TEST_F(TraceFormat, PerLinePolicyWritesEachLine) {
    g_out->reset(true);
    trace_reg_line(21, 0x0f, 0x0010, 0x02, 0x013f);
    ASSERT_EQ(g_writes.size(), 1u);
    trace_store_line(0x0060, 0xa5, 0x0011, 0x02, 0x013f);
    ASSERT_EQ(g_writes.size(), 2u);
    trace_tail_line("SLEEP  ", 0x0012, 0x02, 0x013f);
    ASSERT_EQ(g_writes.size(), 3u);
    EXPECT_EQ(g_writes[0], 38u);
    EXPECT_EQ(g_writes[1], 44u);
    EXPECT_EQ(g_writes[2], 34u);
    EXPECT_EQ(g_captured, want_reg(21, 0x0f, 0x0010, 0x02, 0x013f) +
                              want_store(0x0060, 0xa5, 0x0011, 0x02, 0x013f) +
                              want_sleep(0x0012, 0x02, 0x013f));
}

// Output that cannot be written is lost for good: the flush answers
// false with the cause, and nothing is offered to the sink again (the
// command line's message and status: driver_test).
TEST_F(TraceFormat, LostOutputStaysLost) {
    for (const int err : {ENOSPC, EPIPE}) {
        g_out->reset(false);
        trace_reg_line(16, 0x01, 0, 0, 0);
        g_fail_errno = err;
        EXPECT_FALSE(g_out->drain()) << err;
        EXPECT_EQ(g_out->failure_errno, err);
        g_fail_errno = 0;
        const size_t writes = g_writes.size();
        trace_reg_line(16, 0x02, 0, 0, 0);
        EXPECT_FALSE(g_out->drain()) << err;
        EXPECT_EQ(g_writes.size(), writes) << err;
    }
}

#endif

}  // namespace
