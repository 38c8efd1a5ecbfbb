// The C++ harness variant of the lockstep example: C++ owns both the
// Verilated core and the quorvik machine, and hands the machine to the
// RTL's checker by name. A team whose testbench is C++ keeps its own
// clocking, reset and run control this way, and can use the model between
// and after the checks (here: the final report once the run has ended).
//
//   qv_harness +image=PATH [+elf=PATH] [+core_id] [+exbi] [+max_insns=N] [+max_cycles=N]
//              [+stall_cycles=N] [+qv_nocheck]
//
// The checker ends the run: it raises `done` once the run has passed
// (SLEEP and nothing retired after it, or +max_insns), or fails it. The
// harness keeps its own stall limit (+stall_cycles, default 100000
// cycles without a retire) for runs without the checker.
//
// Exit status: 0 when the run matched to its end, 1 at a mismatch (a stall
// and a retire after the end included), 2 when the image could not be
// loaded or the run did not end.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Vqv_harness_tb.h"
#include "qv_dpi.h"
#include "quorvik/quorvik.h"
#include "verilated.h"

namespace {

const char* const kModelName = "qv_harness.model";

// The value of +NAME=VALUE, or "" when the argument is absent.
std::string plusarg(VerilatedContext& context, const char* name) {
    const std::string prefix = std::string(name) + "=";
    const std::string match = context.commandArgsPlusMatch(prefix.c_str());
    return match.size() > prefix.size() + 1 ? match.substr(prefix.size() + 1) : "";
}

bool has_plusarg(VerilatedContext& context, const char* name) {
    const std::string match = context.commandArgsPlusMatch(name);
    return match == std::string("+") + name;
}

unsigned long long number(const std::string& text, unsigned long long otherwise) {
    return text.empty() ? otherwise : std::strtoull(text.c_str(), nullptr, 10);
}

}  // namespace

int main(int argc, char** argv) {
    VerilatedContext context;
    context.commandArgs(argc, argv);
    context.fatalOnError(false);

    const std::string image = plusarg(context, "image");
    const unsigned long long max_insns = number(plusarg(context, "max_insns"), 0);
    const unsigned long long max_cycles = number(plusarg(context, "max_cycles"), 200000000ull);
    const unsigned long long stall_cycles = number(plusarg(context, "stall_cycles"), 100000ull);
    const bool nocheck = has_plusarg(context, "qv_nocheck");

    qv_machine* model = qv_create();
    if (!model) return 2;
    if (qv_set_core_id(model, has_plusarg(context, "core_id")) != QV_OK ||
        qv_set_exbi(model, has_plusarg(context, "exbi")) != QV_OK ||
        qv_load_image_file(model, image.c_str()) != QV_OK) {
        std::fprintf(stderr, "qv_harness: %s\n", image.empty() ? "no image (+image=PATH)" : qv_error(model));
        qv_destroy(model);
        return 2;
    }
    qv_dpi_register(kModelName, model);

    int status = 2;
    {
        Vqv_harness_tb top(&context);
        top.clk = 0;
        top.rst_n = 0;
        top.eval();
        unsigned long long cycle = 0, idle = 0, seen = 0;
        bool stalled = false;
        auto over = [&] {
            if (!nocheck) return bool(top.done);
            return top.ended || (max_insns != 0 && top.retired >= max_insns);
        };
        for (; cycle < max_cycles && !context.gotFinish() && !context.gotError() && !over() && !stalled; ++cycle) {
            // Time runs as in the SystemVerilog testbench (a period of 10
            // units, rising edges at 5 + 10 * cycle), so that a report's
            // time is the cycle it names, the same in both flows.
            top.rst_n = cycle >= 2;
            context.time(10 * cycle + 5);
            top.clk = 1;
            top.eval();
            context.time(10 * cycle + 10);
            top.clk = 0;
            top.eval();
            if (nocheck) {  // with the checker on, its own limit ends a stall
                idle = top.retired != seen || cycle < 2 ? 0 : idle + 1;
                seen = top.retired;
                stalled = stall_cycles != 0 && idle >= stall_cycles;
            }
        }
        top.final();
        if (stalled && !context.gotError()) {
            std::fprintf(stderr, "qv_harness: FAIL stalled: no instruction retired in %llu cycles (%llu retired)\n",
                         idle, (unsigned long long)top.retired);
            status = 1;
        } else if (context.gotError()) {
            status = 1;
        } else if (over()) {
            status = 0;
            std::printf("qv_harness: %llu instructions retired, %llu checked\n",
                        (unsigned long long)top.retired, (unsigned long long)top.checked);
            // The model is still the harness's: here it prints the final
            // report the CLI would, once the run has ended at SLEEP.
            if (qv_sleep_count(model) != 0) {
                char report[QV_REPORT_MAX];
                qv_format_report(model, qv_step_count(model), report, sizeof report);
                std::fputs(report, stdout);
            }
        } else {
            std::fprintf(stderr, "qv_harness: the run did not end within %llu cycles\n", cycle);
        }
    }
    qv_dpi_register(kModelName, nullptr);
    qv_destroy(model);
    return status;
}
