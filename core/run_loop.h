// The library's run loop: the step of core/instance.h with threaded
// dispatch, as the CLI's loop has it. Every form has its own block ending
// in its own fetch and indirect jump, so the branch predictor learns which
// form tends to follow which instead of guessing all of them at one
// switch. The -d bookkeeping and the step count stay in registers and are
// written back when the loop ends.
#pragma once

#include <string_view>

#include "core/instance.h"

namespace qv_core {

// Where a record goes and whether the loop goes on after it.
enum class Sink { kNone, kCallback, kBatch };

#if defined(__clang__)
#define QV_LIB_TAILS
#else
#define QV_LIB_TAILS , optimize("no-crossjumping", "no-tree-tail-merge")
#endif

// Runs up to max_steps; for kBatch, records is the caller's array and
// max_steps its capacity. *done counts the records made (the undefined
// one included for kBatch, as it is filled in). The records never overlap
// the machine (restrict), so a stamp need not be read again after each
// event is stored.
template <Sink kSink>
__attribute__((noinline, flatten, hot QV_LIB_TAILS)) qv_status run_threaded(qv_machine* m, uint64_t max_steps,
                                                                      qv_record_fn on_record, void* user,
                                                                      qv_record* __restrict records, uint64_t* done) {
    constexpr bool Record = kSink != Sink::kNone;
    static const void* const targets[] = {
#define QV_TARGET(name) &&run_##name,
        QV_FORMS(QV_TARGET)
#undef QV_TARGET
        &&run_unknown};
    static_assert(sizeof targets / sizeof targets[0] == kFormUnknown + 1);

    MachineState& s = m->state;
    qv_record local;
    qv_record* r = kSink == Sink::kBatch ? records : &local;
    const uint64_t first = m->steps;
    uint64_t steps = first;
    const uint64_t last = first + max_steps;  // max_steps counts from here
    // The address that would follow the previous instruction in sequence;
    // none does before the first step.
    uint32_t sequential = m->fresh ? 0xFFFFFFFFu : uint32_t{m->previous_pc} + 1;
    uint8_t previous_sreg = m->previous_sreg;
    uint16_t pc = 0, w = 0;
    const DecodedOp* e = nullptr;
    qv_status status = QV_OK;
    uint32_t flags = 0;

    if (max_steps == 0) goto finish;

#define QV_FETCH()                                                           \
    do {                                                                     \
        pc = s.pc;                                                           \
        w = s.program[pc & (kProgramWords - 1)];                             \
        e = &decode_detail::table[w];                                        \
        goto* targets[form_of_word[w]];                                      \
    } while (0)

// After a step that ran: its flags, its record out, the next fetch.
// step_stop: the caller's code destroyed the machine during the step.
#define QV_DONE(step_flags, events, step_traced, step_stop)                                     \
    do {                                                                                        \
        flags = with_step_flags((step_flags), pc, sequential, s.sreg, previous_sreg, (step_traced)); \
        sequential = uint32_t{pc} + 1;                                                          \
        previous_sreg = s.sreg;                                                                 \
        if constexpr (Record) put_record_head(r, pc, w, s, flags, steps, (events));             \
        ++steps;                                                                                \
        if constexpr (kSink == Sink::kCallback) {                                               \
            /* The callback may read the machine: it sees it as after this step. */             \
            m->steps = steps;                                                                   \
            m->previous_pc = pc;                                                                \
            m->previous_sreg = previous_sreg;                                                   \
            m->fresh = false;                                                                   \
            if (on_record(user, r) || m->doomed) [[unlikely]] {                                 \
                status = (flags & QV_REC_SLEEP) ? QV_SLEEP : QV_STOPPED;                        \
                goto finish;                                                                    \
            }                                                                                   \
        }                                                                                       \
        if constexpr (kSink == Sink::kBatch) ++r;                                               \
        if (step_stop) [[unlikely]] {                                                           \
            status = (flags & QV_REC_SLEEP) ? QV_SLEEP : QV_STOPPED;                            \
            goto finish;                                                                        \
        }                                                                                       \
        if (flags & QV_REC_SLEEP) [[unlikely]] {                                                \
            status = QV_SLEEP;                                                                  \
            goto finish;                                                                        \
        }                                                                                       \
        if (steps == last) [[unlikely]]                                                         \
            goto finish;                                                                        \
        QV_FETCH();                                                                             \
    } while (0)

    QV_FETCH();

#define QV_BLOCK(name)                                           \
    run_##name : {                                               \
        RecordContext<Record> c{m, r};                           \
        qv_exec::op_##name(c, w, e->op1, e->op2);                \
        if (c.refused) [[unlikely]]                              \
            goto refused;                                        \
        QV_DONE(c.flags, c.count, c.traced, c.stop);                                \
    }
    QV_FORMS(QV_BLOCK)
#undef QV_BLOCK

run_unknown : {
    if (m->warn) warn(m, "%s:%d: WARNING: Unknown opcode: 0x%04x\n", kModule, kLineUnknownOpcode, w);
    RecordContext<Record> c{m, r};
    qv_exec::advance_pc(c, 1);
    QV_DONE(uint32_t{QV_REC_UNKNOWN}, 0u, false, m->doomed);
}

refused:
    // Nothing of the instruction ran; its record says so and is handed
    // over, but it counts as no step.
    if constexpr (Record) {
        put_record_head(r, pc, w, s, QV_REC_UNDEFINED, steps, 0);
        r->next_pc = pc;
    }
    if constexpr (kSink == Sink::kCallback) on_record(user, r);
    status = QV_ERR_UNDEFINED;

finish:
#undef QV_DONE
#undef QV_FETCH
    if (steps != m->steps) {
        m->previous_pc = static_cast<uint16_t>(sequential - 1);
        m->previous_sreg = previous_sreg;
        m->fresh = false;
    }
    m->steps = steps;
    // The undefined record of a batch is filled in, so it counts there.
    *done = steps - first + (kSink == Sink::kBatch && status == QV_ERR_UNDEFINED);
    return status;
}

}  // namespace qv_core
