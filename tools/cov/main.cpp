// quorvik-cov: functional coverage of ROM images run through the library,
// a file per run, merged over as many runs as there are, reported as text,
// JSON or HTML.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "quorvik/version.h"
#include "tools/cov/coverage.h"
#include "tools/cov/runner.h"
#include "tools/gen/write_output.h"

namespace {

// Goes to standard output for --help, and to standard error with status 2 for a missing or unknown
// command. The default of 1000000 is just text here: without -l the value in RunOptions stands,
// and the two must agree.
const char kUsage[] =
    "usage: quorvik-cov run [--exbi] [--core-id] [-l STEPS] [-o FILE] IMAGE...\n"
    "       quorvik-cov merge [-o FILE] [--files-from LIST] COVERAGE...\n"
    "       quorvik-cov report [--format text|json|html] [-o FILE] [--require NEEDS]\n"
    "                          [--files-from LIST] COVERAGE...\n"
    "\n"
    "run     runs each image (at most STEPS instructions, default 1000000) and writes the\n"
    "        coverage of all of them to FILE (default standard output)\n"
    "merge   adds coverage files together into one\n"
    "        --files-from LIST: the files named in LIST too, one path a line (- for\n"
    "        standard input), for more files than a command line holds\n"
    "report  the merged coverage: the holes first, then each group and every bin hit;\n"
    "        --format json for tools, html for the form x outcome grid\n"
    "        --require default,exbi,undefined,undecodable: exit status 1 when a bin of\n"
    "        one of these kinds is a hole (what quorvik-gen with those options targets)\n"
    "Exit status: 0 done, 1 holes among the required bins, 2 trouble (a wrong command\n"
    "line, a file that cannot be read or written, an image the library refuses).\n";

constexpr int kTrouble = 2;

int trouble(const std::string& why) {
    std::fprintf(stderr, "quorvik-cov: %s\n", why.c_str());
    return kTrouble;
}

// A coverage file is some 40 KB; the limit keeps an endless input
// (/dev/zero, a FIFO fed forever) from filling memory.
constexpr size_t kMaxCoverageBytes = size_t{16} << 20;

// "" or why the file could not be read.
std::string read_text(const std::string& path, std::string& text) {
    std::ifstream file;
    std::istream* in = &std::cin;
    if (path != "-") {
        file.open(path, std::ios::binary);
        if (!file) return "cannot read";
        in = &file;
    }
    char chunk[65536];
    // A last short read sets the fail bit although it delivered bytes, so gcount is tested as
    // well. A file of 70000 bytes comes as 65536, then 4464, then a read of 0 that ends the loop.
    // The size is checked after each chunk, so text passes the limit by at most one chunk.
    while (in->read(chunk, sizeof chunk) || in->gcount() > 0) {
        text.append(chunk, static_cast<size_t>(in->gcount()));
        if (text.size() > kMaxCoverageBytes)
            return "more than " + std::to_string(kMaxCoverageBytes >> 20) + " MiB: not a coverage file";
    }
    // Reaching the end sets eof and fail but not bad, so bad alone marks a real read error.
    return in->bad() ? "cannot read" : "";
}

// Stops at the first file that fails, with those before it already added to c, so the caller must
// discard c on an error. A path given twice is counted twice, but a second "-" finds standard
// input used up and fails as an empty file.
std::string load(const std::vector<std::string>& files, qvcov::Counts& c) {
    for (const std::string& f : files) {
        std::string text;
        if (const std::string e = read_text(f, text); !e.empty()) return f + ": " + e;
        if (const std::string e = qvcov::from_file(text, c); !e.empty()) return f + ": " + e;
    }
    return "";
}

// The paths of a --files-from list, one a line. A list is names, not data,
// so it gets the same bound as a coverage file.
std::string read_list(const std::string& path, std::vector<std::string>& into) {
    std::string text;
    if (const std::string e = read_text(path, text); !e.empty()) return path + ": " + e;
    size_t start = 0, n = 0;
    // With the names a and b, both followed by a newline, start goes 0, 2, 4 and the loop ends, so
    // a final newline makes no empty entry. An empty list adds nothing; main refuses it if there
    // is no other input.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string name = text.substr(start, end - start);
        ++n;
        // Standard input is the list itself when LIST is "-"; and an empty
        // line names no file, so it is a fault of the list, not a file to skip.
        if (name.empty() || name == "-")
            return path + ": line " + std::to_string(n) + ": " + (name.empty() ? "an empty line" : "'-'") +
                   " names no coverage file";
        into.push_back(name);
        start = end + 1;
    }
    return "";
}

