/* quorvik: the reduced-core AVR simulator as an embeddable library.
 *
 * One qv_machine is one core with all of its state; machines are
 * independent, so several may run side by side and on several threads at
 * once (one thread per machine at a time). The only shared data is the
 * decode table, built once on first use and read-only afterwards.
 *
 * Nothing here throws, exits or writes to stdout/stderr: a failed call
 * answers a status and leaves its message in qv_error(); warnings go to
 * the handler the caller attaches, or nowhere. Messages and warnings are
 * never cut: a path in them is there whole, and so is the reason.
 *
 * Code of the caller's that runs inside a call (the record callback of
 * qv_run, the I/O read hook, the warning handler) may read its machine:
 * the getters, peeks, qv_step_count, qv_sleep_count, qv_loaded_words,
 * qv_window_size, qv_error, qv_save, qv_clone, qv_format_report. Every
 * other call on that machine -- one that steps, runs, loads, restores,
 * resets or changes it in any way, the setters, pokes and qv_set_* calls
 * included -- answers QV_ERR_BUSY and does nothing. qv_destroy of it is
 * deferred: the machine is freed when the outer call ends, which is after
 * the instruction under way (a run goes no further, and answers
 * QV_STOPPED unless that instruction was SLEEP). Other machines are not
 * affected: code inside a call on one may use any other freely.
 *
 * Trace conventions (the same as the quorvik CLI's):
 *   - register numbers are shown as the instruction encodes them (0..31);
 *     numbers 0..15 name the same registers as 16..31 (number & 0xF);
 *   - a stamp (pc, sreg, sp) is the state as the trace line shows it: the
 *     PC of the instruction (PC + 1 for the second byte a call pushes),
 *     SREG as the instruction has already set it, SP after the push
 *     decrement / pop increment.
 */
#ifndef QUORVIK_QUORVIK_H
#define QUORVIK_QUORVIK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) || !defined(__GNUC__)
#define QV_EXPORT
#else
#define QV_EXPORT __attribute__((visibility("default")))
#endif

/* ------------------------------------------------------------------ */
/* Version                                                             */

#define QV_API_VERSION 2
/* QV_API_VERSION of the library actually linked. */
QV_EXPORT unsigned qv_api_version(void);

/* ------------------------------------------------------------------ */
/* Status codes                                                        */

typedef enum qv_status {
    QV_OK = 0,
    QV_ERR_ARGUMENT = 1,  /* null pointer, out-of-range number, buffer too small */
    QV_ERR_IO = 2,        /* file cannot be opened or read (a directory counts) */
    QV_ERR_FORMAT = 3,    /* file of the wrong kind, ELF file the converter refuses,
                             image too large */
    QV_ERR_SNAPSHOT = 4,  /* snapshot of wrong size, version or checksum */
    QV_ERR_UNDEFINED = 5, /* undefined pointer combination: nothing of it ran */
    QV_ERR_MEMORY = 6,    /* allocation failed (create/clone only) */
    /* Not errors: why qv_run / qv_run_batch stopped before max_steps. */
    QV_SLEEP = 7,   /* the last instruction run was SLEEP */
    QV_STOPPED = 8, /* the callback answered non-zero, or the machine was
                       destroyed from inside the run */
    /* An error again: */
    QV_ERR_BUSY = 9 /* called from inside a call on the same machine to
                       change it (see the rule at the top) */
} qv_status;

/* A short English name of a status ("ok", "undefined combination", ...);
 * "unknown status" for any other int. */
QV_EXPORT const char* qv_status_name(int status);

/* ------------------------------------------------------------------ */
/* Machines                                                            */

typedef struct qv_machine qv_machine;

/* A machine at power-on with empty program memory (every word 0xffff,
 * window 2048 bytes), options off. NULL when memory is short. */
QV_EXPORT qv_machine* qv_create(void);
/* NULL is fine; from inside a call on m, deferred to its end. */
QV_EXPORT void qv_destroy(qv_machine* m);

/* Power-on state: registers, SREG, SP, PC, RAM, latches and locks cleared
 * (status byte 0x80, plus the core id bit when set), step count and -d
 * bookkeeping restarted. Program memory, window size, options and the
 * attached handlers are kept. */
QV_EXPORT qv_status qv_reset(qv_machine* m);

/* An independent copy: state, program memory, options, step count and the
 * attached handlers (same function and user pointers). NULL when memory is
 * short or m is NULL. */
QV_EXPORT qv_machine* qv_clone(const qv_machine* m);

/* Message of the last failed call on m ("" when none). Valid until the
 * next call on m. */
QV_EXPORT const char* qv_error(const qv_machine* m);

/* The CLI's -1: sets (on != 0) or clears bit 0 of the status byte, now and
 * at every later reset. */
