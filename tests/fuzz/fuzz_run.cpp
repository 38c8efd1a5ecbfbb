// Fuzz target: a whole run, in-process, from arbitrary option words and an
// arbitrary ROM image (layout in run_input.h), through the real start-up
// (run_command_line) for at most kMaxSteps steps. Checked after every run:
//   - the exit status is the one the command line and the run call for:
//     status 1 and no output after a usage error, status 1 after an
//     undefined combination (and only then, or after lost output), the
//     options as given in the configuration;
//   - output that failed is never written to again and ends the run with
//     status 1;
//   - every line of standard output is well-formed, the final report
//     agrees with the machine it reports on;
//   - the machine's tables are still the sizes their masks assume and the
//     status byte and command register hold only values they can hold.
// Indices into the tables are checked as they happen by the sanitizers the
// target is built with.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/instance.h"
#include "decoder/decode_table.h"
#include "driver/driver.h"
#include "fuzz_check.h"
#include "machine/state.h"
#include "run_input.h"
#include "trace_grammar.h"

namespace {

constexpr int32_t kMaxSteps = 1024;

// Standard output as the run sees it: captured, and made to fail on demand.
struct Output {
    std::string text;
    bool failing = false;
    size_t fail_after = 0;
    int fail_errno = ENOSPC;
    bool failed = false;
    bool written_after_failure = false;
} g_out;

bool capture(void*, const char* data, size_t size) {
    if (g_out.failed) {
        g_out.written_after_failure = true;
        errno = g_out.fail_errno;
        return false;
    }
    if (g_out.failing && g_out.text.size() + size > g_out.fail_after) {
        // A short write first, as a filling disk gives, then the error.
        g_out.text.append(data, g_out.fail_after - g_out.text.size());
        g_out.failed = true;
        errno = g_out.fail_errno;
        return false;
    }
    g_out.text.append(data, size);
    return true;
}

// The run's configuration and the machine as it ended, handed over by the
// command line before it lets the machine go.
RunConfig g_config;
MachineState g_machine;
uint64_t g_sleeps = 0;

void keep_end(void*, const RunConfig& config, const qv_machine* m) {
    g_config = config;
    if (!m) fuzz_check::fail("the command line made no machine");
    g_machine = m->state;
    g_sleeps = m->sleeps;
}

// The image lives in memory; the run opens it by path like any file.
int g_image_fd = -1;
std::string g_image_path;

void write_image(const std::string& bytes) {
    if (g_image_fd < 0) {
        g_image_fd = memfd_create("quorvik-fuzz-image", 0);
        if (g_image_fd < 0) fuzz_check::fail("memfd_create: %s", std::strerror(errno));
        g_image_path = "/proc/self/fd/" + std::to_string(g_image_fd);
    }
    if (ftruncate(g_image_fd, 0) != 0 ||
        pwrite(g_image_fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        fuzz_check::fail("cannot write the image: %s", std::strerror(errno));
}

// A "-f" value from the fuzzer picks one of these, so that a run can meet
// every kind of image path without reading whatever file a fuzzed path
// names (a terminal or a FIFO would hang the fuzzer).
enum class Path { image, directory, empty, missing };
const char* path_text(Path p) {
    switch (p) {
    case Path::image: return g_image_path.c_str();
    case Path::directory: return "/";
    case Path::empty: return "";
    case Path::missing: return "/nonexistent/quorvik-fuzz.mem";
    }
    return "";
}

// The "-l" value as a C decimal conversion reads it: white space, a sign,
// digits up to the first other character; nothing numeric reads as 0.
// Saturates far outside the 32-bit range.
long long decimal_value(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        if (v < (1LL << 40)) v = v * 10 + (s[i] - '0');
    return negative ? -v : v;
}

// What the command line must do, worked out from its grammar on its own,
// and the argument list with every value that would let the run go long
// or open a real file replaced.
struct Plan {
    std::vector<std::string> args;
    bool usage = false;
    long long loops = 200;
    bool debug = false, exbi = false, core_id = false;
};

Plan plan_for(const std::vector<std::string>& words) {
    Plan p;
    p.args = {"quorvik", "-f", g_image_path};
    Path image = Path::image;
    enum { none, loops_next, file_next } pending = none;
    bool stopped = false;
    for (std::string w : words) {
        if (!stopped) {
            if (pending == loops_next) {
                p.loops = decimal_value(w);
                if (p.loops > kMaxSteps) {
                    p.loops = kMaxSteps;
                    w = std::to_string(kMaxSteps);
                }
                pending = none;
            } else if (pending == file_next) {
                image = static_cast<Path>((w.empty() ? 0 : static_cast<uint8_t>(w[0])) % 4);
                w = path_text(image);
                pending = none;
            } else if (w == "-l") {
                pending = loops_next;
            } else if (w == "-f") {
                pending = file_next;
            } else if (w == "-d") {
                p.debug = true;
            } else if (w == "-1") {
                p.core_id = true;
            } else if (w == "-exbi") {
                p.exbi = true;
            } else {
                p.usage = true;  // nothing after this is looked at
                stopped = true;
            }
        }
        p.args.push_back(w);
    }
    if (image != Path::image) p.usage = true;
    return p;
}

bool undefined_combination_at_pc() {
    const uint16_t w = g_machine.program[g_machine.pc & (kProgramWords - 1)];
    const Pattern* form = find_pattern(w);
    if (!form) return false;
    static const struct {
        const char* name;
        int low;
    } kRefused[] = {{"LD_X_predec", 26},  {"LD_X_postinc", 26}, {"LD_Y_predec", 28},  {"LD_Y_postinc", 28},
                    {"LD_Z_postinc", 30}, {"LD_Z_predec", 30},  {"ST_X_predec", 26},  {"ST_X_postinc", 26},
                    {"ST_Y_predec", 28},  {"ST_Y_postinc", 28}, {"ST_Z_predec", 30},  {"ST_Z_postinc", 30}};
    const int reg = (w >> 4) & 0x1F;
    for (const auto& r : kRefused)
        if (std::strcmp(form->name, r.name) == 0) return reg == r.low || reg == r.low + 1;
    return false;
}

void check_machine() {
    FUZZ_CHECK(g_machine.rom_size == 2048 || g_machine.rom_size == 4096 || g_machine.rom_size == 8192,
               "rom_size %d", g_machine.rom_size);
    FUZZ_CHECK(g_machine.ram_size == kRamBytes, "ram_size %d", g_machine.ram_size);
    FUZZ_CHECK(g_machine.command <= 0x3F, "command register %02x", g_machine.command);
    FUZZ_CHECK((g_machine.status & 0x3E) == 0, "status byte %02x", g_machine.status);
    const uint8_t locks = g_machine.status & (PM_LOCK | PAGE2_LOCK);
    if (g_machine.command == 0x1D) {
        FUZZ_CHECK(locks == PAGE2_LOCK, "command 1d with locks %02x", locks);
    } else if (g_machine.command == 0x2D) {
        FUZZ_CHECK(locks == PM_LOCK, "command 2d with locks %02x", locks);
    } else if (g_machine.command == 0) {
        // Never written (program memory locked alone) or written with 0.
        FUZZ_CHECK(locks == PM_LOCK || locks == (PM_LOCK | PAGE2_LOCK), "command 00 with locks %02x", locks);
    } else {
        FUZZ_CHECK(locks == (PM_LOCK | PAGE2_LOCK), "command %02x with locks %02x", g_machine.command, locks);
    }
    FUZZ_CHECK(g_sleeps == 0 || g_sleeps == 1, "SLEEPs %llu", static_cast<unsigned long long>(g_sleeps));
}

// PC and SP stay inside 0..0xFFFF because they are 16-bit fields; this keeps
// it so if their types ever change.
static_assert(std::numeric_limits<decltype(MachineState::pc)>::max() == 0xFFFF);
static_assert(std::numeric_limits<decltype(MachineState::sp)>::max() == 0xFFFF);

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_check::silence_simulator_stderr();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const run_input::Decoded in = run_input::decode(data, size);
    write_image(in.image);
    const Plan plan = plan_for(in.words);

    // Cleared, not replaced, so that its buffer is reused from run to run.
    g_out.text.clear();
    g_out.failed = g_out.written_after_failure = false;
    g_out.failing = in.failing_output;
    g_out.fail_after = in.fail_after;
    g_out.fail_errno = in.closed_pipe ? EPIPE : ENOSPC;

    std::vector<char*> argv;
    std::vector<std::string> storage = plan.args;
    for (std::string& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    CliHarness harness;
    harness.sink = capture;
    harness.finished = keep_end;
    const int status = run_command_line(static_cast<int>(storage.size()), argv.data(), harness);

    FUZZ_CHECK(status == 0 || status == 1, "exit status %d", status);
    FUZZ_CHECK(!g_out.written_after_failure, "output written to again after it failed");
    if (g_out.failed) FUZZ_CHECK(status == 1, "output lost but exit status %d", status);
    if (plan.usage) {
        FUZZ_CHECK(status == 1, "usage error with exit status %d", status);
        FUZZ_CHECK(g_out.text.empty(), "usage error with %zu bytes of output", g_out.text.size());
        return 0;
    }

    if (plan.loops >= INT32_MIN) {
        FUZZ_CHECK(g_config.loops == plan.loops, "loops %d, expected %lld", g_config.loops, plan.loops);
    } else {
        FUZZ_CHECK(g_config.loops <= 0, "loops %d for %lld", g_config.loops, plan.loops);
    }
    FUZZ_CHECK(g_config.debug_trace == plan.debug, "debug_trace %d", g_config.debug_trace);
    FUZZ_CHECK(g_config.exbi == plan.exbi, "exbi %d", g_config.exbi);
    FUZZ_CHECK(g_config.core_id == plan.core_id, "core id %d", g_config.core_id);
    FUZZ_CHECK(((g_machine.status & CORE_ID) != 0) == plan.core_id, "status byte %02x", g_machine.status);
    check_machine();
    if (status == 1 && !g_out.failed)
        FUZZ_CHECK(undefined_combination_at_pc(), "exit status 1 with no undefined combination at PC %04x",
                   g_machine.pc);

    const trace_grammar::Result r = trace_grammar::check(g_out.text, plan.debug, g_out.failed);
    FUZZ_CHECK(r.ok, "%s", r.why.c_str());
    const long long steps = g_config.loops > 0 ? g_config.loops : 0;
    FUZZ_CHECK(r.trace_lines + r.step_lines <= 2 * steps, "%d lines from %lld steps", r.trace_lines + r.step_lines,
               steps);
    if (g_out.failed) return 0;
    FUZZ_CHECK(r.slept == (g_sleeps == 1 && status == 0), "SLEEP line %d, SLEEPs %llu, status %d", r.slept,
               static_cast<unsigned long long>(g_sleeps), status);
    if (r.slept) {
        FUZZ_CHECK(r.report.inst_count >= 1 && r.report.inst_count <= steps, "inst-count %d of %lld",
                   r.report.inst_count, steps);
        FUZZ_CHECK(std::memcmp(r.report.regs, g_machine.regs, 16) == 0, "register dump differs from the registers");
        for (const auto& row : r.report.rows)
            FUZZ_CHECK(std::memcmp(row.bytes, &g_machine.ram[row.address], 16) == 0, "ram row %04x differs from RAM",
                       row.address);
    }
    return 0;
}
