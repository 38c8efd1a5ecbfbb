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
#include <string>
#include <vector>

#include "core/image_file.h"
#include "core/instance.h"
#include "decoder/decode_table.h"
#include "machine/io.h"
#include "machine/state.h"
#include "program_gen.h"

namespace {


// Each value indexes both the counters in main and kEventNames. Some events are counted per step
// and others once per program, but a count left at 0 after the last seed makes the check fail
// either way.
enum Event {
    kIoRegion, kRamRegion, kAliasRegion, kWindowRegion, kWindowAbove16Bits, kIndirectPort, kPage2Line,
    kLowRamStored, kProgramUnlocked, kPage2Unlocked, kBothLocked, kProgramWritten, kSpWrapDown, kSpWrapUp,
    kPcAbove0FFF, kPcAbove1FFF, kEndSleep, kEndUndefined, kEndStepLimit, kWindow2048, kWindow4096,
    kWindow8192, kEventCount
};
// The strings must stay in the order of Event. An event added without its name would shift the
// labels or leave a null pointer for printf.
const char* const kEventNames[kEventCount] = {
    "region: I/O registers", "region: RAM", "region: RAM alias", "region: program-memory window",
    "region: window above 0xFFFF", "indirect port used", "page-2 store line", "RAM below 0x40 stored",
    "program memory unlocked", "page 2 unlocked", "both locked", "program memory written",
    "SP wrapped down through 0", "SP wrapped up through 0", "PC above 0x0FFF", "PC above 0x1FFF",
    "ends at SLEEP", "ends at an undefined combination", "ends at the step limit", "window 2048 bytes",
    "window 4096 bytes", "window 8192 bytes"};

// How a form reaches the data space, worked out here from the operands
// and not taken from the handlers, so that it measures what the programs
// ask for.
enum class Access { none, direct, push, pop, pointer, predec, displaced, io_port, io_bit };
// low has a meaning only for pointer, predec and displaced; elsewhere it stays 0.
struct FormInfo {
    Access access = Access::none;
    int low = 0;  // the pointer's low register
};

// Exact names are tested first because LDS and STS also start with LD and ST. LD_X_predec gives
// predec with low 26, LDD_Z gives displaced with low 30, and a post-increment form counts as plain
// pointer because it accesses the address before the update.
FormInfo info_of(const std::string& name) {
    if (name == "LDS" || name == "STS") return {Access::direct};
    if (name == "PUSH") return {Access::push};
    if (name == "POP") return {Access::pop};
    if (name == "IN" || name == "OUT") return {Access::io_port};
    if (name == "SBI" || name == "CBI" || name == "SBIC" || name == "SBIS") return {Access::io_bit};
    // The pointer forms, and only they, are named LD_, ST_, LDD_ or STD_
    // and the pointer register.
    const size_t bar = name.find('_');
    if (bar == std::string::npos || (name.rfind("LD", 0) != 0 && name.rfind("ST", 0) != 0)) return {};
    const char reg = name[bar + 1];
    const int low = reg == 'X' ? 26 : reg == 'Y' ? 28 : 30;
    if (name.find("predec") != std::string::npos) return {Access::predec, low};
    if (name.rfind("LDD", 0) == 0 || name.rfind("STD", 0) == 0) return {Access::displaced, low};
    return {Access::pointer, low};
}

// The mask folds the register number to four bits, so the pair 26/27 is read from regs[10] and
// regs[11], with the high byte in the second.
int pointer_value(const MachineState& machine, int low) {
    return machine.regs[(low + 1) & 0xF] * 256 + machine.regs[low & 0xF];
}

// Must be called before the step, while SP and the pointer still hold their old values. Pop and
// predec wrap at 16 bits, but displaced is left unmasked so that 0xFFFF + 31 = 0x1001E shows up as
// an address above the window. Forms without a data-space address here, the I/O ones included,
// give -1.
int access_address(const MachineState& machine, const FormInfo& f, const DecodedOp& op) {
    switch (f.access) {
    case Access::direct: return op.op2;
    case Access::push: return machine.sp;
    case Access::pop: return (machine.sp + 1) & 0xFFFF;
    case Access::pointer: return pointer_value(machine, f.low);
    case Access::predec: return (pointer_value(machine, f.low) - 1) & 0xFFFF;
    case Access::displaced: return pointer_value(machine, f.low) + op.op2;
    default: return -1;
    }
}

// Expects an address of 0 or more, since -1 would be taken for an I/O register; the caller filters
// that out.
Event region_of(int address) {
    if (address < 0x40) return kIoRegion;
    if (address < 0x800) return kRamRegion;
    if (address < 0x4000) return kAliasRegion;
    if (address <= 0xFFFF) return kWindowRegion;
    return kWindowAbove16Bits;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 300;
    qv_machine* const m = qv_create();
    if (!m) return 1;
    // A reference to the live state, so the tests after qv_step see what the step changed.
    const MachineState& machine = m->state;
    std::string output;
    // The row of every word, found once.
    static int row_of[65536];
    // The counter is an int because a uint16_t could never reach 65536 and end the loop. Words
    // that match no pattern get -1 and are left out of the form counts.
    for (int w = 0; w < 65536; ++w) {
        const Pattern* p = find_pattern(static_cast<uint16_t>(w));
        row_of[w] = p ? static_cast<int>(p - kPatterns) : -1;
    }
    std::vector<FormInfo> info;
    for (int i = 0; i < kPatternCount; ++i) info.push_back(info_of(kPatterns[i].name));
    std::vector<long> form_hits(kPatternCount, 0);
    long events[kEventCount] = {};

    for (int seed = 1; seed <= count; ++seed) {
        const GeneratedProgram p = generate_program(static_cast<uint64_t>(seed));
        // The same machine serves all seeds, so the option is cleared before each program;
        // otherwise one -exbi would carry over to later seeds.
        qv_set_exbi(m, 0);
        output.clear();
        int32_t loops = 20000;
        for (size_t k = 0; k < p.options.size(); ++k) {
            if (p.options[k] == "-exbi") qv_set_exbi(m, 1);
            if (p.options[k] == "-l" && k + 1 < p.options.size()) loops = std::atoi(p.options[k + 1].c_str());
        }
        const std::string text = image_text(p.words);
        std::FILE* image = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        load_image(m, image);
        std::fclose(image);
        events[machine.rom_size == 2048 ? kWindow2048 : machine.rom_size == 4096 ? kWindow4096 : kWindow8192]++;
        static uint16_t loaded[kProgramWords];
        // Taken after loading and before the first step, as the reference for the comparison at
        // the end of the run.
        std::memcpy(loaded, machine.program, sizeof loaded);

        Event end = kEndStepLimit;
        {
            for (int32_t n = 0; n < loops; ++n) {
                if (machine.pc > 0x0FFF) events[kPcAbove0FFF]++;
                if (machine.pc > 0x1FFF) events[kPcAbove1FFF]++;
                // The PC may exceed program memory, so it is masked for the fetch, which relies on
                // kProgramWords being a power of two. The word is copied because the step may
                // overwrite program memory.
                const uint16_t w = machine.program[machine.pc & (kProgramWords - 1)];
                const DecodedOp& op = decode_detail::table[w];
                const uint16_t sp = machine.sp;
                if (const int row = row_of[w]; row >= 0) {
                    // Counted before the step, so a matched form that qv_step then refuses still
                    // counts as reached.
                    form_hits[row]++;
                    const FormInfo& f = info[row];
                    const int address = access_address(machine, f, op);
                    if (address >= 0) events[region_of(address)]++;
                    // Port 0x1F can be reached by data address, by IN or OUT, or by a bit
                    // instruction; the last two have address -1 and are recognised by their
                    // operand.
                    if (address == 0x1F || (f.access == Access::io_port && op.op2 == 0x1F) ||
                        (f.access == Access::io_bit && op.op1 == 0x1F))
                        events[kIndirectPort]++;
                }
                qv_record record;
                if (qv_step(m, &record) != QV_OK) {
                    end = kEndUndefined;
                    break;
                }
                char text[QV_FORMAT_MAX];
                output.append(text, qv_format_record(&record, 0, text, sizeof text));
                // The margin of two covers calls and returns, which move SP by two: a call at
                // 0x0001 leaves 0xFFFF, while a single push at 0x0000 does the same.
                if (sp < 2 && machine.sp >= 0xFFFE) events[kSpWrapDown]++;
                if (sp >= 0xFFFE && machine.sp < 2) events[kSpWrapUp]++;
                const uint8_t locks = machine.status & (PM_LOCK | PAGE2_LOCK);
                // A set bit means locked, so this state has only the program-memory lock lifted.
                // These counts grow on every step the state lasts, not only when it changes.
                if (locks == PAGE2_LOCK) events[kProgramUnlocked]++;
                if (locks == PM_LOCK && machine.command == kUnlockPage2) events[kPage2Unlocked]++;
                if (locks == (PM_LOCK | PAGE2_LOCK)) events[kBothLocked]++;
                if (record.flags & QV_REC_SLEEP) {
                    end = kEndSleep;
                    break;
                }
            }
        }
        events[end]++;
        // Compares contents, so a write that stores the value already there does not count.
        if (std::memcmp(loaded, machine.program, sizeof loaded) != 0) events[kProgramWritten]++;
        if (output.find("S mem[02") != std::string::npos) events[kPage2Line]++;
        // The four prefixes stand for addresses 0x0000 to 0x003F, and the break counts a program
        // once however many of them appear.
        for (const char* low : {"S mem[000", "S mem[001", "S mem[002", "S mem[003"})
            if (output.find(low) != std::string::npos) {
                events[kLowRamStored]++;
                break;
            }
    }

    int missing = 0;
    for (int i = 0; i < kPatternCount; ++i) {
        std::printf("%8ld  form: %s\n", form_hits[i], kPatterns[i].name);
        if (form_hits[i] == 0) ++missing;
    }
    for (int e = 0; e < kEventCount; ++e) {
        std::printf("%8ld  %s\n", events[e], kEventNames[e]);
        if (events[e] == 0) ++missing;
    }
    // Guards against programs that mostly derail early, which could still fill every counter. The
    // division rounds down, so 301 programs need 150.
    if (events[kEndSleep] < count / 2) {
        std::printf("fewer than half of the programs reach their SLEEP\n");
        ++missing;
    }
    if (missing) std::printf("%d of the above never happened in %d programs\n", missing, count);
    qv_destroy(m);
    return missing ? 1 : 0;
}
