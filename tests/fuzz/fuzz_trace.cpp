// Fuzz target: the trace reader and comparator on two arbitrary traces.
// The first byte picks the options (a final report left out, going on
// past mismatches, a time-stamp prefix, the context), the rest splits at
// the first 0xFF byte into EXPECTED and ACTUAL, read through descriptors
// as files are. The status is 0, 1 or 2, and 0 only when both traces hold
// at least one line that is exactly a trace line: no verdict of agreement
// without an event on each side.
#include <sys/mman.h>
#include <unistd.h>

#include <re2/re2.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "tools/tracecmp/compare.h"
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

// Whether some line, CR LF or LF ended, with the prefix taken off where it
// matches, passes the layout check: the least an agreeing trace must hold.
bool has_trace_line(std::string_view text, const re2::RE2* prefix) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r' && end != std::string_view::npos) line.remove_suffix(1);
        re2::StringPiece match;
        if (prefix && prefix->Match(re2::StringPiece(line.data(), line.size()), 0, line.size(), re2::RE2::ANCHOR_START, &match, 1))
            line.remove_prefix(match.size());
        Fields f;
        if (check_line(line, f)) return true;
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const re2::RE2 stamp("@ [0-9]+ns: ");
    static std::FILE* sink = std::fopen("/dev/null", "w");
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
    ReaderOptions ro{(mode & 16) ? &stamp : nullptr, (mode & 32) != 0, o.context};
    o.prefixed = ro.prefix != nullptr;

    const std::string e_path = memory_file("expected", body, e_size);
    const std::string a_path = memory_file("actual", a_data, a_size);
    int status;
    {
        TraceReader e, a;
        std::string error;
        FUZZ_CHECK(e.open(e_path, error) && a.open(a_path, error), "cannot open a memory file: %s", error.c_str());
        e.configure(ro);
        a.configure(ro);
        std::string trouble;
        status = compare_traces(e, a, o, sink, &trouble);
        FUZZ_CHECK(status == kTracesAgree || status == kTracesDiffer || status == kTraceUnreadable, "status %d", status);
        FUZZ_CHECK(status != kTraceUnreadable || !trouble.empty(), "trouble without a reason");
    }
    close(std::stoi(e_path.substr(14)));
    close(std::stoi(a_path.substr(14)));
    if (status == kTracesAgree) {
        const std::string_view et(reinterpret_cast<const char*>(body), e_size);
        const std::string_view at(reinterpret_cast<const char*>(a_data), a_size);
        // A final report is one event too, unless it is left out.
        auto understood = [&](std::string_view t) {
            return has_trace_line(t, ro.prefix) || (!ro.no_report && t.find("*** inst-count") != std::string_view::npos);
        };
        FUZZ_CHECK(understood(et), "agreement without a trace line in EXPECTED");
        FUZZ_CHECK(understood(at), "agreement without a trace line in ACTUAL");
    }
    return 0;
}
