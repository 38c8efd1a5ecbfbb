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

// A machine with kCallsOut loaded; the caller frees it unless it is destroyed.
qv_machine* calls_out_machine() {
    qv_machine* m = qv_create();
    EXPECT_EQ(qv_load_words(m, kCallsOut.data(), kCallsOut.size()), QV_OK);
    return m;
}

// ------------------------------------------------------------------
// Snapshots forged by hand: the format's layout and checksum written out
// here from the format's definition, so a buffer can say anything and
// still pass the checksum.

namespace layout {
constexpr size_t kProgram = 16, kRam = kProgram + 2 * 8192, kRegs = kRam + 2048, kPc = kRegs + 16;
constexpr size_t kStatus = kPc + 5, kCommand = kPc + 6, kTraceEmitted = kPc + 13, kExbi = kPc + 14,
                 kCoreId = kPc + 15, kFresh = kPc + 16, kPreviousSreg = kPc + 17, kPreviousPc = kPc + 18,
                 kRomSize = kPc + 20, kLoadedWords = kPc + 22, kSteps = kPc + 26, kSleeps = kPc + 34,
                 kChecksum = kPc + 42, kSize = kPc + 50;
}  // namespace layout

uint64_t snapshot_checksum(const unsigned char* p, size_t n) {
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
    uint64_t lane[4] = {1, 2, 3, 4};
    size_t i = 0;
    for (; i + 32 <= n; i += 32)
        for (int k = 0; k < 4; ++k) {
            uint64_t w;
            std::memcpy(&w, p + i + 8 * k, 8);
            lane[k] = (lane[k] ^ w) * kMul;
            lane[k] ^= lane[k] >> 29;
        }
    uint64_t h = n;
    for (; i < n; ++i) h = (h ^ p[i]) * kMul;
    for (uint64_t l : lane) h = (h ^ l) * kMul ^ (h >> 31);
    return h;
}

struct Forged {
    std::vector<unsigned char> bytes;
    template <typename T>
    Forged& put(size_t at, T value) {
        std::memcpy(bytes.data() + at, &value, sizeof value);
        return *this;
    }
    // The checksum over everything before it, as a save writes it.
    Forged& seal() { return put(layout::kChecksum, snapshot_checksum(bytes.data(), layout::kChecksum)); }
};

// A snapshot of a machine that ran 3 steps of a 3-word program.
Forged saved_after_three_steps() {
    qv_machine* m = qv_create();
    qv_load_words(m, kCallsOut.data(), kCallsOut.size());
    qv_run(m, 3, nullptr, nullptr, nullptr);
    Forged f{std::vector<unsigned char>(qv_snapshot_size())};
    qv_save(m, f.bytes.data(), f.bytes.size());
    qv_destroy(m);
    return f;
}

// Restoring f into a machine that ran 7 steps: the status and the
// message; a refused restore leaves the 7 steps.
std::pair<qv_status, std::string> restore_forged(const Forged& f) {
    qv_machine* m = calls_out_machine();
    qv_run(m, 7, nullptr, nullptr, nullptr);
    const qv_status s = qv_restore(m, f.bytes.data(), f.bytes.size());
    std::pair<qv_status, std::string> out{s, qv_error(m)};
    if (s != QV_OK) {
        EXPECT_EQ(qv_step_count(m), 7u) << "a refused restore changed the machine";
    }
    qv_destroy(m);
    return out;
}

// ------------------------------------------------------------------
// The faults a new user met, each with the answer the header now gives.

struct Example {
    const char* name;
    std::function<void()> check;
};

// A hand-made linked ELF for the reduced core: one executable segment of
// one word 0xa000 at flash 0, a one-word LDS the loader warns about.
std::string tiny_elf() {
    std::string f(86, '\0');
    auto u16 = [&](size_t at, unsigned v) { f[at] = char(v & 0xFF); f[at + 1] = char(v >> 8); };
    auto u32 = [&](size_t at, unsigned v) { u16(at, v & 0xFFFF); u16(at + 2, v >> 16); };
    f.replace(0, 4, "\x7f" "ELF");
    f[4] = 1, f[5] = 1, f[6] = 1;  // 32-bit, little-endian, version 1
    u16(16, 2);                     // a linked program
    u16(18, 83);                    // AVR
    u32(20, 1);
    u32(28, 52);                    // program headers right after the header
    u32(36, 100);                   // the avrtiny architecture
    u16(40, 52), u16(42, 32), u16(44, 1);
    u32(52, 1);                     // PT_LOAD
    u32(56, 84);                    // file offset of its bytes
    u32(68, 2), u32(72, 2);         // two bytes in the file and in memory
    u32(76, 1);                     // executable
    u16(84, 0xA000);
    return f;
}

