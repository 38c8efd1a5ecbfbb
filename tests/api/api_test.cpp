// The C API seen from a caller: record contents of single instructions
// worked out by hand from the instruction set, snapshots, clones and the
// side-effect-free state access.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "quorvik/quorvik.h"
#include "quorvik/quorvik.hpp"

namespace {

struct Event {
    uint8_t kind, flags, number, value;
    uint32_t address;
    uint16_t pc, sp;
    uint8_t sreg;
};

bool operator==(const Event& a, const qv_event& b) {
    return a.kind == b.kind && a.flags == b.flags && a.number == b.number && a.value == b.value &&
           a.address == b.address && a.pc == b.pc && a.sp == b.sp && a.sreg == b.sreg;
}

std::string describe(const qv_event& e) {
    char text[120];
    std::snprintf(text, sizeof text, "kind %u flags %u number %u value %02x address %04x pc %04x sp %04x sreg %02x",
                  e.kind, e.flags, e.number, e.value, static_cast<unsigned>(e.address), e.pc, e.sp, e.sreg);
    return text;
}

class Api : public testing::Test {
protected:
    void SetUp() override {
        m = qv_create();
        ASSERT_NE(m, nullptr);
        qv_set_warning_handler(m, [](void* user, const char* text) { *static_cast<std::string*>(user) += text; },
                               &warnings);
    }
    void TearDown() override { qv_destroy(m); }

    // The program at word 0, then PC set to pc (the words before it are NOPs).
    void load(std::vector<uint16_t> words, uint16_t pc = 0) {
        std::vector<uint16_t> image(pc, 0x0000);
        image.insert(image.end(), words.begin(), words.end());
        ASSERT_EQ(qv_load_words(m, image.data(), image.size()), QV_OK);
        qv_set_pc(m, pc);
    }

    void expect_events(const std::vector<Event>& want) {
        ASSERT_EQ(rec.event_count, want.size());
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_TRUE(want[i] == rec.events[i]) << "event " << i << ": " << describe(rec.events[i]);
    }

