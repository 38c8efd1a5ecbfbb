// One core of the library: the whole mutable state of a machine in one
// object, and the execution context through which the shared handler
// templates fill its step records.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "decoder/arith_ops.h"
#include "decoder/bit_branch_ops.h"
#include "decoder/control_ops.h"
#include "decoder/decode_table.h"
#include "decoder/handlers.h"
#include "decoder/load_store_ops.h"
#include "decoder/logic_ops.h"
#include "machine/data_space_ops.h"
#include "quorvik/quorvik.h"

struct qv_machine {
    MachineState state;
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

// The first 16 bytes of a record as two words: pc, opcode, next_pc, sp;
// then sreg, three zero bytes, flags. Stored whole at the end of a step.
static_assert(offsetof(qv_record, opcode) == 2 && offsetof(qv_record, next_pc) == 4 &&
              offsetof(qv_record, sp) == 6 && offsetof(qv_record, sreg) == 8 && offsetof(qv_record, flags) == 12 &&
              offsetof(qv_record, index) == 16 && offsetof(qv_record, event_count) == 24);
inline void put_record_head(qv_record* r, uint16_t pc, uint16_t opcode, const MachineState& s, uint32_t flags,
                            uint64_t index, uint32_t events) {
    const uint64_t head = uint64_t{pc} | uint64_t{opcode} << 16 | uint64_t{s.pc} << 32 | uint64_t{s.sp} << 48;
    const uint64_t after = uint64_t{s.sreg} | uint64_t{flags} << 32;
    // Two word stores each, not a 24-byte copy the compiler would stage on
    // the stack.
    std::memcpy(reinterpret_cast<char*>(r), &head, 8);
    std::memcpy(reinterpret_cast<char*>(r) + 8, &after, 8);
    r->index = index;
    r->event_count = events;
}

// Forms in the order of QV_FORMS, so a switch can name each handler; a
// table built with the decode table maps each decode row onto them.
enum Form : uint8_t {
#define QV_FORM_ID(name) kForm_##name,
    QV_FORMS(QV_FORM_ID)
#undef QV_FORM_ID
    kFormUnknown
};
QV_INTERNAL extern uint8_t form_of_row[kInstructionForms + 1];
// The same per opcode word, so a step finds its form in one load.
QV_INTERNAL extern uint8_t form_of_word[65536];
// Builds the decode table and form_of_row once; thread-safe.
void ensure_tables();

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

static_assert(sizeof(qv_event) == 16 && alignof(qv_event) <= 8);
static_assert(offsetof(qv_event, pc) == 4 && offsetof(qv_event, sp) == 6 && offsetof(qv_event, sreg) == 8 &&
              offsetof(qv_event, address) == 12);

// Record: events go into *record; otherwise they are only counted out.
template <bool Record>
struct RecordContext {
    qv_machine* m;
    qv_record* record;
    uint32_t flags = 0;
    uint32_t count = 0;  // events so far; the record's count is set from it at the end
    bool traced = false;  // a line that keeps -d's step line away (the CLI's trace_emitted)
    bool refused = false;
    bool stop = false;  // a run goes no further than this instruction

    MachineState& state() { return m->state; }

    void event(uint8_t kind, uint8_t event_flags, uint8_t number, uint8_t value, uint32_t address) {
        if constexpr (Record) {
            // No instruction comes near the bound; the check keeps a
            // wrong count from writing past the array.
            if (count >= QV_MAX_EVENTS) [[unlikely]]
                return;
            const MachineState& s = m->state;
            // Two whole-word stores instead of nine narrow ones; the
            // layout is fixed by the static_asserts below.
            const uint64_t lo = uint64_t{kind} | uint64_t{event_flags} << 8 | uint64_t{number} << 16 |
                                uint64_t{value} << 24 | uint64_t{s.pc} << 32 | uint64_t{s.sp} << 48;
            const uint64_t hi = uint64_t{s.sreg} | uint64_t{address} << 32;
            const uint64_t words[2] = {lo, hi};
            std::memcpy(&record->events[count++], words, sizeof words);
        }
    }

