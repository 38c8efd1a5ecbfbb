// The run loop: the one way a machine runs, for qv_run, qv_run_batch and
// the command line's traced run alike (qv_step takes one step of it
// through step_once, at the end of this file). Threaded dispatch:
// every form has its own block ending in its own fetch and indirect jump,
// so the branch predictor learns which form tends to follow which instead
// of guessing all of them at one switch. The -d bookkeeping and the step
// count stay in registers and are written back when the loop ends.
//
// Every way a run ends comes back as a status through the loop's end:
// max_steps run (QV_OK), SLEEP (QV_SLEEP), an undefined combination
// (QV_ERR_UNDEFINED, its message in the machine), the callback's stop
// (QV_STOPPED) and lost trace output (QV_ERR_IO). Caller code runs only
// at the callback, the I/O read hook and the warning handler, each reached
// from a step with the machine as after (hook: during) that step.
#pragma once

#include "core/instance.h"

namespace qv_core {

#if defined(__clang__)
#define QV_LIB_TAILS
#else
// GCC would otherwise merge the blocks' identical tails into a few shared
// jumps.
#define QV_LIB_TAILS , optimize("no-crossjumping", "no-tree-tail-merge")
#endif

// Where a run's records go, by kind of sink.
struct RunTarget {
    qv_record_fn on_record = nullptr;  // kCallback
    void* user = nullptr;
    qv_record* records = nullptr;      // kBatch: the caller's array, max_steps long
    TraceOutput* out = nullptr;        // kText, kTextSteps
};

template <Sink kSink>
qv_status first_step_apart(qv_machine* m, uint64_t max_steps, RunTarget to, uint64_t* done);

// Runs up to max_steps. *done counts the records made (the undefined one
// included for kBatch, as it is filled in). The records never overlap the
// machine (restrict), so a stamp need not be read again after each event
// is stored.
//
// Kept out of line: inlined into its caller, the loop would share its
// registers and keep the table base and the counters on the stack.
template <Sink kSink>
__attribute__((noinline, flatten, hot QV_LIB_TAILS)) qv_status run_threaded(qv_machine* m, uint64_t max_steps,
                                                                            RunTarget to, uint64_t* done) {
    constexpr bool kRecord = records(kSink);
    constexpr bool kText = text(kSink);
    // The flags -d decides by; records carry them too.
    constexpr bool kStepFlags = kRecord || kSink == Sink::kTextSteps;
    // A callback run takes SREG_CHANGED from SREG as the step found it,
    // and only in a block that stores SREG: no caller code can change
    // SREG between two steps, so the one before left it as the step finds
    // it. The first step of a run is the exception, when the bookkeeping's
    // SREG is not the state's (a qv_set_sreg, a restore): that step runs
    // apart first (first_step_apart). The SREG of the step before is then
    // one value less to keep across the call. A batch and -d's text keep
    // it in a register: a batch measured 3 % slower the other way, its
    // register allocation shifting for the worse.
    constexpr bool kSregFromStep = kSink == Sink::kCallback;
    // Whether the loop follows the previous instruction's address. The
    // command line's plain traced run needs it for nothing, and every
    // register it leaves free is one the handlers need not spill; after it
    // the next step counts as reached by a transfer, as after a load.
    constexpr bool kTrackPc = kSink != Sink::kText;
    static const void* const targets[] = {
#define QV_TARGET(name, ...) &&run_##name,
        QV_DECODE_ROWS(QV_TARGET)
#undef QV_TARGET
        &&run_unknown, &&first_fetch};
    static_assert(sizeof targets / sizeof targets[0] == kSlotUnseen + 1);

    // Above word 8191 the fetch sees the word an address bus of 13 word
    // lines would select.
    constexpr unsigned kFetchMask = kProgramWords - 1;
    MachineState& s = m->state;
    qv_record local;
    qv_record* __restrict r = kSink == Sink::kBatch ? to.records : &local;
    TraceOutput* const out = to.out;
    char* cursor = kText ? out->cursor : nullptr;  // the output's, while the loop runs
    // What each step's context hands its events to: the output, or the
    // record of this step.
    const auto events_to = [&]() -> typename Context<kSink>::To {
        if constexpr (kText)
            return out;
        else
            return r;
    };
    const uint64_t first = m->steps;
    // Records carry each step's index, so their loops count up to a bound;
    // the others count down, one register for both ends.
    uint64_t steps = first;
    const uint64_t last = first + max_steps;
    uint64_t left = max_steps;
    // The index of the step running now.
#define QV_STEPS() (kRecord ? steps : first + (max_steps - left))
    // The address that would follow the previous instruction in sequence;
    // none does before the first step.
    uint32_t sequential = m->fresh ? 0xFFFFFFFFu : uint32_t{m->previous_pc} + 1;
    uint8_t previous_sreg = m->previous_sreg;
    uint16_t pc = 0, w = 0;
    uint16_t next_pc = s.pc;
    const CodeSlot* slot = nullptr;
    qv_status status = QV_OK;
    uint32_t flags = 0;

    if (max_steps == 0) goto finish;
    if constexpr (kSregFromStep)
        if (m->previous_sreg != s.sreg) [[unlikely]]
            return first_step_apart<kSink>(m, max_steps, to, done);
    if constexpr (kSink == Sink::kCallback) {
        // Until the first record is made, the one before it, as the
        // machine stands (fresh: index ~0).
        local.pc = m->previous_pc;
        local.sreg = m->previous_sreg;
        local.index = m->steps - 1;
        m->live = &local;
    }
    if (m->code_targets != targets) {
        m->code_targets = targets;
        for (CodeSlot& each : m->code) each.target = targets[each.form];
    }

// The next PC comes from the register the step left it in, not from the
// state it was stored to: no caller code can change it between (the
// machine is busy while any of it runs), and a load would put a
// store-to-load round trip on the chain from PC to PC.
#define QV_FETCH()                                                          \
    do {                                                                    \
        pc = next_pc;                                                       \
        slot = &m->code[pc & kFetchMask];                                   \
        /* One address for both the jump and the next block's operands. */ \
        __asm__("" : "+r"(slot));                                           \
        goto* slot->target;                                                 \
    } while (0)

// After a step that ran: its flags, its record or its lines out, the next
// fetch. step_stop: its lines could not be written (kOutputLost), or the
// caller's code destroyed the machine during it (kDoomed).
#define QV_DONE(step_flags, events, step_traced, step_stop, sreg_stored, sreg_in)                         \
    do {                                                                                                 \
        if constexpr (kSregFromStep) {                                                                   \
            const uint8_t sreg_now = s.sreg;                                                             \
            flags = with_step_flags((step_flags), pc, sequential, sreg_now,                              \
                                    (sreg_stored) ? (sreg_in) : sreg_now, (step_traced));                \
        } else if constexpr (kStepFlags) {                                                               \
            flags = with_step_flags((step_flags), pc, sequential, s.sreg, previous_sreg, (step_traced));  \
        } else {                                                                                         \
            flags = (step_flags);                                                                        \
        }                                                                                                \
        if constexpr (kTrackPc) sequential = uint32_t{pc} + 1;                                           \
        if constexpr (kStepFlags && !kSregFromStep) previous_sreg = s.sreg;                              \
        if constexpr (kRecord) put_record_head(r, pc, w, s, flags, QV_STEPS(), (events));                \
        if constexpr (kRecord)                                                                           \
            ++steps;                                                                                     \
        else                                                                                             \
            --left;                                                                                      \
        Stop stop_now = (step_stop);                                                                     \
        if constexpr (kText) {                                                                           \
            const char* head = nullptr;                                                                  \
            if (flags & QV_REC_SLEEP)                                                                    \
                head = trace_text::kSleepHead;                                                           \
            else if (kSink == Sink::kTextSteps && (flags & QV_REC_STEP_LINE))                            \
                head = trace_text::kStepHead;                                                            \
            if (head) {                                                                                  \
                cursor = trace_text::put_tail_line(cursor, head, pc, s.sreg, s.sp);                      \
                if (cursor >= out->flush_mark) [[unlikely]] {                                            \
                    out->cursor = cursor;                                                                \
                    if (!out->drain()) stop_now = kOutputLost;                                           \
                    cursor = out->cursor;                                                                \
                }                                                                                        \
            }                                                                                            \
        }                                                                                                \
        if constexpr (kSink == Sink::kCallback) {                                                        \
            /* The callback may read the machine: it sees it as after this step, */                      \
            /* the count and bookkeeping through the record (m->live). */                                \
            if (to.on_record(to.user, r) || m->doomed) [[unlikely]] {                                    \
                status = (flags & QV_REC_SLEEP) ? QV_SLEEP : QV_STOPPED;                                 \
                goto finish;                                                                             \
            }                                                                                            \
        }                                                                                                \
        if constexpr (kSink == Sink::kBatch) ++r;                                                        \
        /* One test for both rare ends: lost output, a destroyed machine. */                             \
        if (stop_now != kGoOn) [[unlikely]] {                                                            \
            status = stop_now == kOutputLost ? QV_ERR_IO : (flags & QV_REC_SLEEP) ? QV_SLEEP : QV_STOPPED; \
            goto finish;                                                                                 \
        }                                                                                                \
        if (flags & QV_REC_SLEEP) [[unlikely]] {                                                         \
            status = QV_SLEEP;                                                                           \
            goto finish;                                                                                 \
        }                                                                                                \
        if (kRecord ? steps == last : left == 0) [[unlikely]]                                            \
            goto finish;                                                                                 \
        QV_FETCH();                                                                                      \
    } while (0)

    QV_FETCH();

// The context lives only while its handler runs: what the step leaves
// is copied out before the jump to the next block, so the compiler keeps
// it in registers rather than in a stack object every block shares. PC
// comes in from the fetch's register and goes to the state once, at the
// end: a load of it after the handler's stores would put a store-to-load
// round trip on the chain from PC to PC.
#define QV_BLOCK(name, ...)                                          \
    run_##name : {                                                   \
        w = slot->word; /* the slot may be decoded again under it */ \
        const uint8_t sreg_in = kSregFromStep ? s.sreg : 0;          \
        uint32_t step_flags, step_events;                            \
        bool step_traced, step_sreg = false;                         \
        Stop step_stop;                                              \
        {                                                            \
            Context<kSink> c{m, events_to(), cursor, pc};            \
            qv_exec::op_##name(c, w, slot->op1, slot->op2);          \
            next_pc = c.pc_value; /* a refused one left it as is */  \
            s.pc = next_pc;                                          \
            if constexpr (kText) cursor = c.cursor;                  \
            step_flags = c.flags;                                    \
            step_events = c.count;                                   \
            step_traced = c.traced;                                  \
            if constexpr (kSregFromStep) step_sreg = c.sreg_stored;  \
            step_stop = c.stop;                                      \
        }                                                            \
        if (step_stop == kUndefined) [[unlikely]]                    \
            goto refused;                                            \
        QV_DONE(step_flags, step_events, step_traced, step_stop,     \
                step_sreg, sreg_in);                                 \
    }
    QV_DECODE_ROWS(QV_BLOCK)
#undef QV_BLOCK

run_unknown : {
    // The warning belongs to the fetch: here, just before the word runs.
    w = slot->word;
    if constexpr (kText) out->cursor = cursor;  // the handler flushes it
    if (m->warn) warn_unknown_opcode(m, w);
    if constexpr (kText) cursor = out->cursor;
    {
        Context<kSink> c{m, events_to(), cursor, pc};
        qv_exec::advance_pc(c, 1);
        next_pc = c.pc_value;
        s.pc = next_pc;
    }
    // The warning handler flushes what the trace holds before its text,
    // and may destroy the machine.
    Stop stop = m->doomed ? kDoomed : kGoOn;
    if constexpr (kText)
        if (out->failed) stop = kOutputLost;
    QV_DONE(uint32_t{QV_REC_UNKNOWN}, 0u, false, stop, false, 0);
}

first_fetch:
    decode_slot(m, static_cast<int>(pc & kFetchMask));
    goto* slot->target;

refused:
    // Nothing of the instruction ran; its record says so and is handed
    // over, but it counts as no step.
    if constexpr (kRecord) {
        put_record_head(r, pc, w, s, QV_REC_UNDEFINED, QV_STEPS(), 0);
        r->next_pc = pc;
    }
    if constexpr (kSink == Sink::kCallback) {
        // The undefined record counts as no step: the callback sees the
        // machine's own count and bookkeeping, those of the step before.
        m->live = nullptr;
        if (steps != m->steps) {
            m->steps = steps;
            m->previous_pc = static_cast<uint16_t>(sequential - 1);
            // A callback run does not carry the previous SREG: the step
            // before left it as it stands, and nothing of this one ran.
            m->previous_sreg = s.sreg;
            m->fresh = false;
        }
        to.on_record(to.user, r);
    }
    status = QV_ERR_UNDEFINED;

finish:
#undef QV_DONE
#undef QV_FETCH
    if constexpr (kText) out->cursor = cursor;
    if constexpr (kSink == Sink::kCallback) m->live = nullptr;
    const uint64_t ran_to = QV_STEPS();
#undef QV_STEPS
    if (ran_to != m->steps) {
        m->previous_pc = static_cast<uint16_t>(sequential - 1);
        // Without the flags the loop does not follow SREG; a step that ran
        // last left it as it stands.
        m->previous_sreg = kStepFlags && !kSregFromStep ? previous_sreg : s.sreg;
        m->fresh = !kTrackPc;
    }
    m->steps = ran_to;
    // The undefined record of a batch is filled in, so it counts there.
    *done = ran_to - first + (kSink == Sink::kBatch && status == QV_ERR_UNDEFINED);
    return status;
}