    qv_machine* m = nullptr;
    qv_record rec{};
    std::string warnings;
};

// ld r16, X+ from 0x0100: the load, the register line, then the two quiet
// pointer bytes (0x0101), all stamped with the instruction's PC.
TEST_F(Api, LoadPostIncrementUpdatesPointerQuietly) {
    load({0x910D}, 0x0020);
    qv_set_reg(m, 26, 0x00);
    qv_set_reg(m, 27, 0x01);
    qv_poke_ram(m, 0x100, 0x5A);
    qv_set_sreg(m, 0x02);
    qv_set_sp(m, 0x013F);
    ASSERT_EQ(qv_step(m, &rec), QV_OK);
    EXPECT_EQ(rec.pc, 0x0020);
    EXPECT_EQ(rec.opcode, 0x910D);
    EXPECT_EQ(rec.next_pc, 0x0021);
    expect_events({{QV_EV_LOAD, 0, 0, 0x5A, 0x0100, 0x0020, 0x013F, 0x02},
                   {QV_EV_REG, 0, 16, 0x5A, 0, 0x0020, 0x013F, 0x02},
                   {QV_EV_REG, QV_EVF_QUIET, 26, 0x01, 0, 0x0020, 0x013F, 0x02},
                   {QV_EV_REG, QV_EVF_QUIET, 27, 0x01, 0, 0x0020, 0x013F, 0x02}});
    EXPECT_TRUE(rec.flags & QV_REC_TRACED);
    char text[QV_FORMAT_MAX];
    qv_format_record(&rec, 1, text, sizeof text);
    EXPECT_STREQ(text, "L r16 = 5a : PC 0020 FLAGS 02 SP 013f\n");
}

// rcall .+4 at 0x0010 with SP 0x013F pushes the return address 0x0011,
// low byte first at 0x013F; the second byte's line shows PC + 1.
TEST_F(Api, CallPushesReturnAddressWithPcPlusOne) {
    load({0xD002}, 0x0010);
    qv_set_sp(m, 0x013F);
    ASSERT_EQ(qv_step(m, &rec), QV_OK);
    EXPECT_EQ(rec.next_pc, 0x0013);
    EXPECT_EQ(rec.sp, 0x013D);
    expect_events({{QV_EV_STORE, 0, 0, 0x11, 0x013F, 0x0010, 0x013E, 0x00},
                   {QV_EV_STORE, 0, 0, 0x00, 0x013E, 0x0011, 0x013D, 0x00}});
    char text[QV_FORMAT_MAX];
    qv_format_record(&rec, 0, text, sizeof text);
    EXPECT_STREQ(text,
                 "S mem[013f] = 11 : PC 0010 FLAGS 00 SP 013e\n"
                 "S mem[013e] = 00 : PC 0011 FLAGS 00 SP 013d\n");
}

// st X, r16 into page 2 with the page-2 lock set: the line is still there,
// flagged, and RAM keeps its byte.
TEST_F(Api, Page2LockDropsStoreButKeepsItsLine) {
    load({0x930C});
    ASSERT_EQ(qv_set_io(m, 0x32, 0xC0), QV_OK);
    qv_set_reg(m, 16, 0x99);
    qv_set_reg(m, 26, 0x10);
    qv_set_reg(m, 27, 0x02);
    ASSERT_EQ(qv_step(m, &rec), QV_OK);
    expect_events({{QV_EV_STORE, QV_EVF_DROPPED, 0, 0x99, 0x0210, 0x0000, 0x0000, 0x00}});
    uint8_t byte = 1;
    ASSERT_EQ(qv_peek_ram(m, 0x210, &byte), QV_OK);
    EXPECT_EQ(byte, 0x00);
}

// out 0x1f, r16 with the indirect address 0x0030: an I/O write, then a store
// line for RAM 0x030, which does not count as traced for -d.
TEST_F(Api, IndirectPortStore) {
    load({0xBB0F});
    qv_set_io(m, 0x1E, 0x00);
    qv_set_io(m, 0x20, 0x30);
    qv_set_reg(m, 16, 0x3C);
    ASSERT_EQ(qv_step(m, &rec), QV_OK);
    expect_events({{QV_EV_IO_WRITE, 0, 0x1F, 0x3C, 0x1F, 0, 0, 0},
                   {QV_EV_STORE, QV_EVF_INDIRECT, 0, 0x3C, 0x0030, 0, 0, 0}});
    EXPECT_FALSE(rec.flags & QV_REC_TRACED);
    uint8_t byte = 0;
    qv_peek_ram(m, 0x030, &byte);
    EXPECT_EQ(byte, 0x3C);
    // The first step is reached by a transfer, so -d adds its step line
    // after the store line.
    char text[QV_FORMAT_MAX];
    qv_format_record(&rec, 1, text, sizeof text);
    EXPECT_STREQ(text,
                 "S mem[0030] = 3c : PC 0000 FLAGS 00 SP 0000\n"
                 "       : PC 0000 FLAGS 00 SP 0000\n");
}

// sbrc r16, 0 skips when bit 0 is clear and not when it is set.
TEST_F(Api, SkipFlagAndTarget) {
    load({0xFD00, 0x0000, 0x0000, 0xFD00}, 0x0000);
    ASSERT_EQ(qv_step(m, &rec), QV_OK);
    EXPECT_TRUE(rec.flags & QV_REC_SKIP);
    EXPECT_EQ(rec.next_pc, 0x0002);
    qv_set_pc(m, 3);
    qv_set_reg(m, 16, 0x01);
    ASSERT_EQ(qv_step(m, &rec), QV_OK);
    EXPECT_FALSE(rec.flags & QV_REC_SKIP);
    EXPECT_EQ(rec.next_pc, 0x0004);
}

// 0xffff decodes to nothing: warned through the handler, run as NOP.
TEST_F(Api, UnknownWordWarnsAndRunsAsNop) {
    load({0xFFFF});
    ASSERT_EQ(qv_step(m, &rec), QV_OK);
    EXPECT_TRUE(rec.flags & QV_REC_UNKNOWN);
    EXPECT_EQ(rec.next_pc, 1);
    EXPECT_EQ(rec.event_count, 0u);
    EXPECT_EQ(warnings, "decoder:59: WARNING: Unknown opcode: 0xffff\n");
}

// ld r26, X+ loads the pointer through itself: nothing runs, the step
// answers the error with the CLI's diagnostic, and the machine stays put.
TEST_F(Api, UndefinedCombinationRunsNothing) {
    load({0x91AD}, 0x0005);
    qv_set_reg(m, 26, 0x40);
    ASSERT_EQ(qv_step(m, &rec), QV_ERR_UNDEFINED);
    EXPECT_EQ(rec.flags, static_cast<uint32_t>(QV_REC_UNDEFINED));
    EXPECT_EQ(rec.next_pc, 0x0005);
    EXPECT_EQ(rec.event_count, 0u);
    EXPECT_EQ(qv_get_pc(m), 0x0005);
    EXPECT_EQ(qv_get_reg(m, 26), 0x40);
    EXPECT_EQ(qv_step_count(m), 0u);
    EXPECT_STREQ(qv_error(m), "decoder:1306: ERROR: Results of operation are undefined");
    uint64_t done = 7;
    EXPECT_EQ(qv_run(m, 10, nullptr, nullptr, &done), QV_ERR_UNDEFINED);
    EXPECT_EQ(done, 0u);
}

// in r16, 0x03 sees what the hook answers; the latch itself is unchanged.
TEST_F(Api, IoReadHookSuppliesValue) {
    load({0xB103});
    qv_set_io(m, 0x03, 0x11);
    qv_set_io_read_hook(
        m, [](void*, uint8_t address, uint8_t value) -> uint8_t { return address == 0x03 ? value + 0x66 : value; },
        nullptr);
    ASSERT_EQ(qv_step(m, &rec), QV_OK);
    expect_events({{QV_EV_IO_READ, 0, 0x03, 0x77, 0x03, 0, 0, 0}, {QV_EV_REG, 0, 16, 0x77, 0, 0, 0, 0}});
    EXPECT_EQ(qv_get_io(m, 0x03), 0x11);
}

// With program memory unlocked, st X+ to 0x4008 then 0x4009 writes word 4
// (0xbbaa) from the latch and the odd byte.
TEST_F(Api, ProgramMemoryWriteThroughWindow) {
    load({0x930D, 0x931D});
    qv_set_io(m, 0x32, 0x00);
    qv_set_reg(m, 16, 0xAA);
    qv_set_reg(m, 17, 0xBB);
    qv_set_reg(m, 26, 0x08);
    qv_set_reg(m, 27, 0x40);
    ASSERT_EQ(qv_step(m, &rec), QV_OK);
    expect_events({{QV_EV_REG, QV_EVF_QUIET, 26, 0x09, 0, 0, 0, 0}, {QV_EV_REG, QV_EVF_QUIET, 27, 0x40, 0, 0, 0, 0}});
    ASSERT_EQ(qv_step(m, &rec), QV_OK);
    expect_events({{QV_EV_PM_WRITE, 0, 0xAA, 0xBB, 4, 1, 0, 0},
                   {QV_EV_REG, QV_EVF_QUIET, 26, 0x0A, 0, 1, 0, 0},
                   {QV_EV_REG, QV_EVF_QUIET, 27, 0x40, 0, 1, 0, 0}});
    uint16_t word = 0;
    qv_peek_program(m, 4, &word);
    EXPECT_EQ(word, 0xBBAA);
}

// sec changes SREG and prints nothing: -d gives it a step line; a second
// sec changes nothing and follows sequentially, so it gets none.
TEST_F(Api, StepLineRule) {
    load({0x0000, 0x9408, 0x9408});
    ASSERT_EQ(qv_step(m, &rec), QV_OK);
    EXPECT_EQ(rec.flags & (QV_REC_TRANSFER | QV_REC_STEP_LINE), static_cast<uint32_t>(QV_REC_TRANSFER | QV_REC_STEP_LINE));
    ASSERT_EQ(qv_step(m, &rec), QV_OK);
    EXPECT_EQ(rec.flags & (QV_REC_TRANSFER | QV_REC_SREG_CHANGED | QV_REC_STEP_LINE),
              static_cast<uint32_t>(QV_REC_SREG_CHANGED | QV_REC_STEP_LINE));
    ASSERT_EQ(qv_step(m, &rec), QV_OK);
    EXPECT_EQ(rec.flags & QV_REC_STEP_LINE, 0u);
}

// SREG_CHANGED compares with the SREG the step before left, even when the
// caller set SREG since: the first step of the next run, in every form,
// compares with that, not with SREG as the run found it. Program: nop,
// sec, clc, sleep, or clc first.
TEST_F(Api, SregChangedAfterSregWasSetBetweenRuns) {
    constexpr uint16_t kNop = 0x0000, kSec = 0x9408, kClc = 0x9488, kSleep = 0x9588;
    constexpr uint32_t kT = QV_REC_TRANSFER, kS = QV_REC_SREG_CHANGED, kLine = QV_REC_STEP_LINE;
    constexpr uint32_t kDecided = kT | kS | kLine;
    struct Case {
        const char* name;
        std::vector<uint16_t> words;
        int steps_before;  // run by qv_step before SREG is set
        uint8_t set_to;
        std::vector<uint32_t> want;  // the run's records, flags & kDecided
    };
    const Case cases[] = {
        // Fresh: before the first step SREG counts as 0; C set makes the nop
        // a change, sec then changes nothing, clc does.
        {"fresh, untouched first", {kNop, kSec, kClc, kSleep}, 0, 0x01, {kT | kS | kLine, 0, kS | kLine, 0}},
        // clc takes SREG back to the 0 of before: no change to show.
        {"fresh, first stores it back", {kClc, kSec, kSleep}, 0, 0x01, {kT | kLine, kS | kLine, 0}},
        // Set to what it was: nothing differs.
        {"set to the same", {kNop, kSec, kClc, kSleep}, 1, 0x00, {kS | kLine, kS | kLine, 0}},
        // After a step: not reached by a transfer, but SREG differs.
        {"after a step", {kNop, kNop, kSec, kClc, kSleep}, 1, 0x01, {kS | kLine, 0, kS | kLine, 0}},
    };
    for (const Case& c : cases) {
        for (int form = 0; form < 3; ++form) {
            SCOPED_TRACE(std::string(c.name) + (form == 0 ? ", qv_step" : form == 1 ? ", callback" : ", batch"));
            load(c.words);
            for (int i = 0; i < c.steps_before; ++i) ASSERT_EQ(qv_step(m, &rec), QV_OK);
            qv_set_sreg(m, c.set_to);
            std::vector<qv_record> got(c.want.size() + 1);
            size_t n = 0;
            if (form == 0) {
                while (n < got.size() && qv_step(m, &got[n]) == QV_OK && !(got[n++].flags & QV_REC_SLEEP)) {
                }
            } else if (form == 1) {
                struct Into {
                    std::vector<qv_record>* got;
                    size_t n;
                } into{&got, 0};
                EXPECT_EQ(qv_run(
                              m, got.size(),
                              [](void* user, const qv_record* r) -> int {
                                  Into& i = *static_cast<Into*>(user);
                                  (*i.got)[i.n++] = *r;
                                  return 0;
                              },
                              &into, nullptr),
                          QV_SLEEP);
                n = into.n;
            } else {
                EXPECT_EQ(qv_run_batch(m, got.data(), got.size(), &n), QV_SLEEP);
            }
            ASSERT_EQ(n, c.want.size());
            for (size_t i = 0; i < n; ++i) {
                EXPECT_EQ(got[i].flags & kDecided, c.want[i]) << "record " << i;
                EXPECT_EQ(got[i].index, c.steps_before + i) << "record " << i;
            }
            EXPECT_EQ(qv_step_count(m), c.steps_before + n);
        }
    }
}

// Peeks and pokes touch nothing else: no latch, no lock, no event.
TEST_F(Api, PokeHasNoSideEffects) {
    load({0x0000});
    ASSERT_EQ(qv_poke_data(m, 0x4001, 0x12), QV_OK);  // high byte of word 0, status still locked
    uint16_t word = 0;
    qv_peek_program(m, 0, &word);
    EXPECT_EQ(word, 0x1200);
    ASSERT_EQ(qv_poke_data(m, 0x0233, 0x44), QV_OK);  // page 2, lock ignored
    uint8_t byte = 0;
    qv_peek_data(m, 0x0A33, &byte);  // an alias of 0x0233
    EXPECT_EQ(byte, 0x44);
    EXPECT_EQ(qv_get_io(m, 0x32), 0x80);
    EXPECT_EQ(qv_set_io(m, 0x05, 1), QV_ERR_ARGUMENT);
    EXPECT_EQ(qv_poke_ram(m, 0x800, 1), QV_ERR_ARGUMENT);
    EXPECT_EQ(qv_poke_program(m, 8192, 1), QV_ERR_ARGUMENT);
}

// A counting loop: ldi r16, 0; inc r16; rjmp .-4 (back to inc).
const std::vector<uint16_t> kLoop = {0xE000, 0x9503, 0xCFFE};

std::vector<std::string> lines_of(qv_machine* m, int steps) {
    std::vector<std::string> out;
    qv_record r;
    char text[QV_FORMAT_MAX];
    for (int i = 0; i < steps; ++i) {
        qv_step(m, &r);
        qv_format_record(&r, 1, text, sizeof text);
        out.emplace_back(text);
    }
    return out;
}

TEST_F(Api, SnapshotRoundTripAndClone) {
    load(kLoop);
    lines_of(m, 37);
    std::vector<unsigned char> snap(qv_snapshot_size());
    ASSERT_EQ(qv_save(m, snap.data(), snap.size()), QV_OK);
    qv_machine* twin = qv_clone(m);
    ASSERT_NE(twin, nullptr);
    const std::vector<std::string> ahead = lines_of(m, 50);
    EXPECT_EQ(lines_of(twin, 50), ahead);
    ASSERT_EQ(qv_restore(m, snap.data(), snap.size()), QV_OK);
    EXPECT_EQ(qv_step_count(m), 37u);
    EXPECT_EQ(lines_of(m, 50), ahead);
    // Two saves of one state are the same bytes.
    std::vector<unsigned char> again(snap.size());
    ASSERT_EQ(qv_restore(twin, snap.data(), snap.size()), QV_OK);
    ASSERT_EQ(qv_save(twin, again.data(), again.size()), QV_OK);
    EXPECT_EQ(again, snap);
    qv_destroy(twin);
}

TEST_F(Api, SnapshotCorruptionIsRefused) {
    load(kLoop);
    lines_of(m, 10);
    std::vector<unsigned char> snap(qv_snapshot_size());
    ASSERT_EQ(qv_save(m, snap.data(), snap.size()), QV_OK);
    lines_of(m, 5);
    const uint8_t r16 = qv_get_reg(m, 16);
    // Every part of the buffer is covered: the header, program memory, RAM,
    // registers and the counters at the end.
    for (size_t at : {size_t{0}, size_t{8}, size_t{100}, size_t{16400}, snap.size() / 2, snap.size() - 9,
                      snap.size() - 1}) {
        std::vector<unsigned char> bad = snap;
        bad[at] ^= 0x10;
        EXPECT_EQ(qv_restore(m, bad.data(), bad.size()), QV_ERR_SNAPSHOT) << "byte " << at;
    }
    EXPECT_EQ(qv_restore(m, snap.data(), snap.size() - 1), QV_ERR_SNAPSHOT);
    EXPECT_EQ(qv_get_reg(m, 16), r16);  // refused restores change nothing
    EXPECT_EQ(qv_step_count(m), 15u);
}

// Inside qv_run's callback the machine reads as after the record's
// instruction: a snapshot taken there, or of a clone made there,
// resumes exactly where a lone qv_step run is after as many steps.
TEST_F(Api, CallbackSeesMachineAfterEachRecord) {
    load(kLoop);
    struct Seen {
        qv_machine* m;
        std::vector<unsigned char> snap;
        bool counts_ok = true;
        qv_machine* clone = nullptr;
    } seen{m, std::vector<unsigned char>(qv_snapshot_size())};
    uint64_t done = 0;
    ASSERT_EQ(qv_run(
                  m, 25,
                  [](void* user, const qv_record* r) -> int {
                      Seen& s = *static_cast<Seen*>(user);
                      s.counts_ok = s.counts_ok && qv_step_count(s.m) == r->index + 1 && qv_get_pc(s.m) == r->next_pc;
                      qv_save(s.m, s.snap.data(), s.snap.size());
                      if (r->index == 9) s.clone = qv_clone(s.m);
                      return 0;
                  },
                  &seen, &done),
              QV_OK);
    EXPECT_TRUE(seen.counts_ok);
    qv_machine* lone = qv_create();
    qv_load_words(lone, kLoop.data(), kLoop.size());
    lines_of(lone, 25);
    std::vector<unsigned char> want(qv_snapshot_size());
    qv_save(lone, want.data(), want.size());
    EXPECT_EQ(seen.snap, want);
    qv_destroy(lone);
    // The clone outlives the run: it keeps the count and bookkeeping of
    // its step, not a view of the run's.
    ASSERT_NE(seen.clone, nullptr);
    EXPECT_EQ(qv_step_count(seen.clone), 10u);
    lone = qv_create();
    qv_load_words(lone, kLoop.data(), kLoop.size());
    lines_of(lone, 10);
    qv_save(lone, want.data(), want.size());
    std::vector<unsigned char> cloned(qv_snapshot_size());
    qv_save(seen.clone, cloned.data(), cloned.size());
    EXPECT_EQ(cloned, want);
    qv_destroy(seen.clone);
    qv_destroy(lone);
}

// The run loop writes its step count and -d bookkeeping back at its end:
// a call from the callback that steps, runs, loads or restores the same
// machine would be overwritten by it, so each is refused and does nothing.
// A clone made there is an ordinary machine.
TEST_F(Api, CallbackCannotStepRunLoadOrRestore) {
    using Call = qv_status (*)(qv_machine*, const std::vector<unsigned char>&);
    const struct {
        const char* name;
        Call call;
    } cases[] = {
        {"step", [](qv_machine* m, const std::vector<unsigned char>&) { return qv_step(m, nullptr); }},
        {"run", [](qv_machine* m, const std::vector<unsigned char>&) { return qv_run(m, 3, nullptr, nullptr, nullptr); }},
        {"batch", [](qv_machine* m, const std::vector<unsigned char>&) {
             qv_record r[2];
             return qv_run_batch(m, r, 2, nullptr);
         }},
        {"load", [](qv_machine* m, const std::vector<unsigned char>&) { return qv_load_words(m, kLoop.data(), kLoop.size()); }},
        {"restore", [](qv_machine* m, const std::vector<unsigned char>& snap) {
             return qv_restore(m, snap.data(), snap.size());
         }},
    };
    for (const auto& c : cases) {
        load(kLoop);
        struct Ctx {
            qv_machine* m;
            Call call;
            std::vector<unsigned char> snap;
            qv_status answered = QV_OK;
            qv_status clone_stepped = QV_ERR_ARGUMENT;
        } ctx{m, c.call, std::vector<unsigned char>(qv_snapshot_size())};
        ASSERT_EQ(qv_save(m, ctx.snap.data(), ctx.snap.size()), QV_OK);
        uint64_t done = 0;
        EXPECT_EQ(qv_run(
                      m, 4,
                      [](void* user, const qv_record* r) -> int {
                          Ctx& x = *static_cast<Ctx*>(user);
                          if (r->index == 1) {
                              x.answered = x.call(x.m, x.snap);
                              qv_machine* copy = qv_clone(x.m);
                              x.clone_stepped = qv_step(copy, nullptr);
                              qv_destroy(copy);
                          }
                          return 0;
                      },
                      &ctx, &done),
                  QV_OK)
            << c.name;
        EXPECT_EQ(ctx.answered, QV_ERR_BUSY) << c.name;
        EXPECT_NE(std::strstr(qv_error(m), "busy"), nullptr) << c.name;
        EXPECT_EQ(ctx.clone_stepped, QV_OK) << c.name;
        EXPECT_EQ(qv_step_count(m), 4u) << c.name;
        EXPECT_EQ(qv_step(m, nullptr), QV_OK) << c.name << ": refused after the run";
    }
}

TEST_F(Api, RunAndBatchStopAtSleep) {
    load({0xE005, 0x9588, 0x0000});  // ldi r16, 5; sleep
    std::vector<qv_record> records(10);
    size_t filled = 0;
    EXPECT_EQ(qv_run_batch(m, records.data(), records.size(), &filled), QV_SLEEP);
    EXPECT_EQ(filled, 2u);
    EXPECT_TRUE(records[1].flags & QV_REC_SLEEP);
    qv_reset(m);
    uint64_t done = 0;
    int calls = 0;
    EXPECT_EQ(qv_run(
                  m, 100, [](void* user, const qv_record*) -> int { return ++*static_cast<int*>(user) == 1; }, &calls, &done),
              QV_STOPPED);
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(qv_run(m, 100, nullptr, nullptr, &done), QV_SLEEP);
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(qv_get_reg(m, 16), 5);
}

TEST(ApiText, DisassembleInListingSpelling) {
    char text[80];
    qv_disassemble(0xE30F, 0, text, sizeof text);
    EXPECT_STREQ(text, "ldi r16, 0x3f");
    qv_disassemble(0xF7E9, 5, text, sizeof text);
    EXPECT_STREQ(text, "brne .-6");
    qv_disassemble_line(0xFFFF, 6, text, sizeof text);
    EXPECT_STREQ(text, "0006  ffff  .word 0xffff            ; undecodable: warns and runs as nop");
    EXPECT_EQ(qv_disassemble(0xE30F, 0, text, 4), 13u);  // snprintf-like: truncated, full length
    EXPECT_STREQ(text, "ldi");
}

// The C++ face: a copy is a clone, failures throw with the message.
TEST(ApiCpp, MachineWrapper) {
    quorvik::Machine a;
    a.load_words(kLoop);
    std::string text;
    uint64_t done = 0;
    a.run(10, [&](const qv_record& r) { text += quorvik::format(r); return false; }, &done);
    EXPECT_EQ(done, 10u);
    EXPECT_EQ(text.substr(0, 38), "L r16 = 00 : PC 0000 FLAGS 00 SP 0000\n");
    quorvik::Machine b = a;
    qv_record ra, rb;
    a.step(ra);
    b.step(rb);
    EXPECT_EQ(quorvik::format(ra), quorvik::format(rb));
    EXPECT_THROW(a.load_image_file("/nonexistent.mem"), quorvik::Error);
    EXPECT_EQ(quorvik::disassemble(0x9588, 0), "sleep");
    // A named callable, const or not, as callers mostly hold one.
    int seen = 0;
    auto third = [&](const qv_record&) { return ++seen == 3; };
    const auto sixth = [&](const qv_record&) { return ++seen == 6; };
    EXPECT_EQ(b.run(10, third, &done), QV_STOPPED);
    EXPECT_EQ(b.run(10, sixth, &done), QV_STOPPED);
    EXPECT_EQ(seen, 6);
    quorvik::Machine moved = std::move(b);
    EXPECT_THROW(b.save(), quorvik::Error);  // no machine left to save
}

TEST(ApiLoad, FilesAndTheirFailures) {
    qv_machine* m = qv_create();
    EXPECT_EQ(qv_load_image_file(m, "/nonexistent/x.mem"), QV_ERR_IO);
    EXPECT_EQ(qv_load_image_file(m, "/"), QV_ERR_IO);
    EXPECT_EQ(qv_load_elf_file(m, "/"), QV_ERR_IO);
    EXPECT_EQ(qv_load_elf_file(m, QV_SOURCE_DIR "/examples/sort/sort.mem"), QV_ERR_FORMAT);
    ASSERT_EQ(qv_load_image_file(m, QV_SOURCE_DIR "/examples/sort/sort.mem"), QV_OK);
    EXPECT_GT(qv_loaded_words(m), 0u);
    EXPECT_EQ(qv_window_size(m), qv_loaded_words(m) <= 1024 ? 2048u : 4096u);
    std::vector<uint16_t> big(8193, 0);
    EXPECT_EQ(qv_load_words(m, big.data(), big.size()), QV_ERR_ARGUMENT);
    EXPECT_EQ(qv_load_words(m, big.data(), 1025), QV_OK);
    EXPECT_EQ(qv_window_size(m), 4096u);
    qv_destroy(m);
}

}  // namespace

