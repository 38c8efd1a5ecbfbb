// api_threads IMAGE...
//
// Many machines on many threads at once: each thread keeps several
// machines of different images and steps them in turns of a few
// instructions, so their states interleave in one thread and across
// threads. Every machine's formatted trace (as a hash) and its final
// snapshot must equal those of a lone run of its image, and every change
// the callback tries on its own machine must be refused as busy (each
// machine's busy state is its own, whatever the other threads do). Built
// with ThreadSanitizer by tests/ci-reliability.sh.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "quorvik/quorvik.h"

namespace {
constexpr int kThreads = 8;
constexpr int kMachinesPerThread = 3;
constexpr uint64_t kMaxSteps = 400000;

struct Outcome {
    uint64_t hash = 1469598103934665603ull;
    uint64_t steps = 0;
    std::vector<unsigned char> snapshot;
    qv_machine* m = nullptr;  // the machine the callback runs inside
    uint64_t not_refused = 0;
    bool operator==(const Outcome& o) const { return hash == o.hash && steps == o.steps && snapshot == o.snapshot; }
};

int fold(void* user, const qv_record* r) {
    Outcome& o = *static_cast<Outcome*>(user);
    char text[QV_FORMAT_MAX];
    const size_t n = qv_format_record(r, 1, text, sizeof text);
    if (qv_set_reg(o.m, 16, 0) != QV_ERR_BUSY) ++o.not_refused;
    for (size_t i = 0; i < n; ++i) o.hash = (o.hash ^ static_cast<unsigned char>(text[i])) * 1099511628211ull;
    return 0;
}

struct Job {
    qv_machine* m = nullptr;
    Outcome out;
    bool done = false;
};

qv_machine* open(const char* path) {
    qv_machine* m = qv_create();
    if (!m || qv_load_image_file(m, path) != QV_OK) {
        std::fprintf(stderr, "api_threads: cannot load %s\n", path);
        std::exit(2);
    }
    return m;
}

// Runs a job on by up to `turn` instructions; true when it has ended.
bool advance(Job& j, uint64_t turn) {
    const uint64_t left = kMaxSteps - j.out.steps;
    uint64_t done = 0;
    j.out.m = j.m;
    const qv_status st = qv_run(j.m, turn < left ? turn : left, fold, &j.out, &done);
    j.out.steps += done;
    if (st == QV_OK && j.out.steps < kMaxSteps) return false;
    j.out.snapshot.resize(qv_snapshot_size());
    qv_save(j.m, j.out.snapshot.data(), j.out.snapshot.size());
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: api_threads IMAGE...\n");
        return 2;
    }
    const int images = argc - 1;
    std::vector<Outcome> lone(images);
    for (int i = 0; i < images; ++i) {
        Job j;
        j.m = open(argv[1 + i]);
        while (!advance(j, kMaxSteps)) {
        }
        lone[i] = j.out;
        qv_destroy(j.m);
    }

    std::vector<std::vector<Job>> jobs(kThreads, std::vector<Job>(kMachinesPerThread));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < kMachinesPerThread; ++k) jobs[t][k].m = open(argv[1 + (t + k) % images]);
            for (int left = kMachinesPerThread; left > 0;)
                for (int k = 0; k < kMachinesPerThread; ++k) {
                    Job& j = jobs[t][k];
                    if (j.done) continue;
                    // Turns of different lengths per thread, so no two
                    // threads interleave their machines alike.
                    if (advance(j, 97 + 31 * t + 7 * k)) {
                        j.done = true;
                        --left;
                    }
                }
            for (Job& j : jobs[t]) qv_destroy(j.m);
        });
    for (std::thread& th : threads) th.join();

    int failed = 0;
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < kMachinesPerThread; ++k) {
            const int image = (t + k) % images;
            if (jobs[t][k].out.not_refused) {
                std::fprintf(stderr, "api_threads: thread %d machine %d: %llu changes from its callback not refused\n",
                             t, k, static_cast<unsigned long long>(jobs[t][k].out.not_refused));
                failed = 1;
            }
            if (!(jobs[t][k].out == lone[image])) {
                std::fprintf(stderr, "api_threads: thread %d machine %d (%s) differs from its lone run\n", t, k,
                             argv[1 + image]);
                failed = 1;
            }
        }
    std::printf("api_threads: %d machines on %d threads agree with their lone runs\n",
                kThreads * kMachinesPerThread, kThreads);
    return failed;
}