    void reg_written(int number, uint8_t value, bool quiet) {
        if (!quiet) traced = true;
        event(QV_EV_REG, quiet ? QV_EVF_QUIET : 0, static_cast<uint8_t>(number), value, 0);
    }
    void ram_stored(int address, uint8_t value) {
        traced = true;
        event(QV_EV_STORE, qv_exec::page2_drops(m->state, address) ? QV_EVF_DROPPED : 0, 0, value,
              static_cast<uint32_t>(address));
    }
    void indirect_stored(int address, uint8_t value) {
        event(QV_EV_STORE, QV_EVF_INDIRECT, 0, value, static_cast<uint32_t>(address));
    }
    uint8_t io_read_seen(int address, uint8_t value) {
        if (m->io_hook) {
            value = m->io_hook(m->io_user, static_cast<uint8_t>(address), value);
            // The hook destroyed the machine: the instruction ends, the run with it.
            if (m->doomed) [[unlikely]]
                stop = true;
        }
        event(QV_EV_IO_READ, 0, static_cast<uint8_t>(address), value, static_cast<uint32_t>(address));
        return value;
    }
    void io_written(int address, uint8_t value) {
        event(QV_EV_IO_WRITE, 0, static_cast<uint8_t>(address), value, static_cast<uint32_t>(address));
    }
    void loaded(int address, uint8_t value) { event(QV_EV_LOAD, 0, 0, value, static_cast<uint32_t>(address)); }
    void program_written(int index, uint8_t low, uint8_t high) {
        event(QV_EV_PM_WRITE, 0, low, high, static_cast<uint32_t>(index));
    }
    bool exbi() const { return m->exbi; }
    void skipped(bool taken) { flags |= taken ? QV_REC_SKIP : 0; }
    void slept() {
        flags |= QV_REC_SLEEP;
        ++m->sleeps;
    }
    void undefined(int line, uint16_t w, bool show_word) {
        refused = true;
        if (show_word)
            set_error(m, "%s:%d: ERROR: Results of operation are undefined: 0x%04x", kModule, line, w);
        else
            set_error(m, "%s:%d: ERROR: Results of operation are undefined", kModule, line);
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

// One instruction. Inlined into each of the API's loops, so every handler
// is inlined into one switch there.
template <bool Record>
inline qv_status step(qv_machine* m, qv_record* r) {
    MachineState& s = m->state;
    const uint16_t pc = s.pc;
    const uint16_t w = s.program[pc & (kProgramWords - 1)];
    RecordContext<Record> c{m, r};
    const DecodedOp& e = decode_detail::table[w];
    switch (form_of_word[w]) {
#define QV_CASE(name)                                   \
    case kForm_##name:                                  \
        qv_exec::op_##name(c, w, e.op1, e.op2);         \
        break;
        QV_FORMS(QV_CASE)
#undef QV_CASE
    default:
        c.flags |= QV_REC_UNKNOWN;
        if (m->warn) warn(m, "%s:%d: WARNING: Unknown opcode: 0x%04x\n", kModule, kLineUnknownOpcode, w);
        qv_exec::advance_pc(c, 1);
        break;
    }
    if (c.refused) [[unlikely]] {
        if constexpr (Record) put_record_head(r, pc, w, s, QV_REC_UNDEFINED, m->steps, 0);
        return QV_ERR_UNDEFINED;
    }
    const uint32_t flags = with_step_flags(c.flags, pc, m->fresh ? 0xFFFFFFFFu : uint32_t{m->previous_pc} + 1,
                                           s.sreg, m->previous_sreg, c.traced);
    m->previous_pc = pc;
    m->previous_sreg = s.sreg;
    m->fresh = false;
    if constexpr (Record) put_record_head(r, pc, w, s, flags, m->steps, c.count);
    ++m->steps;
    return (flags & QV_REC_SLEEP) ? QV_SLEEP : QV_OK;
}

}  // namespace qv_core
