// quorvik-tracecmp EXPECTED ACTUAL [options]
// Finds where two traces in quorvik's format part and says why. Exit
// status: 0 agree, 1 differ, 2 trouble (bad arguments, a trace or image
// that cannot be read, a trace without a single trace line).
#include <re2/re2.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/dis/program.h"
#include "tools/tracecmp/compare.h"
#include "tools/tracecmp/prefix.h"
#include "tools/tracecmp/trace_reader.h"
#include "quorvik/version.h"

namespace {
constexpr const char kUsage[] =
    "usage: quorvik-tracecmp EXPECTED ACTUAL [--image IMAGE|PROGRAM.elf] [--context N] [--ignore-other]\n"
    "                        [--prefix REGEX] [--no-report] [--keep-going] [--max-mismatches N]\n"
    "  EXPECTED, ACTUAL    traces in quorvik's output format; - reads standard input\n"
    "  --image FILE        the ROM image both ran, or its ELF file, to show the instructions involved\n"
    "  --context N         lines shown on each side of the divergence (default 3, at most 1000)\n"
    "  --ignore-other      say nothing of lines that are not trace lines\n"
    "  --prefix REGEX      what stands before ACTUAL's lines (RE2 syntax); a group named time is shown\n"
    "  --no-report         leave the final report out of the comparison\n"
    "  --keep-going        go on past a mismatch, resynchronised, and count them all\n"
    "  --max-mismatches N  stop after N mismatches (implies --keep-going)\n"
    "exit status: 0 the traces agree, 1 they differ, 2 trouble\n";

// Flushes standard output first, so that what was already printed keeps its place ahead of the
// message when both streams share a terminal or file. It never returns, so callers need no code
// for the failed case.
[[noreturn]] void trouble(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "quorvik-tracecmp: %s\n", message.c_str());
    std::exit(kTraceUnreadable);
}

// An empty message prints the usage text alone. The text goes to standard error here, while --help
// writes it to standard output and returns 0.
[[noreturn]] void usage(const std::string& message) {
    std::fflush(stdout);
    if (!message.empty()) std::fprintf(stderr, "quorvik-tracecmp: %s\n", message.c_str());
    std::fputs(kUsage, stderr);
    std::exit(kTraceUnreadable);
}

// Refuses anything but one whole number in range: end == text catches "" and "abc", *end catches
// "5x", and errno catches a value strtoll had to clamp. Leading white space and a sign pass, as
// strtoll accepts them.
long long number_value(const char* name, const char* text, long long low, long long high) {
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an old error would otherwise refuse a
    // good number.
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < low || v > high)
        usage(std::string(name) + " wants a number from " + std::to_string(low) + " to " + std::to_string(high) +
              ", not \"" + text + "\"");
    return v;
}
}  // namespace