// One step without the loop, for qv_step: the same context, handlers,
// flags and record as a step of the loop. Entering the threaded loop for
// a single instruction costs more than the instruction, and one switch
// over every form makes one function whose registers all the handlers
// share: a function per form (step_form, tabled from the form list) keeps
// each step's code as small as its handler, reached by one indirect call.
//
// The slot at PC has been decoded (kForm is its form). Guard: an object
// that marks the machine busy while the step runs (caller code may run
// from it, at the I/O hook or the warning handler).
template <Sink kSink, class Guard, int kForm>
__attribute__((flatten, hot)) qv_status step_form(qv_machine* m, qv_record* r) {
    static_assert(kSink == Sink::kNone || kSink == Sink::kBatch);
    constexpr bool kRecord = records(kSink);
    const Guard running(m);
    MachineState& s = m->state;
    const uint16_t pc = s.pc;
    const CodeSlot& slot = m->code[pc & (kProgramWords - 1)];
    const uint16_t w = slot.word;
    uint32_t unknown = 0;
    if constexpr (kForm == kFormUnknown) {
        if (m->warn) warn_unknown_opcode(m, w);
        unknown = QV_REC_UNKNOWN;
    }
    // As in the loop, what the step leaves is copied out of the context
    // before it is used: kept in memory, a flag's narrow store and the
    // record's wide load of it would stall the store buffer.
    uint32_t step_flags, events;
    bool traced;
    {
        Context<kSink> c{m, r, nullptr, pc};
        run_form(c, static_cast<FormId>(kForm), w, slot.op1, slot.op2);
        if (c.stop == kUndefined) [[unlikely]] {
            if constexpr (kRecord) put_record_head(r, pc, w, s, QV_REC_UNDEFINED, m->steps, 0);
            return QV_ERR_UNDEFINED;
        }
        s.pc = c.pc_value;
        step_flags = c.flags | unknown;
        events = c.count;
        traced = c.traced;
    }
    const uint32_t flags = with_step_flags(step_flags, pc, m->fresh ? 0xFFFFFFFFu : uint32_t{m->previous_pc} + 1,
                                           s.sreg, m->previous_sreg, traced);
    m->previous_pc = pc;
    m->previous_sreg = s.sreg;
    m->fresh = false;
    if constexpr (kRecord) put_record_head(r, pc, w, s, flags, m->steps, events);
    ++m->steps;
    return QV_OK;
}

