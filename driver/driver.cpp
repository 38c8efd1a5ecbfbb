#include "driver/driver.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "decoder/decode_table.h"
#include "decoder/handlers.h"
#include "diagnostics/run_end.h"
#include "machine/state.h"
#include "machine/trace.h"

RunConfig run_config;

namespace {
constexpr const char kUsage[] =
    "usage quorvik [-l loops] [-f rom_file]\n"
    "   * additinal options: [ -1 ] [ -exbi ]\n"
    "      -1   : set processor id = 1\n"
    "      -exbi: support cbi/sbi extension\n";

constexpr const char kWordFormat[] = "%04x";

// Like the C library's decimal conversion, but a value outside the signed
// 32-bit range is clamped to the nearest bound rather than wrapped.
int32_t loops_value(const char* text) {
    errno = 0;
    const long long v = std::strtoll(text, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Program memory as the loop runs it: for each word the block of its form
// and its operands, so a step needs one load before its jump rather than
// three (word, decode entry, block). A store that rewrites a word of program
// memory has it decoded again at once through the program watcher. Only the
// run loop reads it, and only while it runs.
struct CodeSlot {
    const void* target;
    int16_t op1, op2;
    uint16_t word;
};
CodeSlot code[kProgramWords];
const void* const* code_targets = nullptr;

// Every operand fits 16 bits: registers, bits, addresses up to 0xBF and
// offsets of -2048..2047.
void decode_slot(int index) {
    const uint16_t w = machine.program[index];
    const DecodedOp& entry = decode_detail::table[w];
    code[index] = {code_targets[decode_detail::form[w]], static_cast<int16_t>(entry.op1),
                   static_cast<int16_t>(entry.op2), w};
}

#if defined(__clang__)
#define QV_SEPARATE_TAILS
#else
// GCC would otherwise merge the blocks' identical tails into a few shared
// jumps.
#define QV_SEPARATE_TAILS , optimize("no-crossjumping", "no-tree-tail-merge")
#endif

// Threaded dispatch: every form has its own copy of the fetch and the
// indirect jump to the next form, so the branch predictor learns which form
// tends to follow which, rather than guessing every step from one shared
// call site. With link-time optimisation the handlers are inlined into
// their blocks; without it each block calls its handler directly.
//
// Kept out of line: inlined into the start-up code, the loop would share
// its registers and keep the table base and the counters on the stack.
template <bool Debug>
__attribute__((noinline, flatten, hot QV_SEPARATE_TAILS)) void run_steps(int32_t loops) {
    // Above word 8191 the fetch sees the word an address bus of 13 word
    // lines would select.
    constexpr unsigned kFetchMask = kProgramWords - 1;
    static const void* targets[kInstructionForms + 1];
    static bool targets_ready = false;
    if (!targets_ready) {
        for (int i = 0; i < kInstructionForms; ++i) {
            const Handler h = kPatterns[i].handler;
            // A row whose handler is missing from the list still runs,
            // through its function pointer.
            targets[i] = &&call_handler;
#define QV_TARGET(name) \
    if (h == op_##name) targets[i] = &&run_##name;
            QV_FORMS(QV_TARGET)
#undef QV_TARGET
        }
        targets[kInstructionForms] = &&run_unknown;
        targets_ready = true;
    }
    if (loops <= 0) return;
    // A slot is decoded when its word is first fetched or written, so a
    // short run does not decode all of program memory.
    code_targets = targets;
    for (CodeSlot& unseen : code) unseen.target = &&first_fetch;
    program_watcher = decode_slot;

    int32_t left = loops;
    uint16_t current = 0;
    // Read once a step and never on the way to the next jump, so they may
    // live in memory and leave the registers to what each step waits on.
    static uint16_t previous;
    static uint8_t previous_sreg;
    previous = 0;
    previous_sreg = 0;
    uint16_t pc = machine.pc;
    const CodeSlot* slot = &code[pc & kFetchMask];

// After every step but SLEEP. previous + 1 is formed in full width: after
// 0x0FFF (and after 0xFFFF) no address counts as sequential.
#define QV_NEXT()                                                                     \
    do {                                                                              \
        if constexpr (Debug) {                                                        \
            if (!machine.trace_emitted &&                                             \
                (machine.sreg != previous_sreg || current != previous + 1))           \
                trace_tail_line("       ", current, machine.sreg, machine.sp);        \
            previous_sreg = machine.sreg;                                             \
            previous = current;                                                       \
            machine.trace_emitted = false;                                            \
        }                                                                             \
        if (--left == 0) return;                                                      \
        pc = machine.pc;                                                              \
        current = pc;                                                                 \
        slot = &code[pc & kFetchMask];                                                \
        /* One address for both the jump and the next block's operands. */           \
        __asm__("" : "+r"(slot));                                                     \
        goto* slot->target;                                                           \
    } while (0)

    goto* slot->target;

// Only SLEEP can end the run from inside a step. PC is stored again, the
// value it already holds: the handler then takes it from the register the
// fetch used instead of loading back what the step before stored, which
// would put a store-to-load round trip on the chain from PC to PC.
#define QV_BLOCK(name)                                   \
    run_##name:                                          \
    machine.pc = pc;                                     \
    op_##name(slot->word, slot->op1, slot->op2);         \
    if constexpr (std::string_view(#name) == "SLEEP") goto asleep; \
    QV_NEXT();
    QV_FORMS(QV_BLOCK)
#undef QV_BLOCK

asleep:
    trace_tail_line("SLEEP  ", current, machine.sreg, machine.sp);
    print_final_report(loops - left + 1);
    return;

first_fetch:
    decode_slot(static_cast<int>(slot - code));
    goto* slot->target;

call_handler:
    decode_detail::table[slot->word].handler(slot->word, slot->op1, slot->op2);
    QV_NEXT();

run_unknown:
    // The warning belongs to the fetch: here, just before the word runs,
    // where lookup_opcode would give it.
    warn_unknown_opcode(slot->word);
    op_unknown(slot->word, slot->op1, slot->op2);
    QV_NEXT();
#undef QV_NEXT
}
}  // namespace

void usage_and_end() {
    out_flush();
    std::fputs(kUsage, stderr);
    std::fflush(stderr);
    end_run(1);
}

void parse_command_line(int argc, char** argv) {
    enum { none, loops_value_next, file_value_next } pending = none;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (pending == loops_value_next) {
            run_config.loops = loops_value(arg);
            pending = none;
        } else if (pending == file_value_next) {
            run_config.rom_file = arg;
            pending = none;
        } else if (std::strcmp(arg, "-l") == 0) {
            pending = loops_value_next;
        } else if (std::strcmp(arg, "-f") == 0) {
            pending = file_value_next;
        } else if (std::strcmp(arg, "-d") == 0) {
            run_config.debug_trace = true;
        } else if (std::strcmp(arg, "-1") == 0) {
            machine.status |= CORE_ID;
        } else if (std::strcmp(arg, "-exbi") == 0) {
            run_config.exbi = true;
        } else {
            usage_and_end();
        }
    }
}

std::FILE* open_image(const char* path) {
    std::FILE* image = std::fopen(path, "r");
    if (!image) return nullptr;
    struct stat st;
    if (fstat(fileno(image), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(image);
        return nullptr;
    }
    return image;
}

int rom_size_for(int count) {
    if (2 * count <= 2048) return 2048;
    if (2 * count <= 4096) return 4096;
    return 8192;
}

int read_image(std::FILE* image, MachineState& state) {
    for (uint16_t& word : state.program) word = 0xFFFF;
    int count = 0;
    unsigned value = 0;
    while (count < kProgramWords && std::fscanf(image, kWordFormat, &value) == 1)
        state.program[count++] = static_cast<uint16_t>(value & 0xFFFF);
    state.rom_size = rom_size_for(count);
    return count;
}

int load_image(std::FILE* image) { return read_image(image, machine); }

void run_loop() {
    if (run_config.debug_trace)
        run_steps<true>(run_config.loops);
    else
        run_steps<false>(run_config.loops);
}

size_t append_printf(char* buf, size_t size, size_t n, const char* format, ...) {
    const size_t room = n < size ? size - n : 0;
    va_list args;
    va_start(args, format);
    const int k = std::vsnprintf(room ? buf + n : nullptr, room, format, args);
    va_end(args);
    return k > 0 ? n + static_cast<size_t>(k) : n;
}

size_t format_final_report(const MachineState& state, unsigned long long count, char* buf, size_t size) {
    size_t n = 0;
#define put(...) n = append_printf(buf, size, n, __VA_ARGS__)
    put("*** inst-count %llu ***\n", count);
    put("*** gpr dump ***\n");
    for (int row = 0; row < 2; ++row) {
        for (int r = 16 + 8 * row; r < 24 + 8 * row; ++r) put(" r%2d:%02x", r, state.regs[r & 0xF]);
        put("\n");
    }
    put("*** ram dump ***\n");
    // Each row is compared with the 16 bytes just before it in RAM, not
    // with the last row printed, so a run of equal rows shows one " * ".
    bool collapsed = false;
    for (int a = 0x0040; a <= 0x0130; a += 16) {
        if (std::memcmp(&state.ram[a], &state.ram[a - 16], 16) == 0) {
            if (!collapsed) put(" * \n");
            collapsed = true;
            continue;
        }
        put("%04x:", a);
        for (int i = 0; i < 16; ++i) put(" %02x", state.ram[a + i]);
        put("\n");
        collapsed = false;
    }
    put("****************\n");
#undef put
    if (size) buf[n < size ? n : size - 1] = '\0';
    return n;
}

void print_final_report(int32_t count) {
    char text[kReportMax];
    const size_t n = format_final_report(machine, static_cast<unsigned long long>(count), text, sizeof text);
    out_text(text, n < sizeof text ? n : sizeof text - 1);
}

int quorvik_main(int argc, char** argv) {
    int status = 0;
    std::FILE* image = nullptr;
    try {
        reset_machine();
        run_config = RunConfig{};
        out_reset();
        // The table depends on nothing the run can change, so a process
        // that runs many times builds it once.
        ensure_decode_table();
        parse_command_line(argc, argv);
        image = open_image(run_config.rom_file);
        if (!image) usage_and_end();
        load_image(image);
        machine.trace_emitted = false;
        run_loop();
    } catch (const RunEnd& end) {
        status = end.status;
    }
    program_watcher = nullptr;
    if (image) std::fclose(image);
    if (!out_finish()) status = 1;
    return status;
}