namespace {

// A file of the given head, extended (sparsely) to size bytes.
std::string scratch_file(const char* name, const std::string& head, off_t size) {
    const std::string path = testing::TempDir() + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(head.data(), 1, head.size(), f);
    std::fclose(f);
    if (size > static_cast<off_t>(head.size())) {
        EXPECT_EQ(::truncate(path.c_str(), size), 0);
    }
    return path;
}

// Files the ELF loader must refuse with a message that names their fault,
// not the first ELF header field that happens to fail.
TEST(ApiLoad, ElfLoaderRefusesWhatIsNoElfProgram) {
    struct Case {
        const char* name;
        std::string head;
        off_t size;
        const char* says;
    };
    const Case cases[] = {
        {"text.elf", "ldi r16, 1\n", 0, "not an ELF file"},
        {"short.elf", "\x7f" "EL", 0, "not an ELF file"},
        // Larger than any AVR program's ELF file: refused before it is
        // read whole, as an endless input would never end.
        {"huge.elf", "\x7f" "ELF", (off_t{64} << 20) + 1, "MiB"},
    };
    qv_machine* m = qv_create();
    for (const Case& c : cases) {
        const std::string path = scratch_file(c.name, c.head, c.size);
        EXPECT_EQ(qv_load_elf_file(m, path.c_str()), QV_ERR_FORMAT) << c.name;
        EXPECT_NE(std::strstr(qv_error(m), c.says), nullptr) << c.name << ": " << qv_error(m);
        std::remove(path.c_str());
    }
    qv_destroy(m);
}

// Every failed call leaves its own message, also the calls on a const
// machine: after a failed load, qv_error must not still name the file.
TEST(ApiErrors, EachFailureLeavesItsOwnMessage) {
    qv_machine* m = qv_create();
    uint8_t byte;
    uint16_t word;
    std::vector<unsigned char> small(16);
    qv_record one;
    struct Case {
        const char* name;
        qv_status (*call)(qv_machine*, uint8_t*, uint16_t*, unsigned char*, qv_record*);
        const char* says;
    };
    const Case cases[] = {
        {"peek_data", [](qv_machine* m, uint8_t* b, uint16_t*, unsigned char*, qv_record*) {
             return qv_peek_data(m, 0x20000, b); }, "0x20000"},
        {"peek_data null", [](qv_machine* m, uint8_t*, uint16_t*, unsigned char*, qv_record*) {
             return qv_peek_data(m, 0, nullptr); }, "no place"},
        {"peek_ram", [](qv_machine* m, uint8_t* b, uint16_t*, unsigned char*, qv_record*) {
             return qv_peek_ram(m, 0x800, b); }, "0x800"},
        {"peek_program", [](qv_machine* m, uint8_t*, uint16_t* w, unsigned char*, qv_record*) {
             return qv_peek_program(m, 8192, w); }, "8192"},
        {"save", [](qv_machine* m, uint8_t*, uint16_t*, unsigned char* buf, qv_record*) {
             return qv_save(m, buf, 16); }, "16 bytes"},
        {"restore null", [](qv_machine* m, uint8_t*, uint16_t*, unsigned char*, qv_record*) {
             return qv_restore(m, nullptr, 0); }, "no snapshot"},
        {"batch null", [](qv_machine* m, uint8_t*, uint16_t*, unsigned char*, qv_record*) {
             return qv_run_batch(m, nullptr, 4, nullptr); }, "no records"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(qv_load_image_file(m, "/nonexistent/x.mem"), QV_ERR_IO);
        EXPECT_EQ(c.call(m, &byte, &word, small.data(), &one), QV_ERR_ARGUMENT) << c.name;
        EXPECT_NE(std::strstr(qv_error(m), c.says), nullptr) << c.name << ": " << qv_error(m);
    }
    qv_destroy(m);
}

}  // namespace