using StepFn = qv_status (*)(qv_machine*, qv_record*);

// step_form of every form, by form number (kFormUnknown last).
template <Sink kSink, class Guard>
struct StepForms {
    static constexpr StepFn table[] = {
#define QV_STEP_FORM(name, ...) &step_form<kSink, Guard, kForm_##name>,
        QV_DECODE_ROWS(QV_STEP_FORM)
#undef QV_STEP_FORM
        &step_form<kSink, Guard, kFormUnknown>};
    static_assert(sizeof table / sizeof table[0] == kFormUnknown + 1);
};

// qv_step's one step: decodes the slot at PC if it is new, then runs its form's step.
template <Sink kSink, class Guard>
inline qv_status step_once(qv_machine* m, qv_record* r) {
    const int index = m->state.pc & (kProgramWords - 1);
    if (m->code[index].form == kSlotUnseen) [[unlikely]]
        decode_slot(m, index);
    return StepForms<kSink, Guard>::table[m->code[index].form](m, r);
}

// The first step of a callback run whose bookkeeping SREG is not the
// state's, taken as qv_step takes it, which compares with the bookkeeping;
// the rest of the run follows in the loop, which then finds the two equal.
// The record is handed over and the run ends as the loop would do it.
//
// The run that calls it holds the machine busy already: the step needs
// no guard of its own.
struct HeldBusy {
    explicit HeldBusy(qv_machine*) {}
};
template <Sink kSink>
__attribute__((noinline, cold)) qv_status first_step_apart(qv_machine* m, uint64_t max_steps, RunTarget to,
                                                           uint64_t* done) {
    static_assert(kSink == Sink::kCallback);
    qv_record r;
    if (step_once<Sink::kBatch, HeldBusy>(m, &r) == QV_ERR_UNDEFINED) {
        to.on_record(to.user, &r);
        *done = 0;
        return QV_ERR_UNDEFINED;
    }
    *done = 1;
    const qv_status st = (r.flags & QV_REC_SLEEP) ? QV_SLEEP : QV_OK;
    if (to.on_record(to.user, &r) || m->doomed) return st == QV_SLEEP ? QV_SLEEP : QV_STOPPED;
    if (st == QV_SLEEP || max_steps == 1) return st;
    uint64_t rest = 0;
    const qv_status more = run_threaded<kSink>(m, max_steps - 1, to, &rest);
    *done += rest;
    return more;
}

}  // namespace qv_core
