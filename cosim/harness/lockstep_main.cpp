// The loop `verilator --binary` would generate for qv_lockstep_tb, except
// for how a failure ends: a mismatch ($fatal) exits with status 1 instead
// of aborting, so a test sees an ordinary failing status and no core file.
#include <memory>

#include "Vqv_lockstep_tb.h"
#include "verilated.h"

int main(int argc, char** argv) {
    const auto context = std::make_unique<VerilatedContext>();
    context->commandArgs(argc, argv);
    context->fatalOnError(false);
    const auto top = std::make_unique<Vqv_lockstep_tb>(context.get());
    while (!context->gotFinish()) {
        top->eval();
        if (!top->eventsPending()) break;
        context->time(top->nextTimeSlot());
    }
    top->final();
    return context->gotError() ? 1 : 0;
}