QV_EXPORT qv_status qv_set_core_id(qv_machine* m, int on);
/* The CLI's -exbi: CBI and SBI also copy the bit's old value into SREG.T. */
QV_EXPORT qv_status qv_set_exbi(qv_machine* m, int on);

/* ------------------------------------------------------------------ */
/* Loading. Each load fills program memory from word 0 (the rest holds
 * 0xffff), sets the window size by the CLI's rule (up to 1024 words 2048
 * bytes, up to 2048 words 4096, else 8192) and then resets the machine as
 * qv_reset does. On failure the machine is left unchanged.             */

/* count <= 8192, else QV_ERR_ARGUMENT. */
QV_EXPORT qv_status qv_load_words(qv_machine* m, const uint16_t* words, size_t count);
/* A ROM image: fields of hex digits separated by white space and nothing
 * else, 1 to 8192 words, each field taken four digits at a time as the
 * CLI's "%04x" reader takes it, so an image loads as the CLI runs it.
 * The file is judged by its content, not its name: QV_ERR_IO when it
 * cannot be opened (a directory counts) or a read fails part-way;
 * QV_ERR_FORMAT, with a message naming what the file looks like, for an
 * ELF file (refused here: qv_load_elf_file loads it, quorvik-mkrom makes
 * an image of it), an Intel HEX file, binary data, other text (source, a
 * listing with comments: the message names the line and the field), an
 * empty file, more than 8192 words, or more than 64 MiB. (The CLI's -f
 * keeps its own rule: it runs whatever prefix of hex words its reader
 * takes, up to 8192.) */
QV_EXPORT qv_status qv_load_image_file(qv_machine* m, const char* path);
/* A linked AVR ELF file, through quorvik-mkrom's loader (every loadable
 * segment at its load address). QV_ERR_IO when unreadable, QV_ERR_FORMAT
 * when it is no ELF file, is larger than 64 MiB or the converter refuses it. The converter's warnings (segments left
 * out, one-word LDS/STS) go to the warning handler. */
QV_EXPORT qv_status qv_load_elf_file(qv_machine* m, const char* path);

/* Number of words the last load read (0 before any load). */
QV_EXPORT size_t qv_loaded_words(const qv_machine* m);
/* Bytes of program memory the data-space window at 0x4000 shows. */
QV_EXPORT unsigned qv_window_size(const qv_machine* m);

/* ------------------------------------------------------------------ */
/* Step records                                                        */

enum qv_event_kind {
    QV_EV_REG = 1,      /* register write: number = register as encoded, value */
    QV_EV_STORE = 2,    /* RAM store that prints an "S mem" line: address = RAM
                           index (0..0x7ff), value */
    QV_EV_IO_READ = 3,  /* I/O register read: number = I/O address, value = what
                           the program saw (after the I/O read hook) */
    QV_EV_IO_WRITE = 4, /* I/O register write: number = I/O address, value */
    QV_EV_LOAD = 5,     /* data-space read: address = data address (not wrapped,
                           may exceed 0xffff), value */
    QV_EV_PM_WRITE = 6  /* program-memory word written through the window:
                           address = word index, number = low byte (the latch),
                           value = high byte */
};

enum qv_event_flag {
    QV_EVF_QUIET = 0x01,    /* REG: pointer update of ld/st X+, -X, Y+, -Y, Z+, -Z;
                               the trace prints no line for it */
    QV_EVF_DROPPED = 0x02,  /* STORE: the page-2 lock dropped it (the line still
                               prints, RAM is unchanged) */
    QV_EVF_INDIRECT = 0x04  /* STORE: made through the indirect port (I/O 0x1f);
                               it follows the QV_EV_IO_WRITE of 0x1f */
};

/* One event, in execution order. A load from an I/O address gives
 * QV_EV_IO_READ then QV_EV_LOAD; a store to one gives QV_EV_IO_WRITE
 * (then a QV_EV_STORE for the indirect port). A store to the window gives
 * QV_EV_PM_WRITE only when it writes a word (odd byte, unlocked). */
typedef struct qv_event {
    uint8_t kind;    /* enum qv_event_kind */
    uint8_t flags;   /* enum qv_event_flag */
    uint8_t number;  /* register as encoded, I/O address, or latch byte */
    uint8_t value;
    uint16_t pc;     /* stamp its trace line shows */
    uint16_t sp;
    uint8_t sreg;
    uint8_t reserved[3];
    uint32_t address; /* RAM index, data address or program word index */
} qv_event;

/* No instruction has more events than this (the most is 5: a post-increment
 * load from the indirect port). */
#define QV_MAX_EVENTS 8