const Example kExamples[] = {
    {"destroy_from_the_run_callback", [] {
         qv_machine* m = calls_out_machine();
         uint64_t done = 0;
         EXPECT_EQ(qv_run(m, 20, [](void* u, const qv_record*) { qv_destroy(static_cast<qv_machine*>(u)); return 0; },
                          m, &done),
                   QV_STOPPED);
         EXPECT_EQ(done, 1u);
     }},
    {"destroy_from_the_io_hook_in_a_run", [] {
         qv_machine* m = calls_out_machine();
         qv_set_io_read_hook(m, [](void* u, uint8_t, uint8_t v) -> uint8_t {
             qv_destroy(static_cast<qv_machine*>(u));
             return v;
         }, m);
         uint64_t done = 0;
         EXPECT_EQ(qv_run(m, 20, nullptr, nullptr, &done), QV_STOPPED);
         EXPECT_EQ(done, 1u);
     }},
    {"io_hook_steps_inside_qv_step", [] {
         qv_machine* m = calls_out_machine();
         static qv_status inner;
         qv_set_io_read_hook(m, [](void* u, uint8_t, uint8_t v) -> uint8_t {
             inner = qv_step(static_cast<qv_machine*>(u), nullptr);
             return v;
         }, m);
         qv_record r;
         EXPECT_EQ(qv_step(m, &r), QV_OK);
         EXPECT_EQ(inner, QV_ERR_BUSY);
         EXPECT_EQ(r.pc, 0x0000);
         EXPECT_EQ(r.next_pc, 0x0001);  // the IN ran once, nothing was skipped
         EXPECT_EQ(qv_step_count(m), 1u);
         qv_destroy(m);
     }},
    {"io_hook_loads_inside_a_batch", [] {
         qv_machine* m = calls_out_machine();
         static qv_status inner;
         qv_set_io_read_hook(m, [](void* u, uint8_t, uint8_t v) -> uint8_t {
             const uint16_t other[] = {0x0000, 0x0000};
             inner = qv_load_words(static_cast<qv_machine*>(u), other, 2);
             return v;
         }, m);
         qv_record r[4];
         size_t filled = 0;
         EXPECT_EQ(qv_run_batch(m, r, 4, &filled), QV_OK);
         EXPECT_EQ(inner, QV_ERR_BUSY);
         uint16_t word = 0;
         qv_peek_program(m, 1, &word);
         EXPECT_EQ(word, 0xFFFF);  // still the program the batch began with
         EXPECT_EQ(r[1].opcode, 0xFFFF);
         EXPECT_EQ(qv_loaded_words(m), 3u);
         qv_destroy(m);
     }},
    {"warning_handler_runs_inside_a_run", [] {
         qv_machine* m = calls_out_machine();
         static qv_status inner;
         qv_set_warning_handler(m, [](void* u, const char*) { inner = qv_run(static_cast<qv_machine*>(u), 5, nullptr, nullptr, nullptr); }, m);
         uint64_t done = 0;
         EXPECT_EQ(qv_run(m, 10, nullptr, nullptr, &done), QV_OK);
         EXPECT_EQ(inner, QV_ERR_BUSY);
         EXPECT_EQ(done, 10u);
         EXPECT_EQ(qv_step_count(m), 10u);
         qv_destroy(m);
     }},
    {"warning_handler_that_always_steps", [] {
         // Each step would warn again: refused, it cannot recurse.
         qv_machine* m = calls_out_machine();
         static int refused;
         refused = 0;
         qv_set_warning_handler(m, [](void* u, const char*) {
             refused += qv_step(static_cast<qv_machine*>(u), nullptr) == QV_ERR_BUSY;
         }, m);
         EXPECT_EQ(qv_run(m, 3000, nullptr, nullptr, nullptr), QV_OK);
         EXPECT_EQ(refused, 1000);
         qv_destroy(m);
     }},
    {"reset_at_record_9_of_20", [] {
         qv_machine* m = calls_out_machine();
         static qv_status inner;
         uint64_t done = 0;
         EXPECT_EQ(qv_run(m, 20, [](void* u, const qv_record* r) {
             if (r->index == 9) inner = qv_reset(static_cast<qv_machine*>(u));
             return 0;
         }, m, &done), QV_OK);
         EXPECT_EQ(inner, QV_ERR_BUSY);
         EXPECT_EQ(qv_step_count(m), 20u);
         qv_destroy(m);
     }},
    {"setters_pokes_and_set_io_in_the_callback", [] {
         qv_machine* m = calls_out_machine();
         static std::vector<qv_status> inner;
         inner.clear();
         qv_run(m, 1, [](void* u, const qv_record*) {
             qv_machine* x = static_cast<qv_machine*>(u);
             inner = {qv_set_pc(x, 5), qv_set_reg(x, 16, 1), qv_set_sreg(x, 1), qv_set_sp(x, 1),
                      qv_poke_data(x, 0x100, 1), qv_poke_ram(x, 0x100, 1), qv_poke_program(x, 0, 0),
                      qv_set_io(x, 0x03, 1)};
             return 0;
         }, m, nullptr);
         EXPECT_EQ(inner, std::vector<qv_status>(8, QV_ERR_BUSY));
         EXPECT_EQ(qv_get_pc(m), 1);
         qv_destroy(m);
     }},
    {"image_that_fails_part_way_through_a_read", [] {
         qv_machine* m = qv_create();
         EXPECT_EQ(qv_load_image_file(m, "/proc/self/mem"), QV_ERR_IO);
         EXPECT_NE(std::strstr(qv_error(m), "cannot read"), nullptr) << qv_error(m);
         qv_destroy(m);
     }},
    {"elf_file_given_to_the_image_loader", [] {
         qv_machine* m = qv_create();
         const std::string path = write_file("prog.elf", tiny_elf());
         EXPECT_EQ(qv_load_image_file(m, path.c_str()), QV_ERR_FORMAT);
         EXPECT_NE(std::strstr(qv_error(m), "an ELF file"), nullptr) << qv_error(m);
         EXPECT_EQ(qv_loaded_words(m), 0u);
         EXPECT_EQ(qv_load_elf_file(m, path.c_str()), QV_OK);  // where it belongs
         EXPECT_EQ(qv_loaded_words(m), 1u);
         std::remove(path.c_str());
         qv_destroy(m);
     }},
    {"random_bytes_given_to_the_image_loader", [] {
         qv_machine* m = qv_create();
         std::string bytes;
         for (unsigned i = 0, x = 12345; i < 4096; ++i) bytes += char((x = x * 1103515245 + 12345) >> 16);
         const std::string path = write_file("random.bin", bytes);
         EXPECT_EQ(qv_load_image_file(m, path.c_str()), QV_ERR_FORMAT);
         EXPECT_NE(std::strstr(qv_error(m), "binary data"), nullptr) << qv_error(m);
         std::remove(path.c_str());
         qv_destroy(m);
     }},
    {"image_of_65_MiB", [] {
         qv_machine* m = qv_create();
         const std::string path = write_file("huge.mem", "0000\n");
         ASSERT_EQ(::truncate(path.c_str(), off_t{65} << 20), 0);
         EXPECT_EQ(qv_load_image_file(m, path.c_str()), QV_ERR_FORMAT);
         EXPECT_NE(std::strstr(qv_error(m), "64 MiB"), nullptr) << qv_error(m);
         std::remove(path.c_str());
         qv_destroy(m);
     }},
    {"missing_232_character_path", [] {
         qv_machine* m = qv_create();
         const std::string path = "/nonexistent/" + std::string(219, 'x');
         ASSERT_EQ(path.size(), 232u);
         EXPECT_EQ(qv_load_image_file(m, path.c_str()), QV_ERR_IO);
         EXPECT_EQ(std::string(qv_error(m)), path + ": cannot open: No such file or directory");
         qv_destroy(m);
     }},
    {"warning_longer_than_255_bytes", [] {
         // A loader warning names the file; a deep path makes it long.
         const std::string dir = temp_path(std::string(200, 'd'));
         ::mkdir(dir.c_str(), 0700);
         const std::string path = dir + "/" + std::string(100, 'e') + ".elf";
         std::FILE* f = std::fopen(path.c_str(), "wb");
         ASSERT_NE(f, nullptr);
         const std::string elf = tiny_elf();
         std::fwrite(elf.data(), 1, elf.size(), f);
         std::fclose(f);
         qv_machine* m = qv_create();
         static std::string warned;
         warned.clear();
         qv_set_warning_handler(m, [](void*, const char* text) { warned += text; }, nullptr);
         EXPECT_EQ(qv_load_elf_file(m, path.c_str()), QV_OK);
         EXPECT_EQ(warned.rfind(path + ": 1 one-word LDS/STS", 0), 0u) << warned;
         EXPECT_GT(warned.size(), 255u);
         EXPECT_EQ(warned.substr(warned.size() - 10), "assembler\n");
         std::remove(path.c_str());
         ::rmdir(dir.c_str());
         qv_destroy(m);
     }},
    {"restore_8192_loaded_words_with_a_2048_byte_window", [] {
         Forged f = saved_after_three_steps();
         const auto [status, why] = restore_forged(f.put(layout::kLoadedWords, uint32_t{8192}).seal());
         EXPECT_EQ(status, QV_ERR_SNAPSHOT);
         EXPECT_NE(why.find("window size"), std::string::npos) << why;
     }},
    {"restore_1000_sleeps_after_3_steps", [] {
         Forged f = saved_after_three_steps();
         const auto [status, why] = restore_forged(f.put(layout::kSleeps, uint64_t{1000}).seal());
         EXPECT_EQ(status, QV_ERR_SNAPSHOT);
         EXPECT_NE(why.find("more sleeps than steps"), std::string::npos) << why;
     }},
    {"status_name_of_any_int", [] {
         EXPECT_STREQ(qv_status_name(100), "unknown status");
         EXPECT_STREQ(qv_status_name(-1), "unknown status");
         EXPECT_STREQ(qv_status_name(QV_ERR_BUSY), "machine busy");
     }},
};