bool parse_needs(const std::string& list, std::vector<qvcov::Need>& needs) {
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        // For the last item comma is npos, and substr cuts the oversized length to the end of the
        // list. In "default,exbi" the first pass takes 7 characters from 0 and the second the rest
        // from 8. An empty item, as after a trailing comma, matches no name and fails the list.
        const std::string item = list.substr(start, comma - start);
        bool found = false;
        for (qvcov::Need n : {qvcov::Need::defaults, qvcov::Need::exbi, qvcov::Need::undefined,
                              qvcov::Need::undecodable, qvcov::Need::never})
            if (item == qvcov::need_name(n)) needs.push_back(n), found = true;
        if (!found) return false;
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "--version" && argc == 2) {
        std::printf("quorvik-cov %s\n", QUORVIK_VERSION);
        // A write error, such as a full disk, may not show until the buffer is flushed, so the
        // flush decides the status.
        return std::fflush(stdout) == 0 ? 0 : kTrouble;
    }
    if (command == "--help" || command == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command != "run" && command != "merge" && command != "report") {
        std::fputs(kUsage, stderr);
        return kTrouble;
    }
    qvcov::RunOptions run;
    std::string out = "-", format = "text";
    std::vector<qvcov::Need> required;
    std::vector<std::string> inputs;
    bool list_on_stdin = false;
    // Options and files may come in any order. An option that lacks its value or belongs to
    // another command fits none of the tests before the last two and ends in the "unknown or
    // incomplete" message.
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "-o" && has_value) {
            out = argv[++i];
        } else if (a == "--exbi" && command == "run") {
            run.exbi = true;
        } else if (a == "--core-id" && command == "run") {
            run.core_id = true;
        } else if (a == "-l" && command == "run" && has_value) {
            char* end = nullptr;
            // strtoull sets errno on overflow but does not clear it on success, so an old value
            // would look like an error.
            errno = 0;
            const std::string v = argv[++i];
            run.max_steps = std::strtoull(v.c_str(), &end, 10);
            // strtoull accepts a minus sign and wraps the value, so -1 would become a huge step
            // count. *end catches trailing text, as in 10x, and errno a number too large.
            if (v.empty() || v[0] == '-' || *end || errno || run.max_steps == 0)
                return trouble("-l needs a number of instructions above 0");
        } else if (a == "--format" && command == "report" && has_value) {
            format = argv[++i];
            if (format != "text" && format != "json" && format != "html")
                return trouble("--format is text, json or html");
        } else if (a == "--require" && command == "report" && has_value) {
            if (!parse_needs(argv[++i], required))
                return trouble("--require takes a list of default, exbi, undefined, undecodable, never");
        } else if (a == "--files-from" && command != "run" && has_value) {
            list_on_stdin = list_on_stdin || std::string(argv[i + 1]) == "-";
            if (const std::string e = read_list(argv[++i], inputs); !e.empty()) return trouble(e);
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return trouble("unknown or incomplete option '" + a + "' for " + command + " (quorvik-cov --help)");
        } else {
            inputs.push_back(a);
        }
    }
    // Checked after the loop, so a "-" is caught whether it stands before or after --files-from.
    if (list_on_stdin && std::find(inputs.begin(), inputs.end(), "-") != inputs.end())
        return trouble("standard input is the --files-from list; it cannot be a coverage file too");
    if (inputs.empty()) return trouble(command + " needs at least one file (quorvik-cov --help)");
    // `-o` naming an image or a coverage file being read would replace
    // the user's data with the answer.
    if (const std::string e = qvgen::check_output(out, inputs); !e.empty()) return trouble("cannot write " + e);

    qvcov::Counts counts;
    if (command == "run") {
        for (const std::string& image : inputs)
            if (const std::string e = qvcov::run_image(image, run, counts); !e.empty()) return trouble(e);
    } else if (const std::string e = load(inputs, counts); !e.empty()) {
        return trouble(e);
    }
    std::string text;
    // run and merge give the same file format, so the result of either can go into merge or
    // report.
    if (command != "report") text = qvcov::to_file(counts);
    else if (format == "json") text = qvcov::report_json(counts);
    else if (format == "html") text = qvcov::report_html(counts);
    else text = qvcov::report_text(counts);
    // Written before the holes decide the status, so a report that ends with status 1 is still
    // delivered.
    if (const std::string e = qvgen::write_output(out, text, inputs); !e.empty()) return trouble("cannot write " + e);
    // required is filled by --require alone, so run and merge end with 0 here.
    return qvcov::holes(counts, required).empty() ? 0 : 1;
}
