// Fuzz target: random sequences of C API calls on a few machines, with
// I/O hooks, warning handlers and run callbacks that call back into the
// API -- on their own machine and on the others, destroying them too.
// Every answer is checked against the header:
//   - a call that would change a machine one of whose calls is under way
//     answers QV_ERR_BUSY and changes nothing (its snapshot is the same
//     after); reads answer as they would at any time;
//   - a destroy from inside a call is deferred: the machine stays
//     readable until the outer call ends, a run stops after the
//     instruction it was destroyed in, and the harness never touches it
//     again (AddressSanitizer sees any use after the library frees it,
//     LeakSanitizer any machine it never frees);
//   - steps, runs and batches answer only the statuses they may, count
//     what they ran and hand over no more records than asked;
//   - setters read back, out-of-range arguments answer QV_ERR_ARGUMENT,
//     loads answer by what the file is, a machine's own snapshot restores
//     and a damaged one is refused, qv_status_name answers for any int.
//
// Input: byte 0 gives the program's length n (1..16 words), then 2n bytes
// of program words, then the calls, four bytes each: operation, machine
// and two argument bytes. A hook's or handler's behaviour byte is the
// argument of the call that attached it, a run callback's is the run's
// second argument byte: it names the call the caller's code makes and
// the machine it makes it on.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "quorvik/quorvik.h"