int main(int argc, char** argv) {
    // Recognised only as the sole argument; next to others, --version ends in the unknown-option
    // branch below.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return std::printf("quorvik-tracecmp %s\n", QUORVIK_VERSION) < 0 || std::fflush(stdout) != 0;
    std::vector<std::string> paths;
    const char* image_path = nullptr;
    const char* prefix = nullptr;
    bool no_report = false;
    CompareOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // --name VALUE or --name=VALUE
        auto value = [&](const char* name) -> const char* {
            const size_t n = std::strlen(name);
            // For "--context=5" n is 9, so the value starts at argv[i] + 10. The result points
            // into argv and not into arg, which dies with this pass of the loop while image_path
            // and prefix outlive it.
            if (arg.size() > n && arg.compare(0, n, name) == 0 && arg[n] == '=') return argv[i] + n + 1;
            if (arg != name) return nullptr;
            if (i + 1 >= argc) usage(std::string(name) + " wants a value");
            // Moves the loop's own i, so the next argument is consumed as the value even when it
            // begins with a dash. A null result means "not this option" and lets the chain below
            // try the next name.
            return argv[++i];
        };
        if (const char* v = value("--image")) {
            image_path = v;
        } else if (const char* v = value("--context")) {
            options.context = static_cast<int>(number_value("--context", v, 0, 1000));
        } else if (const char* v = value("--prefix")) {
            prefix = v;
        } else if (const char* v = value("--max-mismatches")) {
            // The lower bound of 1 refuses zero, and the upper one fits in long long, so the cast
            // to unsigned changes no value.
            options.max_mismatches = static_cast<unsigned long long>(number_value("--max-mismatches", v, 1, 1LL << 62));
            options.keep_going = true;
        } else if (arg == "--ignore-other") {
            options.ignore_other = true;
        } else if (arg == "--no-report") {
            no_report = true;
        } else if (arg == "--keep-going") {
            options.keep_going = true;
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" has size 1, misses this branch and is kept as a path.
            usage("unknown option " + arg);
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.size() != 2) usage("two traces are needed, EXPECTED and ACTUAL");
    if (paths[0] == "-" && paths[1] == "-") usage("only one trace can come from standard input");

    // Declared ahead of the matcher and kept to the end of main, because PrefixMatcher holds a
    // reference to the regex, not a copy.
    std::unique_ptr<re2::RE2> regex;
    if (prefix) {
        re2::RE2::Options ro;
        // Keeps RE2 from logging a bad pattern itself; the error is reported once, through usage.
        ro.set_log_errors(false);
        regex = std::make_unique<re2::RE2>(prefix, ro);
        if (!regex->ok()) usage(std::string("--prefix: ") + regex->error());
    }

    // Must outlive compare_traces: options receives pointers into it, not copies.
    Program program;
    if (image_path) {
        std::string error;
        if (!load_program(image_path, program, error)) trouble("cannot read image " + error);
        options.image = &program.words;
        options.image_words = program.count;
        if (program.from_elf) options.symbols = &program.symbols;
        if (program.from_elf) options.source = &program.source;
        // Only a note on standard error; the comparison still goes ahead.
        if (!program.source.why_no_lines().empty())
            std::fprintf(stderr, "quorvik-tracecmp: %s: %s\n", image_path, program.source.why_no_lines().c_str());
    }

    TraceReader expected, actual;
    std::string error;
    if (!expected.open(paths[0], error) || !actual.open(paths[1], error)) trouble("cannot read " + error);
    // EXPECTED is read as quorvik prints it; the prefix is ACTUAL's.
    std::unique_ptr<PrefixMatcher> matcher;
    if (regex) matcher = std::make_unique<PrefixMatcher>(*regex);
    expected.configure({nullptr, "EXPECTED", no_report, options.context});
    actual.configure({matcher.get(), "ACTUAL", no_report, options.context});
    // The answer is held until the verdict is known, so that trouble
    // found late (binary data deep in a trace) leaves standard output empty.
    std::FILE* answer = std::tmpfile();
    if (!answer) trouble(std::string("cannot hold the answer: ") + std::strerror(errno));
    std::string why;
    const int status = compare_traces(expected, actual, options, answer, &why);
    if (status == kTraceUnreadable) {
        // The comparison's own reason comes first; without one, the reader that recorded a read
        // error is named, EXPECTED before ACTUAL.
        if (!why.empty()) trouble(why);
        trouble("cannot read " + (expected.read_error().empty() ? actual.read_error() : expected.read_error()));
    }
    // A stream that was just written has to be repositioned before it may be read.
    std::rewind(answer);
    char block[1 << 16];
    for (size_t n; (n = std::fread(block, 1, sizeof block, answer)) > 0;)
        if (std::fwrite(block, 1, n, stdout) != n) break;
    // fread returns 0 at the end and on an error alike, so the two are told apart here.
    if (std::ferror(answer)) trouble("cannot read back the answer");
    // Picks up the short write that broke the loop as well as failures that show only when the
    // buffer is flushed, such as a full disk. An answer that was not delivered must not exit with
    // 0 or 1.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) trouble(std::string("standard output: ") + std::strerror(errno));
    return status;
}
