// Runs the generator's programs on the real loader and handlers and checks
// that, taken together, they reach what the sanitizer batch relies on them
// to reach: every instruction form executed, every data-space region
// accessed, both locks lifted and set, the stack pointer wrapping both
// ways, program memory written, PC beyond program memory, and runs ending
// at SLEEP, at an undefined combination and at the step limit.
//
// coverage_check [COUNT]   seeds 1..COUNT, the seeds the batch runs
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "decoder/decode_table.h"
#include "diagnostics/run_end.h"
#include "driver/driver.h"
#include "machine/io.h"
#include "machine/state.h"
#include "machine/trace.h"
#include "program_gen.h"

namespace {

std::string g_output;
bool capture(const char* data, size_t size) {
    g_output.append(data, size);
    return true;
}

int pointer_value(int low) { return machine.regs[(low + 1) & 0xF] * 256 + machine.regs[low & 0xF]; }

// The data address a load or store form is about to use, or -1 for any
// other form. Worked out here from the operands, not taken from the
// handlers, so that it measures what the programs ask for.
int access_address(const std::string& name, int op2) {
    if (name == "LDS" || name == "STS") return op2;
    if (name == "PUSH") return machine.sp;
    if (name == "POP") return (machine.sp + 1) & 0xFFFF;
    const bool ld = name.rfind("LD", 0) == 0, st = name.rfind("ST", 0) == 0;
    if (!ld && !st) return -1;
    const char reg = name[name.find('_') + 1];
    const int p = pointer_value(reg == 'X' ? 26 : reg == 'Y' ? 28 : 30);
    if (name.find("predec") != std::string::npos) return (p - 1) & 0xFFFF;
    if (name.rfind("LDD", 0) == 0 || name.rfind("STD", 0) == 0) return p + op2;
    return p;
}

const char* region_of(int address) {
    if (address < 0x40) return "region: I/O registers";
    if (address < 0x800) return "region: RAM";
    if (address < 0x4000) return "region: RAM alias";
    if (address <= 0xFFFF) return "region: program-memory window";
    return "region: window above 0xFFFF";
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 300;
    build_decode_table();
    set_output_sink(capture);

    std::map<std::string, int> seen;
    for (int i = 0; i < kPatternCount; ++i) seen[std::string("form: ") + kPatterns[i].name] = 0;
    for (const char* event :
         {"region: I/O registers", "region: RAM", "region: RAM alias", "region: program-memory window",
          "region: window above 0xFFFF", "indirect port used", "page-2 store line", "RAM below 0x40 stored",
          "program memory unlocked", "page 2 unlocked", "both locked", "program memory written",
          "SP wrapped down through 0", "SP wrapped up through 0", "PC above 0x0FFF", "PC above 0x1FFF",
          "ends at SLEEP", "ends at an undefined combination", "ends at the step limit", "window 2048 bytes",
          "window 4096 bytes", "window 8192 bytes"})
        seen[event] = 0;

    for (int seed = 1; seed <= count; ++seed) {
        const GeneratedProgram p = generate_program(static_cast<uint64_t>(seed));
        reset_machine();
        run_config = RunConfig{};
        out_reset();
        g_output.clear();
        int32_t loops = 20000;
        for (size_t k = 0; k < p.options.size(); ++k) {
            if (p.options[k] == "-exbi") run_config.exbi = true;
            if (p.options[k] == "-l" && k + 1 < p.options.size()) loops = std::atoi(p.options[k + 1].c_str());
        }
        const std::string text = image_text(p.words);
        std::FILE* image = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        load_image(image);
        std::fclose(image);
        seen[machine.rom_size == 2048 ? "window 2048 bytes"
             : machine.rom_size == 4096 ? "window 4096 bytes"
                                        : "window 8192 bytes"]++;
        static uint16_t loaded[kProgramWords];
        std::memcpy(loaded, machine.program, sizeof loaded);

        const char* end = "ends at the step limit";
        try {
            for (int32_t n = 0; n < loops; ++n) {
                if (machine.pc > 0x0FFF) seen["PC above 0x0FFF"]++;
                if (machine.pc > 0x1FFF) seen["PC above 0x1FFF"]++;
                const uint16_t w = machine.program[machine.pc & (kProgramWords - 1)];
                const DecodedOp op = decode_opcode(w);
                const uint16_t sp = machine.sp;
                if (const Pattern* form = find_pattern(w)) {
                    const std::string name = form->name;
                    seen["form: " + name]++;
                    const int address = access_address(name, op.op2);
                    if (address >= 0) seen[region_of(address)]++;
                    if (address == 0x1F || ((name == "IN" || name == "OUT") && op.op2 == 0x1F) ||
                        ((name == "SBI" || name == "CBI" || name == "SBIC" || name == "SBIS") && op.op1 == 0x1F))
                        seen["indirect port used"]++;
                }
                op.handler(w, op.op1, op.op2);
                if (sp < 2 && machine.sp >= 0xFFFE) seen["SP wrapped down through 0"]++;
                if (sp >= 0xFFFE && machine.sp < 2) seen["SP wrapped up through 0"]++;
                const uint8_t locks = machine.status & (PM_LOCK | PAGE2_LOCK);
                if (locks == PAGE2_LOCK) seen["program memory unlocked"]++;
                if (locks == PM_LOCK && machine.command == kUnlockPage2) seen["page 2 unlocked"]++;
                if (locks == (PM_LOCK | PAGE2_LOCK)) seen["both locked"]++;
                if (machine.sleep_count != 0) {
                    end = "ends at SLEEP";
                    break;
                }
                machine.trace_emitted = false;
            }
        } catch (const RunEnd&) {
            end = "ends at an undefined combination";
        }
        seen[end]++;
        out_finish();
        if (std::memcmp(loaded, machine.program, sizeof loaded) != 0) seen["program memory written"]++;
        if (g_output.find("S mem[02") != std::string::npos) seen["page-2 store line"]++;
        if (g_output.find("S mem[000") != std::string::npos || g_output.find("S mem[001") != std::string::npos ||
            g_output.find("S mem[002") != std::string::npos || g_output.find("S mem[003") != std::string::npos)
            seen["RAM below 0x40 stored"]++;
    }

    int missing = 0;
    for (const auto& [what, times] : seen) {
        std::printf("%8d  %s\n", times, what.c_str());
        if (times == 0) ++missing;
    }
    if (seen["ends at SLEEP"] < count / 2) {
        std::printf("fewer than half of the programs reach their SLEEP\n");
        ++missing;
    }
    if (missing) std::printf("%d of the above never happened in %d programs\n", missing, count);
    return missing ? 1 : 0;
}