namespace {

constexpr int kSlots = 3;
constexpr int kMaxCalls = 400;     // per input, hooks' calls included
constexpr uint64_t kMaxRun = 64;   // instructions per run
constexpr int kMaxBatch = 16;

enum Op : uint8_t {
    kCreate, kDestroy, kLoadWords, kLoadImage, kLoadElf, kStep, kRun, kBatch, kReset, kSetPc, kSetReg,
    kSetSreg, kSetSp, kSetIo, kPokeData, kPokeRam, kPokeProgram, kSetCoreId, kSetExbi, kSetHook,
    kSetHandler, kSaveRestore, kClone, kRead, kStatusName, kOps
};

// Files the loads are given, each with the answer the header promises.
struct File {
    std::string path;
    qv_status image, elf;
};
std::vector<File> g_files;

struct Machine {
    qv_machine* m = nullptr;
    int busy = 0;        // calls of the harness under way on it
    bool doomed = false; // destroyed from inside one of them
    int records_after_doom = 0;
    uint8_t hook = 0, handler = 0;  // what its hook and handler do
};

struct Harness {
    Machine slot[kSlots];
    std::vector<uint16_t> program;
    int calls = 0;
    uint32_t rng = 1;
} g;

uint32_t next_random() {
    g.rng = g.rng * 1103515245u + 12345u;
    return g.rng >> 8;
}

std::vector<unsigned char> snapshot(const qv_machine* m) {
    std::vector<unsigned char> b(qv_snapshot_size());
    FUZZ_CHECK(qv_save(m, b.data(), b.size()) == QV_OK, "qv_save failed: %s", qv_error(m));
    return b;
}

void call(uint8_t op, int s, uint8_t arg, uint8_t extra);

// The caller's code inside a call on machine s: one more call, chosen by
// behaviour, on s itself or another machine.
void react(int s, uint8_t behaviour) {
    if (g.calls >= kMaxCalls || behaviour == 0) return;
    Machine& x = g.slot[s];
    if (x.doomed) {
        ++x.records_after_doom;
        return;
    }
    const uint32_t r = next_random();
    call(static_cast<uint8_t>(behaviour % kOps), (s + behaviour / kOps) % kSlots, static_cast<uint8_t>(r),
         static_cast<uint8_t>(r >> 8));
}

uint8_t io_hook(void* user, uint8_t, uint8_t value) {
    const int s = static_cast<int>(reinterpret_cast<intptr_t>(user));
    react(s, g.slot[s].hook);
    return static_cast<uint8_t>(value ^ g.slot[s].hook);
}

void on_warning(void* user, const char* text) {
    FUZZ_CHECK(text && std::strlen(text) > 0 && text[std::strlen(text) - 1] == '\n', "warning not one whole line");
    const int s = static_cast<int>(reinterpret_cast<intptr_t>(user));
    react(s, g.slot[s].handler);
}

struct RunCtx {
    int s;
    uint8_t behaviour;
    uint64_t records = 0;
    uint64_t stop_at;
};

int on_record(void* user, const qv_record* r) {
    RunCtx& c = *static_cast<RunCtx*>(user);
    Machine& x = g.slot[c.s];
    FUZZ_CHECK(r->event_count <= QV_MAX_EVENTS, "record with %u events", r->event_count);
    if (x.doomed) ++x.records_after_doom;
    ++c.records;
    if (!x.doomed) react(c.s, c.behaviour);
    return c.records == c.stop_at;
}

bool is_change(uint8_t op) {
    return op != kRead && op != kStatusName && op != kClone && op != kCreate && op != kDestroy;
}

// Begins a call of the harness that may run hooks on machine s.
void enter(int s) { ++g.slot[s].busy; }
// Ends it; answers false when the machine was freed by the library.
bool leave(int s) {
    Machine& x = g.slot[s];
    if (--x.busy > 0 || !x.doomed) return true;
    // At most the record callback of the instruction it was destroyed in.
    FUZZ_CHECK(x.records_after_doom <= 1, "%d records after a destroy", x.records_after_doom);
    x = Machine{};
    return false;
}

void check_step_status(qv_status st) {
    FUZZ_CHECK(st == QV_OK || st == QV_ERR_UNDEFINED, "qv_step answered %d", st);
}

void call(uint8_t op, int s, uint8_t arg, uint8_t extra) {
    if (++g.calls > kMaxCalls) return;
    Machine& x = g.slot[s];
    qv_machine* m = x.m;
    if (op == kStatusName) {
        const int any = static_cast<int>(next_random()) - (1 << 22);
        FUZZ_CHECK(qv_status_name(any) && *qv_status_name(any), "qv_status_name(%d) gave nothing", any);
        return;
    }
    if (op == kCreate) {
        if (!m) {
            x = Machine{};
            x.m = qv_create();
            FUZZ_CHECK(x.m, "qv_create failed");
        }
        return;
    }
    if (!m || x.doomed) return;  // no machine, or one the harness may only read and has let go
    if (op == kDestroy) {
        if (x.busy) {
            qv_destroy(m);
            x.doomed = true;
        } else {
            qv_destroy(m);
            x = Machine{};
        }
        return;
    }
    const bool busy = x.busy > 0;
    std::vector<unsigned char> before;
    if (busy && is_change(op)) before = snapshot(m);
    qv_status st = QV_OK;
    bool checked = false;  // the case checked its own answer
    switch (op) {
    case kLoadWords: {
        const size_t n = arg % (g.program.size() + 1);
        st = qv_load_words(m, g.program.data(), n);
        if (!busy) {
            FUZZ_CHECK(st == QV_OK && qv_loaded_words(m) == n && qv_step_count(m) == 0, "load_words");
            checked = true;
        }
        break;
    }
    case kLoadImage:
    case kLoadElf: {
        const File& f = g_files[arg % g_files.size()];
        if (op == kLoadElf) enter(s);
        st = op == kLoadImage ? qv_load_image_file(m, f.path.c_str()) : qv_load_elf_file(m, f.path.c_str());
        if (op == kLoadElf && !leave(s)) return;
        if (!busy) {
            const qv_status want = op == kLoadImage ? f.image : f.elf;
            FUZZ_CHECK(st == want, "load of %s answered %d, not %d: %s", f.path.c_str(), st, want, qv_error(m));
            checked = true;
        }
        break;
    }
    case kStep: {
        qv_record r;
        const uint64_t count = qv_step_count(m);
        enter(s);
        st = qv_step(m, (arg & 1) ? &r : nullptr);
        if (!leave(s)) return;
        if (!busy) {
            check_step_status(st);
            FUZZ_CHECK(qv_step_count(m) == count + (st == QV_OK), "step count after a step");
            if ((arg & 1) && st == QV_OK) FUZZ_CHECK(r.index == count, "record index %llu", (unsigned long long)r.index);
            checked = true;
        }
        break;
    }
    case kRun: {
        const uint64_t max = arg % kMaxRun, count = qv_step_count(m);
        RunCtx c{s, extra, 0, (extra & 0x80) ? 0u : 1u + extra % 8u};
        uint64_t done = ~0ull;
        enter(s);
        st = qv_run(m, max, (arg & 0x40) ? on_record : nullptr, &c, &done);
        const bool gone = x.doomed;
        if (!leave(s)) {
            FUZZ_CHECK(st == QV_STOPPED || st == QV_SLEEP || st == QV_ERR_UNDEFINED || st == QV_OK,
                       "run of a destroyed machine answered %d", st);
            FUZZ_CHECK(done <= max, "run ran %llu of %llu", (unsigned long long)done, (unsigned long long)max);
            return;
        }
        if (!busy && !gone) {
            FUZZ_CHECK(st == QV_OK || st == QV_SLEEP || st == QV_STOPPED || st == QV_ERR_UNDEFINED,
                       "qv_run answered %d", st);
            FUZZ_CHECK(done <= max && (st != QV_OK || done == max), "qv_run ran %llu of %llu with %d",
                       (unsigned long long)done, (unsigned long long)max, st);
            FUZZ_CHECK(qv_step_count(m) == count + done, "step count after a run");
            FUZZ_CHECK(st != QV_STOPPED || (c.stop_at && c.records == c.stop_at), "stopped, never asked to");
            if (arg & 0x40) FUZZ_CHECK(c.records == done + (st == QV_ERR_UNDEFINED), "records handed over");
            checked = true;
        }
        break;
    }
    case kBatch: {
        const size_t cap = arg % (kMaxBatch + 1);
        qv_record records[kMaxBatch];
        size_t filled = ~size_t{0};
        enter(s);
        st = qv_run_batch(m, records, cap, &filled);
        if (!leave(s)) return;
        if (!busy) {
            FUZZ_CHECK(st == QV_OK || st == QV_SLEEP || st == QV_ERR_UNDEFINED, "qv_run_batch answered %d", st);
            FUZZ_CHECK(filled <= cap && (st != QV_OK || filled == cap), "batch filled %zu of %zu", filled, cap);
            checked = true;
        }
        break;
    }
    case kReset: st = qv_reset(m); break;
    case kSetPc:
        st = qv_set_pc(m, static_cast<uint16_t>(arg << 8 | extra));
        if (st == QV_OK) FUZZ_CHECK(qv_get_pc(m) == (arg << 8 | extra), "pc does not read back");
        break;
    case kSetReg:
        st = qv_set_reg(m, arg, extra);
        if (st == QV_OK) FUZZ_CHECK(qv_get_reg(m, arg) == extra, "register does not read back");
        break;
    case kSetSreg:
        st = qv_set_sreg(m, arg);
        if (st == QV_OK) FUZZ_CHECK(qv_get_sreg(m) == arg, "SREG does not read back");
        break;
    case kSetSp: st = qv_set_sp(m, static_cast<uint16_t>(arg << 8 | extra)); break;
    case kSetIo: {
        const unsigned a = arg % 0x48;
        st = qv_set_io(m, a, extra);
        if (!busy) {
            const bool held = a == 0x03 || a == 0x07 || a == 0x08 || (a >= 0x1E && a <= 0x20) || a == 0x32 ||
                              a == 0x33 || a == 0x3D || a == 0x3E || a == 0x3F;
            FUZZ_CHECK(st == (held ? QV_OK : QV_ERR_ARGUMENT), "qv_set_io(0x%02x) answered %d", a, st);
            checked = true;
        }
        break;
    }
    case kPokeData: {
        const uint32_t a = (uint32_t{arg} << 10 | uint32_t{extra} << 2) % 0x20100;
        st = qv_poke_data(m, a, extra);
        if (!busy && a > 0x1FFFF) {
            FUZZ_CHECK(st == QV_ERR_ARGUMENT, "poke beyond the data space answered %d", st);
            checked = true;
        } else if (!busy) {
            FUZZ_CHECK(st == QV_OK || (a < 0x40 && st == QV_ERR_ARGUMENT), "poke_data(0x%x) answered %d", a, st);
            checked = true;
        }
        break;
    }
    case kPokeRam: {
        const unsigned i = (unsigned{arg} << 4 | extra % 16) % 0x900;
        st = qv_poke_ram(m, i, extra);
        if (!busy) {
            FUZZ_CHECK(st == (i < 0x800 ? QV_OK : QV_ERR_ARGUMENT), "poke_ram(0x%x) answered %d", i, st);
            checked = true;
        }
        break;
    }
    case kPokeProgram: {
        const unsigned i = (unsigned{arg} << 5 | extra % 32) % 8200;
        st = qv_poke_program(m, i, static_cast<uint16_t>(extra * 257));
        if (!busy) {
            FUZZ_CHECK(st == (i < 8192 ? QV_OK : QV_ERR_ARGUMENT), "poke_program(%u) answered %d", i, st);
            checked = true;
        }
        break;
    }
    case kSetCoreId: st = qv_set_core_id(m, arg & 1); break;
    case kSetExbi: st = qv_set_exbi(m, arg & 1); break;
    case kSetHook:
        st = qv_set_io_read_hook(m, arg ? io_hook : nullptr, reinterpret_cast<void*>(intptr_t{s}));
        if (st == QV_OK) x.hook = arg;
        break;
    case kSetHandler:
        st = qv_set_warning_handler(m, arg ? on_warning : nullptr, reinterpret_cast<void*>(intptr_t{s}));
        if (st == QV_OK) x.handler = arg;
        break;
    case kSaveRestore: {
        std::vector<unsigned char> snap = snapshot(m);
        const bool damage = arg & 1;
        if (damage) snap[extra * 72u % snap.size()] ^= static_cast<unsigned char>(1 + (arg >> 1));
        const std::vector<unsigned char> was = snapshot(m);
        st = qv_restore(m, snap.data(), snap.size());
        if (!busy) {
            FUZZ_CHECK(st == (damage ? QV_ERR_SNAPSHOT : QV_OK), "restore answered %d: %s", st, qv_error(m));
            FUZZ_CHECK(snapshot(m) == was, "a restore changed the machine");
            checked = true;
        }
        break;
    }
    case kClone: {
        // Into a free slot, or dropped at once; it is an ordinary machine.
        qv_machine* copy = qv_clone(m);
        FUZZ_CHECK(copy, "qv_clone failed");
        FUZZ_CHECK(snapshot(copy) == snapshot(m), "a clone differs from its machine");
        int free_slot = -1;
        for (int k = 0; k < kSlots; ++k)
            if (!g.slot[k].m) free_slot = k;
        if (free_slot >= 0 && (arg & 1)) {
            // Its hooks still name the machine it was cloned from.
            FUZZ_CHECK(qv_set_io_read_hook(copy, nullptr, nullptr) == QV_OK, "a clone is busy");
            qv_set_warning_handler(copy, nullptr, nullptr);
            g.slot[free_slot] = Machine{};
            g.slot[free_slot].m = copy;
        } else {
            FUZZ_CHECK(qv_set_io_read_hook(copy, nullptr, nullptr) == QV_OK, "a clone is busy");
            qv_set_warning_handler(copy, nullptr, nullptr);
            check_step_status(qv_step(copy, nullptr));
            qv_destroy(copy);
        }
        return;
    }
    case kRead: {
        uint8_t b = 0;
        uint16_t w = 0;
        const uint32_t a = (uint32_t{arg} << 9 | extra) % 0x20100;
        FUZZ_CHECK(qv_peek_data(m, a, &b) == (a <= 0x1FFFF ? QV_OK : QV_ERR_ARGUMENT), "peek_data(0x%x)", a);
        FUZZ_CHECK(qv_peek_ram(m, a % 0x900, &b) == (a % 0x900 < 0x800 ? QV_OK : QV_ERR_ARGUMENT), "peek_ram");
        FUZZ_CHECK(qv_peek_program(m, a % 8200, &w) == (a % 8200 < 8192 ? QV_OK : QV_ERR_ARGUMENT), "peek_program");
        FUZZ_CHECK(qv_sleep_count(m) <= qv_step_count(m), "more sleeps than steps");
        const unsigned window = qv_window_size(m);
        FUZZ_CHECK(window == 2048 || window == 4096 || window == 8192, "window of %u bytes", window);
        char report[QV_REPORT_MAX];
        FUZZ_CHECK(qv_format_report(m, qv_step_count(m), report, sizeof report) < sizeof report, "report cut");
        FUZZ_CHECK(qv_error(m) != nullptr, "no error text");
        return;
    }
    default: return;
    }
    if (busy && is_change(op)) {
        FUZZ_CHECK(st == QV_ERR_BUSY, "call %u on a busy machine answered %d", op, st);
        FUZZ_CHECK(std::strstr(qv_error(m), "busy"), "busy refusal without its message: %s", qv_error(m));
        FUZZ_CHECK(snapshot(m) == before, "a refused call %u changed the machine", op);
    } else if (!checked) {
        FUZZ_CHECK(st == QV_OK, "call %u answered %d: %s", op, st, qv_error(m));
    }
}

std::string write_temp(const char* name, const std::string& bytes) {
    const std::string path = "/tmp/qv_fuzz_api_" + std::to_string(getpid()) + "_" + name;
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_check::silence_simulator_stderr();
    g_files = {
        {write_temp("image.mem", "b103\nffff\ncffd\n"), QV_OK, QV_ERR_FORMAT},
        {write_temp("source.s", "ldi r16, 1\n"), QV_ERR_FORMAT, QV_ERR_FORMAT},
        {write_temp("fake.elf", std::string("\x7f" "ELF\1\1\1", 7) + std::string(60, '\0')), QV_ERR_FORMAT,
         QV_ERR_FORMAT},
        {"/nonexistent/qv_fuzz.mem", QV_ERR_IO, QV_ERR_IO},
        {"/", QV_ERR_IO, QV_ERR_IO},
    };
    // The files are this process's own (its pid in their names): gone
    // when it ends, so runs of the fuzzer leave nothing in /tmp.
    std::atexit([] {
        for (const File& f : g_files)
            if (f.path.rfind("/tmp/qv_fuzz_api_", 0) == 0) std::remove(f.path.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    g.calls = 0;
    g.rng = 1;
    const size_t n = 1 + data[0] % 16;
    if (size < 1 + 2 * n) return 0;
    g.program.assign(n, 0);
    for (size_t i = 0; i < n; ++i) g.program[i] = static_cast<uint16_t>(data[1 + 2 * i] | data[2 + 2 * i] << 8);
    for (Machine& x : g.slot) {
        x = Machine{};
        x.m = qv_create();
        qv_load_words(x.m, g.program.data(), g.program.size());
    }
    for (size_t i = 1 + 2 * n; i + 4 <= size && g.calls < kMaxCalls; i += 4)
        call(static_cast<uint8_t>(data[i] % kOps), data[i + 1] % kSlots, data[i + 2], data[i + 3]);
    for (Machine& x : g.slot) {
        FUZZ_CHECK(x.busy == 0 && !x.doomed, "a machine left busy");
        qv_destroy(x.m);
        x = Machine{};
    }
    return 0;
}