TEST(Contract, EachFaultOfTheIssueGetsItsAnswer) {
    for (const Example& e : kExamples) {
        SCOPED_TRACE(e.name);
        e.check();
    }
}

// Every check restore makes, each shown by a forged buffer that passes
// the checksum and fails that check alone; the unforged buffer, sealed
// again, restores (so the forging itself is right).
TEST(Contract, RestoreRefusesEveryStateNoMachineCanBeIn) {
    ASSERT_EQ(qv_snapshot_size(), layout::kSize);
    using namespace layout;
    struct Case {
        const char* name;
        std::function<void(Forged&)> forge;
        const char* says;  // nullptr: restores
    };
    const Case cases[] = {
        {"unchanged", [](Forged&) {}, nullptr},
        {"trace_emitted_2", [](Forged& f) { f.put(kTraceEmitted, uint8_t{2}); }, "neither 0 nor 1"},
        {"exbi_2", [](Forged& f) { f.put(kExbi, uint8_t{2}); }, "neither 0 nor 1"},
        {"core_id_255", [](Forged& f) { f.put(kCoreId, uint8_t{255}); }, "neither 0 nor 1"},
        {"fresh_2", [](Forged& f) { f.put(kFresh, uint8_t{2}); }, "neither 0 nor 1"},
        {"status_bit_1", [](Forged& f) { f.put(kStatus, uint8_t{0x82}); }, "status byte"},
        {"status_bit_5", [](Forged& f) { f.put(kStatus, uint8_t{0x20}); }, "status byte"},
        {"command_bit_6", [](Forged& f) { f.put(kCommand, uint8_t{0x40}); }, "command register"},
        {"loaded_8193", [](Forged& f) { f.put(kLoadedWords, uint32_t{8193}).put(kRomSize, uint16_t{8192}); },
         "more loaded words"},
        {"window_1000", [](Forged& f) { f.put(kRomSize, uint16_t{1000}); }, "window size"},
        {"window_too_large", [](Forged& f) { f.put(kRomSize, uint16_t{4096}); }, "window size"},
        {"window_too_small", [](Forged& f) { f.put(kLoadedWords, uint32_t{1025}); }, "window size"},
        {"more_sleeps_than_steps", [](Forged& f) { f.put(kSleeps, uint64_t{4}); }, "more sleeps than steps"},
        {"fresh_after_steps", [](Forged& f) { f.put(kFresh, uint8_t{1}); }, "fresh"},
        {"not_fresh_without_steps", [](Forged& f) { f.put(kSteps, uint64_t{0}); }, "fresh"},
        {"previous_pc_before_any_step", [](Forged& f) {
             f.put(kSteps, uint64_t{0}).put(kFresh, uint8_t{1}).put(kPreviousPc, uint16_t{2});
         }, "previous PC or SREG"},
        {"previous_sreg_before_any_step", [](Forged& f) {
             f.put(kSteps, uint64_t{0}).put(kFresh, uint8_t{1}).put(kPreviousPc, uint16_t{0}).put(kPreviousSreg, uint8_t{1});
         }, "previous PC or SREG"},
        // What a machine can hold anywhere passes: any PC, SP and byte.
        {"any_pc_sp_and_latch", [](Forged& f) {
             f.put(kPc, uint16_t{0xFFFF}).put(kPc + 2, uint16_t{0xFFFF}).put(kPc + 7, uint8_t{0xFF});
         }, nullptr},
    };
    for (const Case& c : cases) {
        Forged f = saved_after_three_steps();
        c.forge(f);
        const auto [status, why] = restore_forged(f.seal());
        if (!c.says) {
            EXPECT_EQ(status, QV_OK) << c.name << ": " << why;
        } else {
            EXPECT_EQ(status, QV_ERR_SNAPSHOT) << c.name;
            EXPECT_NE(why.find(c.says), std::string::npos) << c.name << ": " << why;
        }
    }
}

