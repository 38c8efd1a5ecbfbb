// One core of the library: the whole mutable state of a machine in one
// object, and the execution context through which the shared handler
// templates hand what an instruction does to where the run sends it.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "decoder/arith_ops.h"
#include "decoder/bit_branch_ops.h"
#include "decoder/control_ops.h"
#include "decoder/decode_table.h"
#include "decoder/forms.h"
#include "decoder/load_store_ops.h"
#include "decoder/logic_ops.h"
#include "core/trace_text.h"
#include "machine/data_space_ops.h"
#include "quorvik/quorvik.h"

// Program memory as the run loop runs it: for each word its form and
// operands, so a step needs one load before its jump rather than three
// (word, form, operands). Decoded on first fetch; every change to program
// memory (a load, a restore, a poke, a program's own store) marks or
// decodes its slots again. Every operand fits 16 bits: registers, bits,
// addresses up to 0xBF and offsets of -2048..2047.
//
// The slot holds the address of its form's block in the run loop, so the
// jump needs no table. Each kind of run has its own loop and blocks: the
// machine remembers whose block addresses its slots hold (code_targets),
// and a run of another kind points them at its own first.
struct CodeSlot {
    const void* target;
    uint16_t word;
    int16_t op1, op2;
    uint8_t form;  // FormId, or kSlotUnseen
};
constexpr uint8_t kSlotUnseen = kFormUnknown + 1;

struct qv_machine {
    MachineState state;
    CodeSlot code[kProgramWords];
    const void* const* code_targets = nullptr;  // a run loop's blocks, by form
    bool exbi = false;
    bool core_id = false;
    uint64_t steps = 0;   // instructions run since load/reset
    // A call that may run the caller's code (a step, a run, an ELF load)
    // is under way: the run loop holds the step count and the -d
    // bookkeeping in registers and writes them back at its end, and an
    // instruction may be half done, so every call that would change the
    // machine is refused until it ends.
    bool busy = false;
    // qv_destroy came while busy: the call under way frees the machine
    // when it ends, and a run stops after the instruction it is in.
    bool doomed = false;
    uint64_t sleeps = 0;  // SLEEPs among them
    // The -d bookkeeping: the previous instruction's address and the SREG
    // it left; fresh until the first step after load/reset.
    uint16_t previous_pc = 0;
    uint8_t previous_sreg = 0;
    bool fresh = true;
    // A run with a callback is under way: the step count and the -d
    // bookkeeping above are those of this record's step (its index, pc and
    // SREG), which is the one the caller's code sees. The loop then writes
    // neither per step, only at its end.
    const qv_record* live = nullptr;
    uint32_t loaded_words = 0;
    qv_io_read_fn io_hook = nullptr;
    void* io_user = nullptr;
    qv_warning_fn warn = nullptr;
    void* warn_user = nullptr;
    // Mutable: a failed peek on a const machine must still replace the
    // message of an earlier failure, or qv_error would describe another call.
    // Messages that fit (all of the run loop's) stay in the array, so a run
    // allocates nothing; a longer one, a long path in it, is put whole in
    // long_error.
    mutable char error[256] = "";
    mutable std::string long_error;
    mutable bool error_is_long = false;
};

