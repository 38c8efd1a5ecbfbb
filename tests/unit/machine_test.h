// The fixture every unit test of the simulator core builds on: a machine at
// its power-on values, default options, and standard output captured so a
// test can compare trace lines byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "decoder/decode_table.h"
#include "diagnostics/run_end.h"
#include "driver/run_config.h"
#include "machine/state.h"
#include "machine/trace.h"

// Trace output is captured through the output sink, so failure messages
// of the test framework itself still reach the terminal. The printf build
// writes straight to stdout, so there the file descriptor is captured.
namespace capture_detail {
inline std::string& text() {
    static std::string captured;
    return captured;
}
inline bool sink(const char* data, size_t size) {
    text().append(data, size);
    return true;
}
}  // namespace capture_detail

class MachineTest : public testing::Test {
protected:
    void SetUp() override {
        reset_machine();
        run_config = RunConfig{};
        capture_detail::text().clear();
#ifdef QUORVIK_PRINTF_TRACE
        std::fflush(stdout);
        testing::internal::CaptureStdout();
#else
        set_output_sink(capture_detail::sink);
#endif
        out_reset();
    }

    void TearDown() override {
        out_flush();
#ifdef QUORVIK_PRINTF_TRACE
        std::fflush(stdout);
        testing::internal::GetCapturedStdout();
#else
        set_output_sink(nullptr);
#endif
    }

    // Writes a register without a trace line and without touching
    // trace_emitted, so setting up a case prints nothing.
    static void put_reg(int number, uint8_t value) { write_reg(number, value, true); }

    static void put_pair(int low, uint16_t value) {
        put_reg(low, value & 0xFF);
        put_reg(low + 1, value >> 8);
    }
    static uint16_t pair(int low) { return read_reg(low) | (read_reg(low + 1) << 8); }

    // Everything printed on standard output since the last call (or SetUp);
    // the trace is buffered, so it is flushed first.
    static std::string take_stdout() {
        out_flush();
#ifdef QUORVIK_PRINTF_TRACE
        std::fflush(stdout);
        std::string text = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        return text;
#else
        std::string text;
        text.swap(capture_detail::text());
        return text;
#endif
    }

    // What has reached standard output so far, without flushing first.
    static const std::string& delivered_stdout() { return capture_detail::text(); }

    // Runs one opcode word the way the run loop does, through the decoder,
    // so a test names the instruction by its encoding.
    static void run_word(uint16_t w) {
        const DecodedOp op = decode_opcode(w);
        op.handler(w, op.op1, op.op2);
    }

    static std::string reg_line(int number, uint8_t value, unsigned pc, unsigned sreg, unsigned sp) {
        char line[80];
        std::snprintf(line, sizeof line, "L r%2d = %02x : PC %04x FLAGS %02x SP %04x\n", number,
                      value, pc, sreg, sp);
        return line;
    }
    static std::string store_line(int address, uint8_t value, unsigned pc, unsigned sreg,
                                  unsigned sp) {
        char line[80];
        std::snprintf(line, sizeof line, "S mem[%04x] = %02x : PC %04x FLAGS %02x SP %04x\n",
                      address, value, pc, sreg, sp);
        return line;
    }
};

// The exit status of a run ended early, with what it wrote on standard
// error; -1 when the call returned normally.
template <typename F>
int run_end_status(F&& f, std::string* err) {
    std::fflush(stderr);
    testing::internal::CaptureStderr();
    int status = -1;
    try {
        f();
    } catch (const RunEnd& end) {
        status = end.status;
    }
    std::fflush(stderr);
    *err = testing::internal::GetCapturedStderr();
    return status;
}
