// The header's contract against callers that do what it forbids or never
// thought of: code that runs inside a call and calls back into the same
// machine, files that are not ROM images, long paths, forged snapshots.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "quorvik/quorvik.h"

namespace {

// in r16, 0x03 (the I/O hook runs); .word 0xffff (the warning handler
// runs); rjmp .-6 back to the IN. Every third instruction calls out.
const std::vector<uint16_t> kCallsOut = {0xB103, 0xFFFF, 0xCFFD};

std::string temp_path(const std::string& name) { return testing::TempDir() + "qv_contract_" + name; }

std::string write_file(const std::string& name, const std::string& bytes) {
    const std::string path = temp_path(name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// ------------------------------------------------------------------
// Re-entry: every call a hook, handler or callback may make on its own
// machine, from each place the caller's code runs, inside each outer call.

enum class Site { kIoHook, kWarning, kCallback };
enum class Outer { kStep, kRun, kBatch };

struct Ctx;
using Inner = std::function<qv_status(Ctx&)>;

struct Ctx {
    qv_machine* m = nullptr;
    Inner inner;
    std::vector<unsigned char> snap;
    std::vector<qv_status> answers;
    bool says_busy = true;  // every refusal's message says why
    bool destroyed = false;
};

void fire(Ctx& c) {
    if (c.destroyed) return;
    const qv_status s = c.inner(c);
    c.answers.push_back(s);
    if (s == QV_ERR_BUSY && !std::strstr(qv_error(c.m), "busy")) c.says_busy = false;
}

uint8_t io_hook(void* user, uint8_t, uint8_t value) {
    fire(*static_cast<Ctx*>(user));
    return value;
}
void on_warning(void* user, const char*) { fire(*static_cast<Ctx*>(user)); }
int on_record(void* user, const qv_record*) {
    fire(*static_cast<Ctx*>(user));
    return 0;
}
int no_op_record(void*, const qv_record*) { return 0; }

struct InnerCase {
    const char* name;
    Inner call;
    qv_status want;  // QV_ERR_BUSY for a change, QV_OK for a read
};

const std::string kImage = QV_SOURCE_DIR "/examples/sort/sort.mem";

const InnerCase kInner[] = {
    {"step", [](Ctx& c) { return qv_step(c.m, nullptr); }, QV_ERR_BUSY},
    {"run", [](Ctx& c) { return qv_run(c.m, 5, nullptr, nullptr, nullptr); }, QV_ERR_BUSY},
    {"run_with_callback", [](Ctx& c) { return qv_run(c.m, 5, on_record, &c, nullptr); }, QV_ERR_BUSY},
    {"batch", [](Ctx& c) { qv_record r[2]; return qv_run_batch(c.m, r, 2, nullptr); }, QV_ERR_BUSY},
    {"load_words", [](Ctx& c) { return qv_load_words(c.m, kCallsOut.data(), 1); }, QV_ERR_BUSY},
    {"load_image", [](Ctx& c) { return qv_load_image_file(c.m, kImage.c_str()); }, QV_ERR_BUSY},
    {"load_elf", [](Ctx& c) { return qv_load_elf_file(c.m, kImage.c_str()); }, QV_ERR_BUSY},
    {"restore", [](Ctx& c) { return qv_restore(c.m, c.snap.data(), c.snap.size()); }, QV_ERR_BUSY},
    {"reset", [](Ctx& c) { return qv_reset(c.m); }, QV_ERR_BUSY},
    {"set_pc", [](Ctx& c) { return qv_set_pc(c.m, 2); }, QV_ERR_BUSY},
    {"set_reg", [](Ctx& c) { return qv_set_reg(c.m, 16, 0x5A); }, QV_ERR_BUSY},
    {"set_sreg", [](Ctx& c) { return qv_set_sreg(c.m, 0xFF); }, QV_ERR_BUSY},
    {"set_sp", [](Ctx& c) { return qv_set_sp(c.m, 0x1234); }, QV_ERR_BUSY},
    {"set_io", [](Ctx& c) { return qv_set_io(c.m, 0x03, 0x77); }, QV_ERR_BUSY},
    {"poke_data", [](Ctx& c) { return qv_poke_data(c.m, 0x0100, 0x77); }, QV_ERR_BUSY},
    {"poke_ram", [](Ctx& c) { return qv_poke_ram(c.m, 0x100, 0x77); }, QV_ERR_BUSY},
    {"poke_program", [](Ctx& c) { return qv_poke_program(c.m, 1, 0x0000); }, QV_ERR_BUSY},
    {"set_core_id", [](Ctx& c) { return qv_set_core_id(c.m, 1); }, QV_ERR_BUSY},
    {"set_exbi", [](Ctx& c) { return qv_set_exbi(c.m, 1); }, QV_ERR_BUSY},
    {"set_io_read_hook", [](Ctx& c) { return qv_set_io_read_hook(c.m, nullptr, nullptr); }, QV_ERR_BUSY},
    {"set_warning_handler", [](Ctx& c) { return qv_set_warning_handler(c.m, nullptr, nullptr); }, QV_ERR_BUSY},
    // Reading stays allowed, and a clone is a machine of its own.
    {"save", [](Ctx& c) { std::vector<unsigned char> b(qv_snapshot_size()); return qv_save(c.m, b.data(), b.size()); },
     QV_OK},
    {"peek", [](Ctx& c) { uint8_t v; return qv_peek_data(c.m, 0x0100, &v); }, QV_OK},
    {"clone_and_step_it", [](Ctx& c) {
         qv_machine* copy = qv_clone(c.m);
         if (!copy) return QV_ERR_MEMORY;
         // It has the same hooks, which would clone again from its step.
         qv_set_io_read_hook(copy, nullptr, nullptr);
         qv_set_warning_handler(copy, nullptr, nullptr);
         const qv_status s = qv_step(copy, nullptr);
         qv_destroy(copy);
         return s;
     }, QV_OK},
    {"destroy", [](Ctx& c) { qv_destroy(c.m); c.destroyed = true; return QV_OK; }, QV_OK},
};

struct Placement {
    Site site;
    Outer outer;
    const char* name;
};
const Placement kPlacements[] = {
    {Site::kIoHook, Outer::kStep, "io_hook_in_step"},       {Site::kIoHook, Outer::kRun, "io_hook_in_run"},
    {Site::kIoHook, Outer::kBatch, "io_hook_in_batch"},     {Site::kWarning, Outer::kStep, "warning_in_step"},
    {Site::kWarning, Outer::kRun, "warning_in_run"},        {Site::kWarning, Outer::kBatch, "warning_in_batch"},
    {Site::kCallback, Outer::kRun, "callback_in_run"},
};

constexpr uint64_t kOuterSteps = 10;

// The outer call; answers its status and the instructions it ran.
qv_status outer_call(qv_machine* m, Outer outer, qv_record_fn callback, void* user, uint64_t& ran) {
    ran = 0;
    switch (outer) {
    case Outer::kStep: {
        const qv_status s = qv_step(m, nullptr);
        ran = 1;
        return s;
    }
    case Outer::kRun: return qv_run(m, kOuterSteps, callback, user, &ran);
    case Outer::kBatch: {
        qv_record records[kOuterSteps];
        size_t filled = 0;
        const qv_status s = qv_run_batch(m, records, kOuterSteps, &filled);
        ran = filled;
        return s;
    }
    }
    return QV_ERR_ARGUMENT;
}

std::vector<unsigned char> snapshot(const qv_machine* m) {
    std::vector<unsigned char> b(qv_snapshot_size());
    qv_save(m, b.data(), b.size());
    return b;
}

// Refused calls change nothing: the machine ends as a twin that ran the
// same outer call with nobody calling back in. A destroyed machine is
// freed at the end of the outer call, which stops after the instruction
// it was destroyed in (AddressSanitizer sees any use after it).
TEST(Reentry, EveryChangeIsRefusedFromEveryPlace) {
    for (const Placement& p : kPlacements)
        for (const InnerCase& ic : kInner) {
            SCOPED_TRACE(std::string(p.name) + " / " + ic.name);
            qv_machine* m = qv_create();
            qv_machine* twin = qv_create();
            for (qv_machine* x : {m, twin}) {
                ASSERT_EQ(qv_load_words(x, kCallsOut.data(), kCallsOut.size()), QV_OK);
                // A single step reaches the warning only from the 0xffff.
                if (p.site == Site::kWarning && p.outer == Outer::kStep) {
                    ASSERT_EQ(qv_step(x, nullptr), QV_OK);
                }
            }
            Ctx c;
            c.m = m;
            c.inner = ic.call;
            c.snap = snapshot(m);
            if (p.site == Site::kIoHook) {
                ASSERT_EQ(qv_set_io_read_hook(m, io_hook, &c), QV_OK);
            }
            if (p.site == Site::kWarning) {
                ASSERT_EQ(qv_set_warning_handler(m, on_warning, &c), QV_OK);
            }
            const bool with_callback = p.site == Site::kCallback;
            uint64_t ran = 0, twin_ran = 0;
            const qv_status got = outer_call(m, p.outer, with_callback ? on_record : nullptr, &c, ran);
            ASSERT_FALSE(c.answers.empty()) << "the caller's code never ran";
            for (qv_status a : c.answers) EXPECT_EQ(a, ic.want);
            EXPECT_TRUE(c.says_busy) << "a refusal's message does not say the machine is busy";
            if (c.destroyed) {
                // The first instruction that called out is the last one run.
                EXPECT_EQ(got, p.outer == Outer::kStep ? QV_OK : QV_STOPPED);
                // The IN (instruction 0) or the 0xffff (instruction 1 of a run).
                EXPECT_EQ(ran, p.site == Site::kWarning && p.outer != Outer::kStep ? 2u : 1u);
                EXPECT_EQ(c.answers.size(), 1u);
            } else {
                const qv_status want = outer_call(twin, p.outer, with_callback ? no_op_record : nullptr,
                                                  nullptr, twin_ran);
                EXPECT_EQ(got, want);
                EXPECT_EQ(ran, twin_ran);
                EXPECT_EQ(snapshot(m), snapshot(twin)) << "a refused call changed the machine";
                // Once the outer call is over, the machine is free again.
                EXPECT_EQ(qv_set_io_read_hook(m, nullptr, nullptr), QV_OK);
                EXPECT_EQ(qv_step(m, nullptr), QV_OK);
                qv_destroy(m);
            }
            qv_destroy(twin);
        }
}

}  // namespace
