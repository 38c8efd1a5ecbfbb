// The loop `verilator --binary` would generate for a self-clocking
// SystemVerilog top level, except for how a failure ends: a mismatch
// ($fatal) exits with status 1 instead of aborting, so a test sees an
// ordinary failing status and no core file. Installed with the lockstep
// kit, where quorvik_add_lockstep compiles it for another top level with
// QV_TOP (the Verilated class) and QV_TOP_HEADER (its header).
#include <memory>

#ifndef QV_TOP
#define QV_TOP Vqv_lockstep_tb
#define QV_TOP_HEADER "Vqv_lockstep_tb.h"
#endif
#include QV_TOP_HEADER
#include "verilated.h"

int main(int argc, char** argv) {
    const auto context = std::make_unique<VerilatedContext>();
    context->commandArgs(argc, argv);
    context->fatalOnError(false);
    const auto top = std::make_unique<QV_TOP>(context.get());
    while (!context->gotFinish()) {
        top->eval();
        if (!top->eventsPending()) break;
        context->time(top->nextTimeSlot());
    }
    top->final();
    return context->gotError() ? 1 : 0;
}