// Files given to the image loader, judged by what they hold.
TEST(Contract, ImageLoaderJudgesTheFileByItsContent) {
    struct Case {
        const char* name;
        std::string bytes;
        qv_status want;
        const char* says;           // in the message
        std::vector<uint16_t> words;  // loaded, when QV_OK
    };
    const Case cases[] = {
        {"one_word_a_line", "e010\n9588\n", QV_OK, "", {0xE010, 0x9588}},
        {"crlf_upper_case_short_fields", "E010\r\n1\r\n  ab \r\n", QV_OK, "", {0xE010, 0x0001, 0x00AB}},
        // Four digits at a time, as the CLI's reader takes a long field.
        {"long_field", "e0109588\n12345\n", QV_OK, "", {0xE010, 0x9588, 0x1234, 0x0005}},
        {"empty", "", QV_ERR_FORMAT, "an empty file", {}},
        {"only_white_space", " \n\n\t", QV_ERR_FORMAT, "only white space", {}},
        {"intel_hex", ":020000000E9460\n:00000001FF\n", QV_ERR_FORMAT, "an Intel HEX file", {}},
        {"assembly_source", "ldi r16, 1\nsleep\n", QV_ERR_FORMAT, "line 1 holds \"ldi\"", {}},
        {"c_source", "int main(void) { return 0; }\n", QV_ERR_FORMAT, "text, not a ROM image", {}},
        // The CLI runs e010 and stops at the comment; here the whole file counts.
        {"listing_with_comments", "e010   ; ldi r17, 0x00\n", QV_ERR_FORMAT, "line 1 holds \";\"", {}},
        {"bad_field_on_line_3", "e010\n9588\n0x12\n", QV_ERR_FORMAT, "line 3 holds \"0x12\"", {}},
        {"long_bad_field_quoted_short", "e010\n" + std::string(40, 'z') + "\n", QV_ERR_FORMAT,
         "\"zzzzzzzzzzzzzzzzzzzzzzzz...\"", {}},
        {"binary_after_words", std::string("e010\n\0\1\2", 8), QV_ERR_FORMAT, "binary data", {}},
        {"elf_header", "\x7f" "ELF\1\1\1", QV_ERR_FORMAT, "an ELF file", {}},
    };
    for (const Case& c : cases) {
        qv_machine* m = qv_create();
        const std::string path = write_file("judge.mem", c.bytes);
        EXPECT_EQ(qv_load_image_file(m, path.c_str()), c.want) << c.name << ": " << qv_error(m);
        EXPECT_NE(std::strstr(qv_error(m), c.says), nullptr) << c.name << ": " << qv_error(m);
        if (c.want == QV_OK) {
            EXPECT_EQ(qv_loaded_words(m), c.words.size()) << c.name;
            for (size_t i = 0; i < c.words.size(); ++i) {
                uint16_t w = 0;
                qv_peek_program(m, static_cast<unsigned>(i), &w);
                EXPECT_EQ(w, c.words[i]) << c.name << " word " << i;
            }
        } else {
            EXPECT_EQ(std::string(qv_error(m)).rfind(path + ": ", 0), 0u) << c.name << ": the message names the file";
            EXPECT_EQ(qv_loaded_words(m), 0u) << c.name << ": a refused load changed the machine";
        }
        std::remove(path.c_str());
        qv_destroy(m);
    }
    // 8192 words fill program memory; one more is refused, not cut.
    std::string full;
    for (int i = 0; i < 8192; ++i) full += "0000\n";
    qv_machine* m = qv_create();
    const std::string path = write_file("full.mem", full);
    EXPECT_EQ(qv_load_image_file(m, path.c_str()), QV_OK);
    EXPECT_EQ(qv_loaded_words(m), 8192u);
    write_file("full.mem", full + "0000\n");
    EXPECT_EQ(qv_load_image_file(m, path.c_str()), QV_ERR_FORMAT);
    EXPECT_NE(std::strstr(qv_error(m), "more than 8192 words"), nullptr) << qv_error(m);
    std::remove(path.c_str());
    qv_destroy(m);
}

}  // namespace