enum qv_record_flag {
    QV_REC_SLEEP = 0x01,       /* it was SLEEP (the CLI prints the SLEEP line) */
    QV_REC_SKIP = 0x02,        /* a skip instruction that skipped the next word */
    QV_REC_UNKNOWN = 0x04,     /* undecodable word: warned, ran as NOP */
    QV_REC_UNDEFINED = 0x08,   /* undefined pointer combination: nothing ran,
                                  next_pc == pc, the step answered QV_ERR_UNDEFINED */
    QV_REC_TRANSFER = 0x10,    /* reached by a transfer of control: pc differs
                                  from the previous instruction's pc + 1 (full
                                  width), or the first step after load/reset */
    QV_REC_SREG_CHANGED = 0x20, /* SREG after it differs from SREG after the
                                   previous instruction (0 before the first) */
    QV_REC_TRACED = 0x40,      /* printed a register line or a data-space store
                                  line (indirect-port stores do not count): the
                                  CLI's -d then prints no step line */
    QV_REC_STEP_LINE = 0x80    /* the CLI under -d prints a step line for it:
                                  not SLEEP, not TRACED, TRANSFER or SREG_CHANGED */
};

typedef struct qv_record {
    uint16_t pc;      /* word address of the instruction */
    uint16_t opcode;  /* the word fetched */
    uint16_t next_pc; /* PC after it */
    uint16_t sp;      /* SP after it */
    uint8_t sreg;     /* SREG after it */
    uint8_t reserved[3];
    uint32_t flags;   /* enum qv_record_flag */
    uint64_t index;   /* instructions run before this one since load/reset */
    uint32_t event_count;
    uint32_t reserved2;
    qv_event events[QV_MAX_EVENTS];
} qv_record;

/* Runs one instruction and describes it in *out (out may be NULL).
 * QV_OK, or QV_ERR_UNDEFINED (record flagged, machine unchanged). */
QV_EXPORT qv_status qv_step(qv_machine* m, qv_record* out);

/* Callback of qv_run: answer 0 to go on, non-zero to stop after this one.
 * It may read the machine, which it sees as after the record's
 * instruction, but not change it (the rule at the top: QV_ERR_BUSY): to
 * change the machine, stop the run and call qv_run again. */
typedef int (*qv_record_fn)(void* user, const qv_record* record);

/* Runs up to max_steps instructions, handing each record to on_record
 * (may be NULL: run without records, fastest). Stops early after SLEEP
 * (QV_SLEEP), on an undefined combination (QV_ERR_UNDEFINED, its record
 * is handed over and not counted), or when the callback asks (QV_STOPPED).
 * QV_OK when max_steps ran. *steps_done (may be NULL) counts instructions
 * run. */
QV_EXPORT qv_status qv_run(qv_machine* m, uint64_t max_steps, qv_record_fn on_record, void* user,
                           uint64_t* steps_done);

/* Fills records[0..capacity) one per instruction; stops early as qv_run
 * does (QV_SLEEP after the SLEEP record; QV_ERR_UNDEFINED with the
 * undefined record included in *filled). */
QV_EXPORT qv_status qv_run_batch(qv_machine* m, qv_record* records, size_t capacity, size_t* filled);

/* Instructions run since load/reset (the next record's index). */
QV_EXPORT uint64_t qv_step_count(const qv_machine* m);

/* ------------------------------------------------------------------ */
/* State. None of these has a side effect: no latch, no lock, no event.
 * The setters answer QV_OK, QV_ERR_ARGUMENT for a NULL machine, or
 * QV_ERR_BUSY. */

QV_EXPORT uint16_t qv_get_pc(const qv_machine* m);
QV_EXPORT qv_status qv_set_pc(qv_machine* m, uint16_t pc);
/* number is taken & 0xF onto r16..r31, as the core folds it. */
QV_EXPORT uint8_t qv_get_reg(const qv_machine* m, unsigned number);
QV_EXPORT qv_status qv_set_reg(qv_machine* m, unsigned number, uint8_t value);
QV_EXPORT uint8_t qv_get_sreg(const qv_machine* m);
QV_EXPORT qv_status qv_set_sreg(qv_machine* m, uint8_t value);
QV_EXPORT uint16_t qv_get_sp(const qv_machine* m);
QV_EXPORT qv_status qv_set_sp(qv_machine* m, uint16_t value);

/* I/O registers 0x00..0x3f as stored: the latches 0x03, 0x07, 0x08, the
 * indirect address 0x1e/0x20, the RAM byte 0x1f points at, the status byte
 * 0x32 (settable here, read-only to programs; bits 1-5 stay 0), the
 * command register 0x33 (6 bits; setting it does not change the locks),
 * SPL/SPH 0x3d/0x3e, SREG 0x3f.
 * Other addresses read 0; setting one, or an address above 0x3f, answers
 * QV_ERR_ARGUMENT. */
