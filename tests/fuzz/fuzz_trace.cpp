// Fuzz target: the comparator against a second, plain reader of the trace
// format (tools/tracecmp/plain_reader.cpp) on the same two traces. The
// first byte picks the options (context, going on past mismatches, a
// stop after two, a prefix and which, the final report left out), the
// rest splits at the first 0xFF byte into EXPECTED and ACTUAL, read
// through descriptors as files are. Any disagreement fails: agreement from
// one reader and not the other, another event count, trouble one reader
// does not see, or counts of missing and extra events that do not add up
// to the two traces' events.
#include <sys/mman.h>
#include <unistd.h>

#include <re2/re2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "tools/tracecmp/compare.h"
#include "tools/tracecmp/plain_reader.h"
#include "tools/tracecmp/prefix.h"
#include "tools/tracecmp/trace_reader.h"

namespace {

// A path that reads these bytes, as a file would.
std::string memory_file(const char* name, const uint8_t* data, size_t size) {
    const int fd = memfd_create(name, 0);
    FUZZ_CHECK(fd >= 0, "memfd_create failed");
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        FUZZ_CHECK(n > 0, "write to memfd failed");
        done += static_cast<size_t>(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

std::string last_line(const std::string& text) {
    if (text.empty()) return {};
    const size_t start = text.rfind('\n', text.size() - 2);
    return text.substr(start == std::string::npos ? 0 : start + 1, text.size() - (start == std::string::npos ? 0 : start + 1) - 1);
}

unsigned long long number(std::string_view text) {
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9') digits += c;
        else if (c != ',') break;
    return std::strtoull(digits.c_str(), nullptr, 10);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // A time stamp (every digit alike), a cycle count in a named group, a
    // literal, and a greedy regex that takes as much as it can.
    static const re2::RE2 kPrefixes[] = {re2::RE2("@ [0-9]+ns: "), re2::RE2("(?P<time>[0-9]+): "), re2::RE2("tb: "),
                                         re2::RE2(".*: ")};
    const uint8_t mode = data[0];
    const uint8_t* body = data + 1;
    const size_t body_size = size - 1;
    const void* split = std::memchr(body, 0xFF, body_size);
    const size_t e_size = split ? static_cast<size_t>(static_cast<const uint8_t*>(split) - body) : body_size;
    const uint8_t* a_data = split ? body + e_size + 1 : body + body_size;
    const size_t a_size = split ? body_size - e_size - 1 : 0;

    CompareOptions o;
    o.context = mode & 3;
    o.keep_going = mode & 4;
    o.max_mismatches = (mode & 8) ? 2 : 0;
    if (o.max_mismatches) o.keep_going = true;
    const re2::RE2* regex = (mode & 16) ? &kPrefixes[(mode >> 6) & 3] : nullptr;
    const bool no_report = (mode & 32) != 0;

    const std::string e_path = memory_file("expected", body, e_size);
    const std::string a_path = memory_file("actual", a_data, a_size);
    int status;
    std::string answer, trouble;
    {
        PrefixMatcher matcher(regex ? *regex : kPrefixes[0]);
        TraceReader e, a;
        std::string error;
        FUZZ_CHECK(e.open(e_path, error) && a.open(a_path, error), "cannot open a memory file: %s", error.c_str());
        e.configure({nullptr, "EXPECTED", no_report, o.context});
        a.configure({regex ? &matcher : nullptr, "ACTUAL", no_report, o.context});
        char* buffer = nullptr;
        size_t buffer_size = 0;
        std::FILE* out = open_memstream(&buffer, &buffer_size);
        FUZZ_CHECK(out != nullptr, "open_memstream failed");
        status = compare_traces(e, a, o, out, &trouble);
        std::fclose(out);
        answer.assign(buffer, buffer_size);
        std::free(buffer);
        FUZZ_CHECK(status == kTracesAgree || status == kTracesDiffer || status == kTraceUnreadable, "status %d", status);
        FUZZ_CHECK(status != kTraceUnreadable || !trouble.empty(), "trouble without a reason");
    }
    close(std::stoi(e_path.substr(14)));
    close(std::stoi(a_path.substr(14)));

    const PlainTrace pe = plain_read({reinterpret_cast<const char*>(body), e_size}, nullptr, no_report);
    const PlainTrace pa = plain_read({reinterpret_cast<const char*>(a_data), a_size}, regex, no_report);
    const PlainVerdict plain = plain_verdict(pe, pa, regex != nullptr);

    FUZZ_CHECK((status == kTracesAgree) == (plain == PlainVerdict::agree),
               "the comparator says %d, the plain reader %s (events %zu and %zu)", status,
               plain == PlainVerdict::agree ? "agree" : plain == PlainVerdict::differ ? "differ" : "trouble",
               pe.events.size(), pa.events.size());
    if (status == kTracesAgree) {
        const std::string verdict = last_line(answer);
        FUZZ_CHECK(verdict.rfind("traces agree: ", 0) == 0 && number(verdict.substr(14)) == pe.events.size(),
                   "agreement on another count: %s, the plain reader %zu", verdict.c_str(), pe.events.size());
    }
    // Trouble needs no reading to the end, but a prefix taken from no line
    // does: the comparator says so of the lines it has read.
    if (status == kTraceUnreadable && trouble.rfind("--prefix takes nothing", 0) != 0)
        FUZZ_CHECK(plain == PlainVerdict::trouble, "trouble the plain reader does not see: %s", trouble.c_str());
    // Gone through to the end, the counts add up.
    const std::string summary = last_line(answer);
    if (status == kTracesDiffer && o.keep_going && summary.find("(stopped") == std::string::npos) {
        FUZZ_CHECK(plain == PlainVerdict::differ, "a whole comparison that differs, the plain reader sees trouble");
        const size_t missing_at = summary.find(" mismatch");
        const size_t comma = summary.find(", ");
        const size_t comma2 = summary.find(", ", comma + 2);
        const size_t in = summary.rfind(" in ");
        FUZZ_CHECK(missing_at != std::string::npos && comma2 != std::string::npos && in != std::string::npos,
                   "no count line: %s", summary.c_str());
        const long long missing = static_cast<long long>(number(summary.substr(comma + 2)));
        const long long extra = static_cast<long long>(number(summary.substr(comma2 + 2)));
        const unsigned long long total = number(summary.substr(in + 4));
        FUZZ_CHECK(total == pe.events.size(), "%s, but EXPECTED has %zu events", summary.c_str(), pe.events.size());
        FUZZ_CHECK(missing - extra == static_cast<long long>(pe.events.size()) - static_cast<long long>(pa.events.size()),
                   "%s, but the traces have %zu and %zu events", summary.c_str(), pe.events.size(), pa.events.size());
    }
    return 0;
}

#ifdef QUORVIK_LIBFUZZER
// Mutations of a trace's lines as testbenches make them, beside
// libFuzzer's own of its bytes: ACTUAL made a copy of EXPECTED, lines
// dropped, doubled, swapped, prefixed, with white space, chatter, control
// bytes, escape sequences or upper case put in.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
    uint32_t r = seed * 2654435761u + 1;
    auto next = [&](uint32_t n) {
        r = r * 1103515245u + 12345u;
        return n ? (r >> 8) % n : 0;
    };
    if (size < 2 || next(3) == 0) return LLVMFuzzerMutate(data, size, max_size);
    std::string all(reinterpret_cast<const char*>(data), size);
    const uint8_t mode = static_cast<uint8_t>(all[0]);
    const size_t split = all.find('\xff', 1);
    std::string e = all.substr(1, split == std::string::npos ? std::string::npos : split - 1);
    std::string a = split == std::string::npos ? std::string() : all.substr(split + 1);
    if (a.empty() || next(5) == 0) a = e;
    std::vector<std::string> lines;
    for (size_t p = 0; p <= a.size();) {
        const size_t nl = a.find('\n', p);
        lines.push_back(a.substr(p, nl == std::string::npos ? std::string::npos : nl - p));
        if (nl == std::string::npos) break;
        p = nl + 1;
    }
    static const char* const kPieces[] = {"@ 10ns: ", "@ 999ns: ", "42: ", "tb: ", " ", "\t", "\r", "# chatter",
                                          "\x1b[31m", "\x07", "\xef\xbb\xbf", "\xc2\xa0", "x", ": "};
    const size_t n = lines.size();
    const size_t at = next(static_cast<uint32_t>(n));
    switch (next(8)) {
    case 0: lines.erase(lines.begin() + static_cast<long>(at)); break;
    case 1: lines.insert(lines.begin() + static_cast<long>(at), lines[at]); break;
    case 2:
        if (at + 1 < n) std::swap(lines[at], lines[at + 1]);
        break;
    case 3: lines.insert(lines.begin() + static_cast<long>(at), kPieces[next(14)]); break;
    case 4: {
        std::string& l = lines[at];
        l.insert(next(static_cast<uint32_t>(l.size() + 1)), kPieces[next(14)]);
        break;
    }
    case 5: {
        const char* piece = kPieces[next(4)];
        for (std::string& l : lines)
            if (!l.empty() && next(8)) l = piece + l;
        break;
    }
    case 6:
        for (char& c : lines[at])
            if (c >= 'a' && c <= 'f' && next(2)) c = static_cast<char>(c - 32);
        break;
    default: {
        std::string& l = lines[at];
        if (!l.empty()) l[next(static_cast<uint32_t>(l.size()))] = "0123456789abcdef"[next(16)];
        break;
    }
    }
    std::string out(1, static_cast<char>(next(4) == 0 ? static_cast<uint8_t>(next(256)) : mode));
    out += e;
    out += '\xff';
    for (size_t i = 0; i < lines.size(); ++i) out += lines[i] + (i + 1 < lines.size() ? "\n" : "");
    if (out.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
    std::memcpy(data, out.data(), out.size());
    return out.size();
}
#endif
