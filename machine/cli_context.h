// The CLI's execution context: the one static machine, its trace lines
// printed into the output buffer, the -d bookkeeping in trace_emitted, and
// a refused combination reported as the error that ends the run. Every
// member is static and inlined, so the handlers compile to what they were
// when they reached the global machine directly.
#pragma once

#include <cstdint>

#include "decoder/decode_table.h"
#include "diagnostics/report.h"
#include "driver/run_config.h"
#include "machine/state.h"

struct CliContext {
    static MachineState& state() { return machine; }

    static void reg_written(int number, uint8_t value, bool quiet) {
        if (quiet) return;
        print_reg_line(number, value);
        machine.trace_emitted = true;
    }
    static void ram_stored(int address, uint8_t value) {
        print_store_line(address, value);
        machine.trace_emitted = true;
    }
    static void indirect_stored(int address, uint8_t value) { print_store_line(address, value); }
    static uint8_t io_read_seen(int, uint8_t value) { return value; }
    static void io_written(int, uint8_t) {}
    static void loaded(int, uint8_t) {}
    static void program_written(int index, uint8_t, uint8_t) {
        if (program_watcher) program_watcher(index);
    }
    static bool exbi() { return run_config.exbi; }
    static void skipped(bool) {}
    static void slept() { ++machine.sleep_count; }
    [[noreturn]] static void undefined(int line, uint16_t w, bool show_word) {
        if (show_word) report_error(kModule, line, "Results of operation are undefined: 0x%04x", w);
        report_error(kModule, line, "Results of operation are undefined");
    }
};

// The plain handler of a form: its template run on the CLI's context.
#define QV_CLI_HANDLER(name)                                   \
    void op_##name(uint16_t w, int32_t op1, int32_t op2) {     \
        CliContext c;                                          \
        qv_exec::op_##name(c, w, op1, op2);                    \
    }
