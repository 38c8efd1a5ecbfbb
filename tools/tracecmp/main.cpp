// quorvik-tracecmp EXPECTED ACTUAL [--image IMAGE] [--context N] [--ignore-other]
// Finds the first event where two traces in quorvik's format part and says
// why. Exit status: 0 agree, 1 differ, 2 trouble (bad arguments, a trace or
// image that cannot be read).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "machine/state.h"
#include "tools/tracecmp/compare.h"
#include "tools/tracecmp/trace_reader.h"
#include "quorvik/version.h"

namespace {
constexpr const char kUsage[] =
    "usage: quorvik-tracecmp EXPECTED ACTUAL [--image IMAGE] [--context N] [--ignore-other]\n"
    "  EXPECTED, ACTUAL  traces in quorvik's output format; - reads standard input\n"
    "  --image IMAGE     the ROM image both ran, to show the instructions involved\n"
    "  --context N       lines shown on each side of the divergence (default 3)\n"
    "  --ignore-other    say nothing of lines that are not trace lines\n"
    "exit status: 0 the traces agree, 1 they differ, 2 trouble\n";

[[noreturn]] void trouble(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "quorvik-tracecmp: %s\n", message.c_str());
    std::exit(kTraceUnreadable);
}

[[noreturn]] void usage(const std::string& message) {
    std::fflush(stdout);
    if (!message.empty()) std::fprintf(stderr, "quorvik-tracecmp: %s\n", message.c_str());
    std::fputs(kUsage, stderr);
    std::exit(kTraceUnreadable);
}

int context_value(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < 0 || v > 100000)
        usage(std::string("--context wants a number of lines, not \"") + text + "\"");
    return static_cast<int>(v);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return std::printf("quorvik-tracecmp %s\n", QUORVIK_VERSION) < 0 || std::fflush(stdout) != 0;
    std::vector<std::string> paths;
    const char* image_path = nullptr;
    CompareOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) usage(std::string(name) + " wants a value");
            return argv[++i];
        };
        if (arg == "--image") {
            image_path = value("--image");
        } else if (arg.rfind("--image=", 0) == 0) {
            image_path = argv[i] + 8;
        } else if (arg == "--context") {
            options.context = context_value(value("--context"));
        } else if (arg.rfind("--context=", 0) == 0) {
            options.context = context_value(argv[i] + 10);
        } else if (arg == "--ignore-other") {
            options.ignore_other = true;
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg.size() > 1 && arg[0] == '-') {
            usage("unknown option " + arg);
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.size() != 2) usage("two traces are needed, EXPECTED and ACTUAL");
    if (paths[0] == "-" && paths[1] == "-") usage("only one trace can come from standard input");

    std::vector<uint16_t> image;
    if (image_path) {
        std::FILE* f = open_image(image_path);
        if (!f) trouble(std::string("cannot read image ") + image_path);
        load_image(f);
        std::fclose(f);
        image.assign(machine.program, machine.program + kProgramWords);
        options.image = &image;
    }

    TraceReader expected, actual;
    std::string error;
    if (!expected.open(paths[0], error) || !actual.open(paths[1], error))
        trouble("cannot read " + error);
    const int status = compare_traces(expected, actual, options, stdout);
    if (status == kTraceUnreadable)
        trouble("cannot read " + (expected.read_error().empty() ? actual.read_error() : expected.read_error()));
    if (std::fflush(stdout) != 0) trouble(std::string("standard output: ") + std::strerror(errno));
    return status;
}