namespace qv_core {

// The step count and -d bookkeeping as the caller's code sees them, also
// from inside a run with a callback (qv_machine::live).
struct Bookkeeping {
    uint64_t steps;
    uint16_t previous_pc;
    uint8_t previous_sreg;
    bool fresh;
};
inline Bookkeeping bookkeeping(const qv_machine* m) {
    if (const qv_record* r = m->live) {
        const uint64_t steps = r->index + 1;  // before the first step: ~0 + 1
        return {steps, r->pc, r->sreg, steps == 0};
    }
    return {m->steps, m->previous_pc, m->previous_sreg, m->fresh};
}

// The first 16 bytes of a record as two words: pc, opcode, next_pc, sp;
// then sreg, three zero bytes, flags. Stored whole at the end of a step.
static_assert(offsetof(qv_record, opcode) == 2 && offsetof(qv_record, next_pc) == 4 &&
              offsetof(qv_record, sp) == 6 && offsetof(qv_record, sreg) == 8 && offsetof(qv_record, flags) == 12 &&
              offsetof(qv_record, index) == 16 && offsetof(qv_record, event_count) == 24);
inline void put_record_head(qv_record* r, uint16_t pc, uint16_t opcode, const MachineState& s, uint32_t flags,
                            uint64_t index, uint32_t events) {
    const uint64_t head = uint64_t{pc} | uint64_t{opcode} << 16 | uint64_t{s.pc} << 32 | uint64_t{s.sp} << 48;
    // In a register before it is widened: where the compiler has spilled
    // it, it would otherwise load 8 bytes over the 4 it stored, a load the
    // store buffer cannot serve, and the step waits for the store to land.
    __asm__("" : "+r"(flags));
    const uint64_t after = uint64_t{s.sreg} | uint64_t{flags} << 32;
    // Two word stores each, not a 24-byte copy the compiler would stage on
    // the stack.
    std::memcpy(reinterpret_cast<char*>(r), &head, 8);
    std::memcpy(reinterpret_cast<char*>(r) + 8, &after, 8);
    r->index = index;
    r->event_count = events;
}

// Builds the decode table once; thread-safe.
void ensure_tables();

inline void decode_slot(qv_machine* m, int index) {
    const uint16_t w = m->state.program[index];
    const DecodedOp& entry = decode_detail::table[w];
    m->code[index] = {m->code_targets ? m->code_targets[entry.form] : nullptr, w,
                      static_cast<int16_t>(entry.op1), static_cast<int16_t>(entry.op2),
                      static_cast<uint8_t>(entry.form)};
}
// Program memory changed as a whole: every slot is decoded again when next
// fetched.
void forget_code(qv_machine* m);

// Program memory from words[0..count) (the rest 0xffff), the window by the
// command line's rule, then a reset: what every load ends with.
void install_words(qv_machine* m, const uint16_t* words, size_t count);

void set_error(const qv_machine* m, const char* format, ...) __attribute__((format(printf, 2, 3)));
void set_error_v(const qv_machine* m, const char* format, va_list args);
// True, with the message, when a call that would change m comes while
// one of its calls is under way (QV_ERR_BUSY).
bool busy(qv_machine* m);
inline void clear_error(const qv_machine* m) {
    m->error[0] = '\0';
    m->error_is_long = false;
}
void warn(qv_machine* m, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The diagnostics of a step, out of line: the unknown-opcode warning to
// the warning handler, an undefined combination's message into m->error.
void warn_unknown_opcode(qv_machine* m, uint16_t w);
void refuse_undefined(qv_machine* m, int line, uint16_t w, bool show_word);

static_assert(sizeof(qv_event) == 16 && alignof(qv_event) <= 8);
static_assert(offsetof(qv_event, pc) == 4 && offsetof(qv_event, sp) == 6 && offsetof(qv_event, sreg) == 8 &&
              offsetof(qv_event, address) == 12);

// Where a run's records go: nowhere (counted only), to a callback, into
// the caller's array, or as trace text (with the -d step lines for
// kTextSteps). Chosen at compile time, so each run loop inlines only
// what its destination needs.
enum class Sink { kNone, kCallback, kBatch, kText, kTextSteps };

constexpr bool records(Sink k) { return k == Sink::kCallback || k == Sink::kBatch; }
constexpr bool text(Sink k) { return k == Sink::kText || k == Sink::kTextSteps; }

// Why a step ended the run from inside.
enum Stop : uint8_t {
    kGoOn = 0,
    kUndefined,   // nothing of the instruction ran; its message is in the machine
    kOutputLost,  // the trace could not be written
    kDoomed,      // caller code destroyed the machine: the run ends after this instruction
};

// The execution context of one step. The handlers (decoder/*_ops.h) report
// what the instruction does here; this context turns it into events of a
// record or into trace lines, stamped with the state as it stands.
template <Sink kSink>
struct Context {
    // Where the events go: the record for records(kSink), the output for
    // text(kSink). One pointer, so the context stays small enough for the
    // compiler to keep it in registers.
    using To = std::conditional_t<text(kSink), TraceOutput*, qv_record*>;
    qv_machine* m;
    To to;
    uint32_t flags = 0;
    uint32_t count = 0;   // events so far; the record's count is set from it at the end
    bool traced = false;  // a line that keeps -d's step line away
    Stop stop = kGoOn;
    // Callback runs only: SREG was stored. Known at compile time in most
    // blocks, so such a run spends nothing on SREG_CHANGED for an
    // instruction that leaves SREG alone (see run_threaded). Nothing for
    // the other sinks, whose contexts stay as they were.
    struct NoFlag {};
    [[no_unique_address]] std::conditional_t<kSink == Sink::kCallback, bool, NoFlag> sreg_stored{};

    // Text only: where the next line goes. The loop keeps it in a register
    // and the output learns it when it flushes, so a line costs its own
    // stores and no store of the cursor. Nothing for the other sinks, so
    // their contexts stay as small as they were.
    struct NoCursor {
        NoCursor(char*) {}
    };
    [[no_unique_address]] std::conditional_t<text(kSink), char*, NoCursor> cursor;
    // PC while the instruction runs; the run stores it into the state
    // when the handler is done (see machine/access.h).
    uint16_t pc_value;

    // Member by member: an aggregate's zero fill would stay as a dead
    // block store in every block of the loop.
    Context(qv_machine* machine, To where, char* at, uint16_t pc_now)
        : m(machine), to(where), cursor(at), pc_value(pc_now) {}

    MachineState& state() { return m->state; }
    uint16_t pc() const { return pc_value; }
    void set_pc(uint16_t value) { pc_value = value; }

    void event(uint8_t kind, uint8_t event_flags, uint8_t number, uint8_t value, uint32_t address) {
        if constexpr (records(kSink)) {
            // No instruction comes near the bound; the check keeps a
            // wrong count from writing past the array.
            if (count >= QV_MAX_EVENTS) [[unlikely]]
                return;
            const MachineState& s = m->state;
            // Two whole-word stores instead of nine narrow ones; the
            // layout is fixed by the static_asserts above.
            const uint64_t lo = uint64_t{kind} | uint64_t{event_flags} << 8 | uint64_t{number} << 16 |
                                uint64_t{value} << 24 | uint64_t{pc_value} << 32 | uint64_t{s.sp} << 48;
            const uint64_t hi = uint64_t{s.sreg} | uint64_t{address} << 32;
            const uint64_t words[2] = {lo, hi};
            std::memcpy(&to->events[count++], words, sizeof words);
        }
    }

    // A line of the trace text at the output's cursor.
    void line(char* end) {
        cursor = end;
        if (end >= to->flush_mark) [[unlikely]]
            flush();
    }
    void flush() {
        to->cursor = cursor;
        if (!to->drain()) stop = kOutputLost;
        cursor = to->cursor;
    }

    void reg_written(int number, uint8_t value, bool quiet) {
        if (!quiet) traced = true;
        if constexpr (text(kSink)) {
            const MachineState& s = m->state;
            if (!quiet) line(trace_text::put_reg_line(cursor, number, value, pc_value, s.sreg, s.sp));
        } else {
            event(QV_EV_REG, quiet ? QV_EVF_QUIET : 0, static_cast<uint8_t>(number), value, 0);
        }
    }
    void ram_stored(int address, uint8_t value) {
        traced = true;
        if constexpr (text(kSink)) {
            const MachineState& s = m->state;
            line(trace_text::put_store_line(cursor, address, value, pc_value, s.sreg, s.sp));
        } else {
            event(QV_EV_STORE, qv_exec::page2_drops(m->state, address) ? QV_EVF_DROPPED : 0, 0, value,
                  static_cast<uint32_t>(address));
        }
    }
    // Prints its line but, unlike a data-space store, keeps -d's step line.
    void indirect_stored(int address, uint8_t value) {
        if constexpr (text(kSink)) {
            const MachineState& s = m->state;
            line(trace_text::put_store_line(cursor, address, value, pc_value, s.sreg, s.sp));
        } else {
            event(QV_EV_STORE, QV_EVF_INDIRECT, 0, value, static_cast<uint32_t>(address));
        }
    }
    uint8_t io_read_seen(int address, uint8_t value) {
        if (m->io_hook) {
            value = m->io_hook(m->io_user, static_cast<uint8_t>(address), value);
            // The hook destroyed the machine: the instruction ends, the run with it.
            if (m->doomed) [[unlikely]]
                stop = kDoomed;
        }
        event(QV_EV_IO_READ, 0, static_cast<uint8_t>(address), value, static_cast<uint32_t>(address));
        return value;
    }
    void io_written(int address, uint8_t value) {
        event(QV_EV_IO_WRITE, 0, static_cast<uint8_t>(address), value, static_cast<uint32_t>(address));
    }
    void loaded(int address, uint8_t value) { event(QV_EV_LOAD, 0, 0, value, static_cast<uint32_t>(address)); }
    void program_written(int index, uint8_t low, uint8_t high) {
        decode_slot(m, index);
        event(QV_EV_PM_WRITE, 0, low, high, static_cast<uint32_t>(index));
    }
    void sreg_written() {
        if constexpr (kSink == Sink::kCallback) sreg_stored = true;
    }
    bool exbi() const { return m->exbi; }
    void skipped(bool taken) { flags |= taken ? QV_REC_SKIP : 0; }
    void slept() {
        flags |= QV_REC_SLEEP;
        ++m->sleeps;
    }
    // Nothing of the instruction runs; the run ends with the message.
    void undefined(int line_number, uint16_t w, bool show_word) {
        stop = kUndefined;
        refuse_undefined(m, line_number, w, show_word);
    }
};

// What -d decides by, from the step's own flags: sequential is the
// address that would follow the previous instruction (0xffffffff before
// the first step, so that one counts as reached by a transfer).
inline uint32_t with_step_flags(uint32_t flags, uint16_t pc, uint32_t sequential, uint8_t sreg,
                                uint8_t previous_sreg, bool traced) {
    if (pc != sequential) flags |= QV_REC_TRANSFER;
    if (sreg != previous_sreg) flags |= QV_REC_SREG_CHANGED;
    if (traced) flags |= QV_REC_TRACED;
    if (!(flags & (QV_REC_SLEEP | QV_REC_TRACED)) && (flags & (QV_REC_TRANSFER | QV_REC_SREG_CHANGED)))
        flags |= QV_REC_STEP_LINE;
    return flags;
}

// Runs one form on any context: the one switch over the form list, for
// callers that hold a form rather than a fetched word (the unit tests,
// and qv_step's function per form, where the form is a constant).
template <class C>
inline void run_form(C& c, FormId form, uint16_t w, int32_t op1, int32_t op2) {
    switch (form) {
#define QV_CASE(name, ...)                      \
    case kForm_##name:                          \
        qv_exec::op_##name(c, w, op1, op2);     \
        break;
        QV_DECODE_ROWS(QV_CASE)
#undef QV_CASE
    case kFormUnknown: qv_exec::advance_pc(c, 1); break;
    }
}

}  // namespace qv_core
