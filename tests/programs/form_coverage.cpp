// Which of the core's instruction forms a set of programs executes: runs
// each image to SLEEP (or a step limit) on the simulator library, with the
// trace thrown away, and counts the decode-table rows of the words run.
//
//   program_form_coverage [-l LIMIT] IMAGE...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "decoder/decode_table.h"
#include "diagnostics/run_end.h"
#include "driver/driver.h"
#include "machine/state.h"
#include "machine/trace.h"

namespace {

bool discard(const char*, size_t) { return true; }

}  // namespace

int main(int argc, char** argv) {
    long limit = 50000000;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "-l") == 0) {
        limit = std::atol(argv[2]);
        first = 3;
    }
    build_decode_table();
    set_output_sink(discard);

    std::map<std::string, long> executions;
    std::map<std::string, std::set<std::string>> programs;
    for (int i = first; i < argc; ++i) {
        reset_machine();
        std::FILE* image = open_image(argv[i]);
        if (!image) {
            std::fprintf(stderr, "cannot open %s\n", argv[i]);
            return 1;
        }
        load_image(image);
        std::fclose(image);
        const char* base = std::strrchr(argv[i], '/');
        const std::string name = base ? base + 1 : argv[i];
        long steps = 0;
        try {
            for (; steps < limit && machine.sleep_count == 0; ++steps) {
                const uint16_t w = machine.program[machine.pc & (kProgramWords - 1)];
                const Pattern* p = find_pattern(w);
                const std::string form = p ? p->name : "unknown";
                ++executions[form];
                programs[form].insert(name);
                const DecodedOp op = decode_opcode(w);
                op.handler(w, op.op1, op.op2);
                machine.trace_emitted = false;
            }
        } catch (const RunEnd&) {
        }
        std::printf("%-28s %9ld instructions%s\n", name.c_str(), steps,
                    machine.sleep_count ? "" : " (no SLEEP)");
    }
    std::printf("\n%-16s %10s  %s\n", "form", "executed", "programs");
    std::set<std::string> seen;
    for (int i = 0; i < kPatternCount; ++i) {
        const std::string form = kPatterns[i].name;
        if (!seen.insert(form).second) continue;
        std::printf("%-16s %10ld  %zu\n", form.c_str(), executions[form], programs[form].size());
    }
    std::printf("\nnever executed:");
    for (const std::string& form : seen)
        if (executions[form] == 0) std::printf(" %s", form.c_str());
    std::printf("\n");
    return 0;
}