QV_EXPORT uint8_t qv_get_io(const qv_machine* m, unsigned address);
QV_EXPORT qv_status qv_set_io(qv_machine* m, unsigned address, uint8_t value);

/* The data space as loads see it (I/O below 0x40 as qv_get_io, RAM with
 * its aliases, the window from 0x4000); poke writes RAM whatever the
 * page-2 lock, and program bytes directly (no latch). Addresses up to
 * 0x1ffff (a program forms at most 0x1003e, Y + 63 from 0xffff); beyond
 * that QV_ERR_ARGUMENT. */
QV_EXPORT qv_status qv_peek_data(const qv_machine* m, uint32_t address, uint8_t* value);
QV_EXPORT qv_status qv_poke_data(qv_machine* m, uint32_t address, uint8_t value);
/* RAM by index 0..0x7ff (0x000-0x03f included, which only the indirect
 * port reaches). */
QV_EXPORT qv_status qv_peek_ram(const qv_machine* m, unsigned index, uint8_t* value);
QV_EXPORT qv_status qv_poke_ram(qv_machine* m, unsigned index, uint8_t value);
/* Program memory by word index 0..8191. */
QV_EXPORT qv_status qv_peek_program(const qv_machine* m, unsigned index, uint16_t* word);
QV_EXPORT qv_status qv_poke_program(qv_machine* m, unsigned index, uint16_t word);

/* Times SLEEP ran since load/reset. */
QV_EXPORT uint64_t qv_sleep_count(const qv_machine* m);

/* Called for every I/O register read a program makes (IN, SBIC/SBIS,
 * CBI/SBI, loads and pops below 0x40) with the value the model holds;
 * what it answers is what the program sees. NULL detaches. Peeks do not
 * call it. It runs partway through an instruction, under the rule at the
 * top; what it reads of the machine is the state partway through (PC not
 * yet advanced; inside qv_run and qv_run_batch the step count as at the
 * start of the run). */
typedef uint8_t (*qv_io_read_fn)(void* user, uint8_t address, uint8_t value);
QV_EXPORT qv_status qv_set_io_read_hook(qv_machine* m, qv_io_read_fn hook, void* user);

/* Unknown-opcode warnings ("decoder:59: WARNING: Unknown opcode: 0xffff\n",
 * the CLI's stderr text) and loader warnings. NULL detaches (dropped).
 * It runs inside the step or load that warns, under the rule at the top. */
typedef void (*qv_warning_fn)(void* user, const char* text);
QV_EXPORT qv_status qv_set_warning_handler(qv_machine* m, qv_warning_fn handler, void* user);

/* ------------------------------------------------------------------ */
/* Snapshots: a plain byte buffer of qv_snapshot_size() bytes holding the
 * whole machine state (not the options' handlers), with a format version
 * and a checksum. Restore refuses (QV_ERR_SNAPSHOT, machine unchanged) a
 * buffer of another size or version, one whose checksum fails, and one
 * whose state no machine can be in (the checks are listed in
 * docs/api.md); the message names which.                               */

#define QV_SNAPSHOT_VERSION 1
QV_EXPORT size_t qv_snapshot_size(void);
QV_EXPORT qv_status qv_save(const qv_machine* m, void* buf, size_t size);
QV_EXPORT qv_status qv_restore(qv_machine* m, const void* buf, size_t size);

/* ------------------------------------------------------------------ */
/* Text                                                                */

/* The exact lines the CLI prints for this instruction: its trace lines
 * ("L r16 = ff : PC ...", "S mem[...] ..."), the SLEEP line for SLEEP and,
 * when debug_lines is non-zero, the -d step line. Like snprintf: answers
 * the length of the whole text, writes at most size - 1 bytes and a NUL
 * (nothing when size is 0). QV_FORMAT_MAX always suffices. */
#define QV_FORMAT_MAX 512
QV_EXPORT size_t qv_format_record(const qv_record* record, int debug_lines, char* buf, size_t size);

/* The final report the CLI prints after the SLEEP line, for a run of
 * inst_count instructions. snprintf-like; QV_REPORT_MAX suffices. */
#define QV_REPORT_MAX 2048
QV_EXPORT size_t qv_format_report(const qv_machine* m, uint64_t inst_count, char* buf, size_t size);

/* The instruction as quorvik-dis spells it ("ldi r16, 0x3f",
 * ".word 0xffff"); pc is the word's address (relative targets).
 * snprintf-like. */
QV_EXPORT size_t qv_disassemble(uint16_t word, uint16_t pc, char* buf, size_t size);
/* A whole quorvik-dis listing line: "0000  e30f  ldi r16, 0x3f" with the
 * marks after ';'. snprintf-like. */
QV_EXPORT size_t qv_disassemble_line(uint16_t word, uint16_t pc, char* buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif
