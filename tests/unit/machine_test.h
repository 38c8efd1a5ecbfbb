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

    MachineTest() : m(qv_create()), out(new TraceOutput(capture, &captured_)), machine(m->state) {
        out->reset(false);
        // The state's own power-on values (program memory zero, the whole
        // window), which the cases are written against.
        m->state = MachineState{};
        qv_core::forget_code(m);
        cursor_ = out->cursor;
    }
    ~MachineTest() override { qv_destroy(m); }

    qv_machine* const m;
    const std::unique_ptr<TraceOutput> out;
    // The core's state, as the handlers see it.
    MachineState& machine;
    // What the instructions run so far did: ctx.traced is -d's "a line was
    // printed", ctx.stop says a combination was refused (its message in
    // m->error).
    struct Seen {
        bool traced = false;
        qv_core::Stop stop = qv_core::kGoOn;
    } ctx;

    // Runs f on the trace-text context as a step of the run loop does: PC
    // from the state in, PC to the state out, the lines into the output.
    template <typename F>
    auto step(F&& f) {
        TextContext c(m, out.get(), cursor_, machine.pc);
        struct Done {
            MachineTest* t;
            TextContext& c;
            ~Done() {
                t->machine.pc = c.pc_value;
                t->cursor_ = c.cursor;
                t->ctx.traced = t->ctx.traced || c.traced;
                if (c.stop != qv_core::kGoOn) t->ctx.stop = c.stop;
            }
        } done{this, c};
        return f(c);
    }

    // The handlers, by name: op_ADD(w, op1, op2) runs ADD on this machine.
#define QV_TEST_HANDLER(name, ...) \
    void op_##name(uint16_t w, int32_t op1, int32_t op2) { \
        step([&](TextContext& c) { qv_exec::op_##name(c, w, op1, op2); }); \
    }
    QV_DECODE_ROWS(QV_TEST_HANDLER)
#undef QV_TEST_HANDLER
    // Any form, for tables of cases; kFormUnknown runs as NOP.
    void exec(FormId form, uint16_t w, int32_t op1, int32_t op2) {
        step([&](TextContext& c) { qv_core::run_form(c, form, w, op1, op2); });
    }

    // State, data space and I/O through the same context.
    uint8_t read_reg(int number) { return step([&](TextContext& c) { return qv_exec::read_reg(c, number); }); }
    void write_reg(int number, int value, bool quiet) {
        step([&](TextContext& c) { qv_exec::write_reg(c, number, value, quiet); });
    }
    uint8_t get_sreg() { return step([&](TextContext& c) { return qv_exec::get_sreg(c); }); }
    void set_sreg(uint8_t value) { step([&](TextContext& c) { qv_exec::set_sreg(c, value); }); }
    int sreg_bit(int n) { return step([&](TextContext& c) { return qv_exec::sreg_bit(c, n); }); }
    void set_sreg_bit(int n, int flag) { step([&](TextContext& c) { qv_exec::set_sreg_bit(c, n, flag); }); }
    uint16_t get_pc() { return step([&](TextContext& c) { return qv_exec::get_pc(c); }); }
    void set_pc(int value) { step([&](TextContext& c) { qv_exec::set_pc(c, value); }); }
    void advance_pc(int n) { step([&](TextContext& c) { qv_exec::advance_pc(c, n); }); }
    uint8_t load_data(int address) { return step([&](TextContext& c) { return qv_exec::load_data(c, address); }); }
    void store_data(int address, uint8_t value) {
        step([&](TextContext& c) { qv_exec::store_data(c, address, value); });
    }
    void push_bytes(int n, unsigned value) { step([&](TextContext& c) { qv_exec::push_bytes(c, n, value); }); }
    unsigned pop_bytes(int n) { return step([&](TextContext& c) { return qv_exec::pop_bytes(c, n); }); }
    uint8_t io_read(int address) { return step([&](TextContext& c) { return qv_exec::io_read(c, address); }); }
    void io_write(int address, uint8_t value) { step([&](TextContext& c) { qv_exec::io_write(c, address, value); }); }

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
        // The context keeps its own cursor, as the run loop does; the lines
        // a test writes straight to the output move the output's.
        if (cursor_ > out->cursor) out->cursor = cursor_;
        out->drain();
        cursor_ = out->cursor;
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
    char* cursor_ = nullptr;  // where the contexts write their next line
};
