// A team's own C++ harness: it makes the quorvik model, loads it, lends it
// to the checker by name, and clocks the Verilated core itself.
//   my_harness +image=PATH [+corrupt_sreg=N]
// Exit status 0 when the run matched to SLEEP, 1 at a mismatch, 2 when the
// image cannot be loaded or the run does not end.
#include <cstdio>
#include <string>

#include "Vmy_harness_tb.h"
#include "qv_dpi.h"
#include "quorvik/quorvik.h"
#include "verilated.h"

int main(int argc, char** argv) {
    VerilatedContext context;
    context.commandArgs(argc, argv);
    context.fatalOnError(false);  // a mismatch ends the run with an error, not an abort
    const std::string arg = context.commandArgsPlusMatch("image=");
    const std::string image = arg.size() > 7 ? arg.substr(7) : "";

    qv_machine* model = qv_create();
    if (!model || qv_load_image_file(model, image.c_str()) != QV_OK) {
        std::fprintf(stderr, "my_harness: cannot load '%s'\n", image.c_str());
        return 2;
    }
    qv_dpi_register("my_harness.model", model);
    int status = 2;
    {
        Vmy_harness_tb top(&context);
        for (unsigned long cycle = 0; cycle < 10000000 && !context.gotFinish() && !top.ended; ++cycle) {
            top.rst_n = cycle >= 2;  // two cycles of reset
            // The report gives the time of a mismatch: a period of 10.
            context.time(10 * cycle + 5);
            top.clk = 1;
            top.eval();
            context.time(10 * cycle + 10);
            top.clk = 0;
            top.eval();
        }
        top.final();
        status = context.gotError() ? 1 : top.ended ? 0 : 2;
    }
    if (status == 0) std::printf("my_harness: PASS, %llu instructions\n", (unsigned long long)qv_step_count(model));
    qv_dpi_register("my_harness.model", nullptr);
    qv_destroy(model);
    return status;
}
