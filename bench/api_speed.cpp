// api_speed IMAGE...
// api_speed --once FORM STEPS IMAGE   one run of STEPS instructions in one
//                                     form (0-3, the table's order), for
//                                     counting instructions with callgrind
//
// Speed of the library's C API on whole workloads (each runs to its
// SLEEP): qv_step with a record per instruction, qv_run with a callback
// per record, qv_run_batch into an array, qv_run without records, and a
// snapshot save plus restore. Prints one Markdown table row per workload
// and form, in millions of instructions per second (best of 7 runs, the
// machine being shared), and the snapshot time in microseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "quorvik/quorvik.h"

namespace {
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Keeps the compiler from dropping the records nobody reads.
volatile uint32_t g_sink;

int on_record(void* user, const qv_record* r) {
    *static_cast<uint32_t*>(user) += r->event_count;
    return 0;
}

enum Form { kStep, kCallback, kBatch, kBare };
const char* const kFormNames[] = {"qv_step, record per step", "qv_run, callback per record",
                                  "qv_run_batch, 64 records", "qv_run, no records"};

double run_once(const char* path, Form form, uint64_t* steps, uint64_t limit = UINT64_MAX) {
    qv_machine* m = qv_create();
    if (!m || qv_load_image_file(m, path) != QV_OK) {
        std::fprintf(stderr, "api_speed: cannot load %s\n", path);
        std::exit(2);
    }
    uint32_t sum = 0;
    const auto start = Clock::now();
    switch (form) {
    case kStep: {
        qv_record r;
        for (uint64_t n = 0; n < limit; ++n) {
            if (qv_step(m, &r) != QV_OK || (r.flags & QV_REC_SLEEP)) break;
            sum += r.event_count;
        }
        break;
    }
    case kCallback: qv_run(m, limit, on_record, &sum, nullptr); break;
    case kBatch: {
        // 10 KiB of records: the batch stays in the first-level cache.
        static qv_record records[64];
        size_t filled = 0;
        while (qv_step_count(m) < limit && qv_run_batch(m, records, 64, &filled) == QV_OK)
            for (size_t i = 0; i < filled; ++i) sum += records[i].event_count;
        break;
    }
    case kBare: qv_run(m, limit, nullptr, nullptr, nullptr); break;
    }
    const double t = seconds_since(start);
    g_sink = sum;
    *steps = qv_step_count(m);
    qv_destroy(m);
    return t;
}

double snapshot_us(const char* path) {
    qv_machine* m = qv_create();
    qv_load_image_file(m, path);
    qv_run(m, 100000, nullptr, nullptr, nullptr);
    std::vector<unsigned char> buf(qv_snapshot_size());
    constexpr int kRounds = 20000;
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        for (int i = 0; i < kRounds; ++i) {
            qv_save(m, buf.data(), buf.size());
            if (qv_restore(m, buf.data(), buf.size()) != QV_OK) std::exit(3);
        }
        best = std::min(best, seconds_since(start) / kRounds * 1e6);
    }
    qv_destroy(m);
    return best;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string_view(argv[1]) == "--once") {
        uint64_t steps = 0;
        run_once(argv[4], static_cast<Form>(std::atoi(argv[2])), &steps, std::strtoull(argv[3], nullptr, 10));
        std::printf("%llu\n", static_cast<unsigned long long>(steps));
        return 0;
    }
    constexpr int kRounds = 7;
    std::printf("| workload | form | M instructions/s |\n|---|---|---|\n");
    for (int i = 1; i < argc; ++i) {
        const char* name = argv[i];
        for (const char* p = argv[i]; *p; ++p)
            if (*p == '/') name = p + 1;
        for (Form form : {kStep, kCallback, kBatch, kBare}) {
            double best = 1e9;
            uint64_t steps = 0;
            for (int round = 0; round < kRounds; ++round) best = std::min(best, run_once(argv[i], form, &steps));
            std::printf("| %s | %s | %.0f |\n", name, kFormNames[form], steps / best / 1e6);
        }
    }
    std::printf("\nsnapshot save + restore (%zu bytes): %.2f us\n", qv_snapshot_size(), snapshot_us(argv[1]));
    return 0;
}
