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
#include <vector>

#include "quorvik/quorvik.h"

namespace {
constexpr int kNotMine = 77;

void to_stderr(void*, const char* text) { std::fputs(text, stderr); }

struct Out {
    bool debug;
};

// The CLI's lines for one record; an undefined combination prints none.
int print(void* user, const qv_record* r) {
    char text[QV_FORMAT_MAX];
    const size_t len = qv_format_record(r, static_cast<Out*>(user)->debug, text, sizeof text);
    std::fwrite(text, 1, len, stdout);
    return 0;
}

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
    // QV_REPLAY_FORM picks the API form: step (qv_step), callback (qv_run)
    // or batch (qv_run_batch in chunks of 37, the machine saved, destroyed
    // and restored into a new one between chunks, so the output also
    // shows that a snapshot holds everything a run depends on).
    const char* form = std::getenv("QV_REPLAY_FORM");
    Out out{debug};
    const uint64_t limit = loops > 0 ? static_cast<uint64_t>(loops) : 0;
    qv_status st = QV_OK;
    if (!form || std::strcmp(form, "step") == 0) {
        qv_record r;
        for (uint64_t n = 0; n < limit; ++n) {
            st = qv_step(m, &r);
            print(&out, &r);
            if (st != QV_OK || (r.flags & QV_REC_SLEEP)) break;
        }
        if (st == QV_OK && qv_step_count(m) && (r.flags & QV_REC_SLEEP)) st = QV_SLEEP;
    } else if (std::strcmp(form, "callback") == 0) {
        st = qv_run(m, limit, print, &out, nullptr);
    } else if (std::strcmp(form, "batch") == 0) {
        qv_record chunk[37];
        std::vector<unsigned char> snap(qv_snapshot_size());
        for (uint64_t left = limit; left > 0 && st == QV_OK;) {
            size_t filled = 0;
            st = qv_run_batch(m, chunk, left < 37 ? left : 37, &filled);
            for (size_t i = 0; i < filled; ++i) print(&out, &chunk[i]);
            left -= filled;
            if (st != QV_OK) break;  // the message of an undefined step stays on this machine
            if (qv_save(m, snap.data(), snap.size()) != QV_OK) return 3;
            qv_destroy(m);
            m = qv_create();
            if (!m || qv_restore(m, snap.data(), snap.size()) != QV_OK) return 3;
            qv_set_warning_handler(m, to_stderr, nullptr);
        }
    } else {
        std::fprintf(stderr, "qv_replay: QV_REPLAY_FORM=%s is none of step, callback, batch\n", form);
        return 2;
    }
    int status = 0;
    if (st == QV_ERR_UNDEFINED) {
        std::fprintf(stderr, "\n%s\n\n", qv_error(m));
        status = 1;
    } else if (st == QV_SLEEP) {
        char report[QV_REPORT_MAX];
        const size_t k = qv_format_report(m, qv_step_count(m), report, sizeof report);
        std::fwrite(report, 1, k, stdout);
    }
    qv_destroy(m);
    if (std::fflush(stdout) != 0) return 1;
    return status;
}
