// The fixture every unit test of the simulator core builds on: one machine
// of the library at its power-on values, its handlers run through the
// trace-text context the command line's run uses, and the trace captured
// so a test can compare lines byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/instance.h"
#include "core/trace_text.h"
#include "decoder/decode_table.h"

class MachineTest : public testing::Test {
protected:
    using TextContext = qv_core::Context<qv_core::Sink::kText>;

    MachineTest() : m(qv_create()), out(new TraceOutput(capture, &captured_)), machine(m->state), ctx(m, out.get()) {
        out->reset(false);
        // The state's own power-on values (program memory zero, the whole
        // window), which the cases are written against.
        m->state = MachineState{};
        qv_core::forget_code(m);
    }
    ~MachineTest() override { qv_destroy(m); }

    qv_machine* const m;
    const std::unique_ptr<TraceOutput> out;
    // The core's state, as the handlers see it.
    MachineState& machine;
    // The context the handlers run in. It collects what the instructions
    // run so far did: ctx.traced is -d's "a line was printed", ctx.stop
    // says a combination was refused (its message in m->error).
    TextContext ctx;

    // The handlers, by name: op_ADD(w, op1, op2) runs ADD on this machine.
#define QV_TEST_HANDLER(name, ...) \
    void op_##name(uint16_t w, int32_t op1, int32_t op2) { qv_exec::op_##name(ctx, w, op1, op2); }
    QV_DECODE_ROWS(QV_TEST_HANDLER)
#undef QV_TEST_HANDLER
    // Any form, for tables of cases; kFormUnknown runs as NOP.
    void exec(FormId form, uint16_t w, int32_t op1, int32_t op2) { qv_core::run_form(ctx, form, w, op1, op2); }

    // State, data space and I/O through the same context.
    uint8_t read_reg(int number) { return qv_exec::read_reg(ctx, number); }
    void write_reg(int number, int value, bool quiet) { qv_exec::write_reg(ctx, number, value, quiet); }
    uint8_t get_sreg() { return qv_exec::get_sreg(ctx); }
    void set_sreg(uint8_t value) { qv_exec::set_sreg(ctx, value); }
    int sreg_bit(int n) { return qv_exec::sreg_bit(ctx, n); }
    void set_sreg_bit(int n, int flag) { qv_exec::set_sreg_bit(ctx, n, flag); }
    uint16_t get_pc() { return qv_exec::get_pc(ctx); }
    void set_pc(int value) { qv_exec::set_pc(ctx, value); }
    void advance_pc(int n) { qv_exec::advance_pc(ctx, n); }
    uint8_t load_data(int address) { return qv_exec::load_data(ctx, address); }
    void store_data(int address, uint8_t value) { qv_exec::store_data(ctx, address, value); }
    void push_bytes(int n, unsigned value) { qv_exec::push_bytes(ctx, n, value); }
    unsigned pop_bytes(int n) { return qv_exec::pop_bytes(ctx, n); }
    uint8_t io_read(int address) { return qv_exec::io_read(ctx, address); }
    void io_write(int address, uint8_t value) { qv_exec::io_write(ctx, address, value); }

    // Writes a register without a trace line and without touching
    // ctx.traced, so setting up a case prints nothing.
    void put_reg(int number, uint8_t value) { write_reg(number, value, true); }

    void put_pair(int low, uint16_t value) {
        put_reg(low, value & 0xFF);
        put_reg(low + 1, value >> 8);
    }
    uint16_t pair(int low) { return read_reg(low) | (read_reg(low + 1) << 8); }

    // Everything the trace got since the last call (or the start); the
    // trace is buffered, so it is flushed first.
    std::string take_stdout() {
        out->drain();
        std::string text;
        text.swap(captured_);
        return text;
    }

    // What has reached the sink so far, without flushing first.
    const std::string& delivered_stdout() const { return captured_; }

    // Runs one opcode word as a step does, through the decoder, so a test
    // names the instruction by its encoding.
    void run_word(uint16_t w) {
        const DecodedOp op = decode_opcode(w);
        exec(op.form, w, op.op1, op.op2);
    }

    // The message of a refused combination, "" when none was refused.
    std::string refusal() const { return ctx.stop == qv_core::kUndefined ? std::string(m->error) : std::string(); }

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

private:
    static bool capture(void* user, const char* data, size_t size) {
        static_cast<std::string*>(user)->append(data, size);
        return true;
    }
    std::string captured_;
};
