#include "driver/driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/image_file.h"
#include "core/instance.h"
#include "core/run_loop.h"
#include "diagnostics/report.h"

const char kUsage[] =
    "usage quorvik [-l loops] [-f rom_file]\n"
    "   * additinal options: [ -1 ] [ -exbi ]\n"
    "      -1   : set processor id = 1\n"
    "      -exbi: support cbi/sbi extension\n";

namespace {
constexpr int kPipeSize = 1 << 20;  // the most a user may ask for, by default

// Like the C library's decimal conversion, but a value outside the signed
// 32-bit range is clamped to the nearest bound rather than wrapped.
int32_t loops_value(const char* text) {
    errno = 0;
    const long long v = std::strtoll(text, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// A terminal gets every line as it is made, files and pipes get big blocks.
void set_flush_policy(TraceOutput& out) {
    out.reset(isatty(STDOUT_FILENO) != 0);
#ifdef F_SETPIPE_SZ
    // A pipe holds 64 KiB unless asked for more, so each block would cross
    // in four rounds of reader and writer taking turns; a reader such as
    // wc then sets the pace. Refusal (a user's pipe quota) changes nothing.
    struct stat st;
    if (fstat(STDOUT_FILENO, &st) == 0 && S_ISFIFO(st.st_mode)) fcntl(STDOUT_FILENO, F_SETPIPE_SZ, kPipeSize);
#endif
}

// The unknown-opcode warning, after whatever the trace holds, so a merged
// stream keeps the order in which things happened. Output already lost
// ends the run instead (the loop sees it).
void warn_on_stderr(void* user, const char* text) {
    if (!static_cast<TraceOutput*>(user)->drain()) return;
    print_diagnostic(text);
}

int usage(TraceOutput& out) {
    out.drain();
    print_diagnostic(kUsage);
    return 1;
}

struct Machine {
    qv_machine* m = qv_create();
    ~Machine() { qv_destroy(m); }
};

int run(const RunConfig& config, qv_machine* m, TraceOutput& out) {
    std::FILE* image = open_image(config.rom_file);
    if (!image) return usage(out);
    qv_set_core_id(m, config.core_id);
    qv_set_exbi(m, config.exbi);
    load_image(m, image);
    std::fclose(image);
    qv_set_warning_handler(m, warn_on_stderr, &out);

    if (config.loops <= 0) return 0;
    using qv_core::Sink;
    qv_core::RunTarget to;
    to.out = &out;
    uint64_t done = 0;
    const qv_status st = config.debug_trace ? qv_core::run_threaded<Sink::kTextSteps>(m, config.loops, to, &done)
                                            : qv_core::run_threaded<Sink::kText>(m, config.loops, to, &done);
    switch (st) {
    case QV_SLEEP: {
        char text[trace_text::kReportMax];
        const size_t n = trace_text::format_final_report(m->state, m->steps, text, sizeof text);
        out.text(text, n < sizeof text ? n : sizeof text - 1);
        return 0;
    }
    case QV_ERR_UNDEFINED:
        if (out.drain()) print_error(qv_error(m));
        return 1;
    case QV_OK: return 0;
    default: return 1;  // the output was lost
    }
}
}  // namespace

bool parse_command_line(int argc, char** argv, RunConfig& config) {
    enum { none, loops_value_next, file_value_next } pending = none;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (pending == loops_value_next) {
            config.loops = loops_value(arg);
            pending = none;
        } else if (pending == file_value_next) {
            config.rom_file = arg;
            pending = none;
        } else if (std::strcmp(arg, "-l") == 0) {
            pending = loops_value_next;
        } else if (std::strcmp(arg, "-f") == 0) {
            pending = file_value_next;
        } else if (std::strcmp(arg, "-d") == 0) {
            config.debug_trace = true;
        } else if (std::strcmp(arg, "-1") == 0) {
            config.core_id = true;
        } else if (std::strcmp(arg, "-exbi") == 0) {
            config.exbi = true;
        } else {
            return false;
        }
    }
    return true;
}

int run_command_line(int argc, char** argv, const CliHarness& harness) {
    // The buffer is too large for the stack; made once per run.
    const std::unique_ptr<TraceOutput> out(new (std::nothrow) TraceOutput(harness.sink, harness.sink_user));
    const Machine machine;
    if (!out || !machine.m) {
        print_diagnostic("quorvik: out of memory\n");
        return 1;
    }
    set_flush_policy(*out);
    RunConfig config;
    int status = parse_command_line(argc, argv, config) ? run(config, machine.m, *out) : usage(*out);
    if (!out->drain()) {
        status = 1;
        // A reader that went away (quorvik | head) is the normal end of a
        // pipeline, not a fault worth a message.
        if (out->failure_errno != EPIPE) report_output_failure(out->failure_errno);
    }
    if (harness.finished) harness.finished(harness.finished_user, config, machine.m);
    return status;
}

int quorvik_main(int argc, char** argv) { return run_command_line(argc, argv, CliHarness{}); }
