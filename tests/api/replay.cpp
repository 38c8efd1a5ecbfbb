// qv_replay [-l loops] [-f rom_file | -e elf_file] [-d] [-1] [-exbi]
//
// Runs a ROM image through the library's C API the way the quorvik CLI
// runs it, and prints what the CLI would print, built only from step
// records (qv_format_record), the final report (qv_format_report) and the
// library's warning and error texts. compare_cli.sh holds its output
// against the CLI's byte for byte. Command lines the CLI answers with its
// usage text are the CLI's business, not the library's: exit status 77.
// -e loads a linked ELF file through qv_load_elf_file, whose run must
// match the CLI's run of the image the converter makes of it.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quorvik/quorvik.h"

namespace {
constexpr int kNotMine = 77;

void to_stderr(void*, const char* text) { std::fputs(text, stderr); }

int32_t clamped(const char* text) {
    errno = 0;
    const long long v = std::strtoll(text, nullptr, 10);
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}
}  // namespace

int main(int argc, char** argv) {
    int32_t loops = 200;
    const char* rom = "rom_data.mem";
    const char* elf = nullptr;
    bool debug = false, core_id = false, exbi = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-l") == 0) {
            if (++i < argc) loops = clamped(argv[i]);
        } else if (std::strcmp(argv[i], "-f") == 0) {
            if (++i < argc) rom = argv[i];
        } else if (std::strcmp(argv[i], "-e") == 0) {
            if (++i < argc) elf = argv[i];
        } else if (std::strcmp(argv[i], "-d") == 0) {
            debug = true;
        } else if (std::strcmp(argv[i], "-1") == 0) {
            core_id = true;
        } else if (std::strcmp(argv[i], "-exbi") == 0) {
            exbi = true;
        } else {
            return kNotMine;
        }
    }
    qv_machine* m = qv_create();
    if (!m) return 2;
    qv_set_warning_handler(m, to_stderr, nullptr);
    qv_set_core_id(m, core_id);
    qv_set_exbi(m, exbi);
    if ((elf ? qv_load_elf_file(m, elf) : qv_load_image_file(m, rom)) != QV_OK) {
        if (elf) std::fprintf(stderr, "qv_replay: %s\n", qv_error(m));
        qv_destroy(m);
        return kNotMine;
    }
    int status = 0;
    char text[QV_FORMAT_MAX];
    qv_record r;
    for (int32_t n = 0; n < loops; ++n) {
        const qv_status st = qv_step(m, &r);
        if (st == QV_ERR_UNDEFINED) {
            std::fprintf(stderr, "\n%s\n\n", qv_error(m));
            status = 1;
            break;
        }
        const size_t len = qv_format_record(&r, debug, text, sizeof text);
        std::fwrite(text, 1, len, stdout);
        if (r.flags & QV_REC_SLEEP) {
            char report[QV_REPORT_MAX];
            const size_t k = qv_format_report(m, qv_step_count(m), report, sizeof report);
            std::fwrite(report, 1, k, stdout);
            break;
        }
    }
    qv_destroy(m);
    if (std::fflush(stdout) != 0) return 1;
    return status;
}
