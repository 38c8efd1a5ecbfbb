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
#include "machine/state.h"
#include "quorvik/quorvik.h"

int main(int argc, char** argv) {
    long limit = 50000000;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "-l") == 0) {
        limit = std::atol(argv[2]);
        first = 3;
    }
    qv_machine* const m = qv_create();
    if (!m) return 1;

    std::map<std::string, long> executions;
    std::map<std::string, std::set<std::string>> programs;
    for (int i = first; i < argc; ++i) {
        if (qv_load_image_file(m, argv[i]) != QV_OK) {
            std::fprintf(stderr, "cannot open %s\n", argv[i]);
            qv_destroy(m);
            return 1;
        }
        const char* base = std::strrchr(argv[i], '/');
        const std::string name = base ? base + 1 : argv[i];
        long steps = 0;
        for (; steps < limit && qv_sleep_count(m) == 0; ++steps) {
            uint16_t w = 0;
            qv_peek_program(m, qv_get_pc(m) & (kProgramWords - 1), &w);
            const Pattern* p = find_pattern(w);
            const std::string form = p ? p->name : "unknown";
            ++executions[form];
            programs[form].insert(name);
            if (qv_step(m, nullptr) != QV_OK) break;  // an undefined combination ends the run
        }
        std::printf("%-28s %9ld instructions%s\n", name.c_str(), steps,
                    qv_sleep_count(m) ? "" : " (no SLEEP)");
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
    qv_destroy(m);
    return 0;
}
