// Runs a self-checking program on quorvik and compares the bytes it left
// at 0x0040 onward with the expected ones: those a host build of the same
// compute core printed, or those given on the command line.
//
//   program_check QUORVIK IMAGE LOOPS --expect-from HOST_PROGRAM [ARG...]
//   program_check QUORVIK IMAGE LOOPS --expect "b1 29 ..."
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/programs/final_report.h"

namespace {

// Within single quotes the shell takes all characters literally except the quote itself. That one
// closes the quotes, adds an escaped quote and opens them again, so it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a shell command, handing each line of its standard output to `line`;
// answers the exit status (-1 when it did not exit normally).
template <class LineFn>
int run(const std::string& command, LineFn line) {
    // popen passes the command to the shell, which is why the arguments have to go through quoted
    // and why a redirection can be part of the command.
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) {
        std::perror("popen");
        std::exit(2);
    }
    std::string current;
    char chunk[1 << 16];
    size_t got;
    // `current` is carried over from one chunk to the next, so a line may straddle two reads.
    while ((got = std::fread(chunk, 1, sizeof chunk, p)) > 0)
        for (size_t i = 0; i < got; ++i) {
            if (chunk[i] == '\n') {
                line(current);
                current.clear();
            } else {
                current += chunk[i];
            }
        }
    // Output that does not end in a newline still delivers its last line.
    if (!current.empty()) line(current);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Takes hex numbers up to ff with white space between them. Empty text is refused, so a check
// cannot succeed by comparing nothing. After a failure, bytes may hold the values read before the
// bad one.
bool parse_bytes(const std::string& text, std::vector<uint8_t>* bytes) {
    const char* p = text.c_str();
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\n') ++p;
        if (!*p) return !bytes->empty();
        char* end;
        const unsigned long v = std::strtoul(p, &end, 16);
        // end == p means that no digit was found; without this test the loop would stay at the
        // same character forever.
        if (end == p || v > 0xFF) return false;
        bytes->push_back(static_cast<uint8_t>(v));
        p = end;
    }
}

std::string slurp(const char* path) {
    std::string text;
    if (std::FILE* f = std::fopen(path, "r")) {
        char buf[4096];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
        std::fclose(f);
    }
    return text;
}

void print_bytes(const char* label, const uint8_t* bytes, size_t n) {
    std::printf("%s", label);
    for (size_t i = 0; i < n; ++i) std::printf("%s%02x", i % 16 ? " " : "\n  ", bytes[i]);
    std::printf("\n");
}

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: program_check QUORVIK IMAGE LOOPS --expect-from HOST_PROGRAM [ARG...]\n"
                 "       program_check QUORVIK IMAGE LOOPS --expect \"HEX BYTES\"\n");
    std::exit(2);
}

}  // namespace

// Exit status 0 means the bytes matched, 1 that the program ran but the check failed, and 2 that
// the check could not be carried out.
int main(int argc, char** argv) {
    if (argc < 6) usage();
    const std::string quorvik = argv[1], image = argv[2], loops = argv[3], mode = argv[4];

    std::vector<uint8_t> expected;
    if (mode == "--expect" && argc == 6) {
        if (!parse_bytes(argv[5], &expected)) {
            std::fprintf(stderr, "program_check: --expect wants hex bytes\n");
            return 2;
        }
    } else if (mode == "--expect-from") {
        std::string command;
        for (int i = 5; i < argc; ++i) command += quoted(argv[i]) + " ";
        std::string text;
        // The newline put back after each line serves parse_bytes as a separator, so the host
        // program may spread its bytes over several lines.
        const int rc = run(command, [&](const std::string& l) { text += l + "\n"; });
        if (rc != 0 || !parse_bytes(text, &expected)) {
            std::fprintf(stderr, "program_check: the host program %s failed (status %d)\n", argv[5], rc);
            return 2;
        }
    } else {
        usage();
    }
    // Protects the comparison below, which indexes report.ram by positions in expected.
    if (expected.size() > kDumpEnd - kDumpFirst) {
        std::fprintf(stderr, "program_check: %zu expected bytes, the dump shows 256\n", expected.size());
        return 2;
    }

    char err_path[] = "/tmp/program_check.XXXXXX";
    const int err_fd = mkstemp(err_path);
    if (err_fd < 0) {
        std::perror("mkstemp");
        return 2;
    }
    // Only the name is needed from here on: the shell opens the file itself for the 2>
    // redirection.
    close(err_fd);
    ReportReader reader;
    bool layout_ok = true;
    const std::string command = quoted(quorvik) + " -l " + quoted(loops) + " -f " + quoted(image) +
                                " 2>" + quoted(err_path);
    const int rc = run(command, [&](const std::string& l) {
        // After a refused line the remaining output is still read but no longer fed. error() thus
        // keeps the first reason, and quorvik can run to its end without its pipe being closed.
        if (layout_ok) layout_ok = reader.feed(l);
    });
    // run has waited for the command in pclose by now, so the file holds all that was written.
    const std::string err = slurp(err_path);
    std::remove(err_path);

    std::printf("program_check: %s\n", command.c_str());
    bool ok = true;
    if (rc != 0) {
        std::printf("FAIL: quorvik exited with status %d\n", rc);
        ok = false;
    }
    if (!err.empty()) {
        // A compiled program has no business with undecodable words.
        std::printf("FAIL: quorvik wrote to standard error:\n%.2000s\n", err.c_str());
        ok = false;
    }
    // finish must not run after a refused line, since it would replace that line's message with
    // its own. There is no complete RAM to compare in either case, so the check ends here.
    if (!layout_ok || !reader.finish()) {
        std::printf("FAIL: %s (within %s instructions)\n", reader.error().c_str(), loops.c_str());
        return 1;
    }
    const FinalReport& report = reader.report();
    size_t differing = 0, first = 0;
    // The increment is reached only on a mismatch and sees zero only once, so first keeps the
    // lowest differing index while differing goes on counting.
    for (size_t i = 0; i < expected.size(); ++i)
        if (report.ram[i] != expected[i] && differing++ == 0) first = i;
    if (differing) {
        // Byte 5, for example, is reported as data address 0x0045.
        std::printf("FAIL: result byte %zu (data address 0x%04zx) is %02x, expected %02x; "
                    "%zu of %zu bytes differ\n",
                    first, kDumpFirst + first, report.ram[first], expected[first], differing,
                    expected.size());
        print_bytes("expected:", expected.data(), expected.size());
        print_bytes("quorvik: ", report.ram.data(), expected.size());
        ok = false;
    }
    if (ok)
        std::printf("ok: %zu result bytes match after %lld instructions\n", expected.size(),
                    static_cast<long long>(report.inst_count));
    return ok ? 0 : 1;
}
