/* The DPI-C face of quorvik: what qv_cosim_pkg imports, callable from any
 * simulator's C side (Verilator's C++ and the commercial simulators alike)
 * and from a C++ harness that owns the model itself.
 *
 * A handle (a chandle in SystemVerilog) is one instance: a machine, the
 * record of its last step and the text buffers the string results live in.
 * A string a function returns stays valid until the next call on the same
 * handle. No call prints anything; errors come back as a status and the
 * text of qv_dpi_error, whole (a long path is not cut).
 *
 * The library's rule for code that runs inside a call holds for a handle
 * too: while its step runs (inside qv_dpi_step or qv_dpi_check), code the
 * step calls -- a harness's I/O hook or warning handler on a borrowed
 * machine -- may read the handle, but qv_dpi_step, qv_dpi_check,
 * qv_dpi_load and qv_dpi_set_options on it answer QV_ERR_BUSY
 * (qv_dpi_check: QV_DPI_MODEL_FAILED) and do nothing, and
 * qv_dpi_destroy of it is deferred to the end of the step. */
#ifndef QUORVIK_COSIM_QV_DPI_H
#define QUORVIK_COSIM_QV_DPI_H

#include <stdint.h>

#include "svdpi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What qv_dpi_check compares; qv_lockstep_checker builds the mask from its
 * parameters. Each name is also the field a mismatch report names. */
enum {
    QV_DPI_CHECK_ORDER = 1 << 0,     /* ret_order against the model's step count */
    QV_DPI_CHECK_PC = 1 << 1,        /* ret_pc */
    QV_DPI_CHECK_OPCODE = 1 << 2,    /* ret_insn */
    QV_DPI_CHECK_PC_NEXT = 1 << 3,   /* ret_pc_next */
    QV_DPI_CHECK_REGS = 1 << 4,      /* register writes: count, numbers, values, in order */
    QV_DPI_CHECK_QUIET = 1 << 5,     /* the quiet pointer updates count as register writes */
    QV_DPI_CHECK_STORES = 1 << 6,    /* stores: count, addresses, values, in order */
    QV_DPI_CHECK_SREG = 1 << 7,      /* ret_sreg */
    QV_DPI_CHECK_SP = 1 << 8,        /* ret_sp */
    QV_DPI_CHECK_SLEEP = 1 << 9,     /* ret_sleep */
    QV_DPI_CHECK_UNDEFINED = 1 << 10 /* ret_undefined */
};

/* What qv_dpi_check returns: 0 when everything compared equal, a negative
 * value when the model itself could not step (qv_dpi_error says why), and
 * otherwise the field that differed first. */
enum {
    QV_DPI_MATCH = 0,
    QV_DPI_MODEL_FAILED = -1,
    QV_DPI_DIFF_ORDER = 1,
    QV_DPI_DIFF_PC,
    QV_DPI_DIFF_OPCODE,
    QV_DPI_DIFF_UNDEFINED,
    QV_DPI_DIFF_REG_COUNT,
    QV_DPI_DIFF_REG_NUMBER,
    QV_DPI_DIFF_REG_VALUE,
    QV_DPI_DIFF_REG_QUIET,
    QV_DPI_DIFF_STORE_COUNT,
    QV_DPI_DIFF_STORE_ADDRESS,
    QV_DPI_DIFF_STORE_VALUE,
    QV_DPI_DIFF_SREG,
    QV_DPI_DIFF_SP,
    QV_DPI_DIFF_PC_NEXT,
    QV_DPI_DIFF_SLEEP
};

/* Lifetime. qv_dpi_create never returns NULL unless memory ran out. */
void* qv_dpi_create(void);
void qv_dpi_destroy(void* handle);
/* For a C++ harness that owns its machine: registers it under NAME for a
 * checker whose HANDLE_NAME parameter names it. Returns 0, or -1 when the
 * table of names is full or NAME is too long. A NULL machine unregisters. */
struct qv_machine;
int qv_dpi_register(const char* name, struct qv_machine* machine);
/* The handle a C++ harness registered under NAME with qv_dpi_register, or
 * NULL; the machine stays the harness's (destroying the handle leaves it). */
void* qv_dpi_attach(const char* name);

/* Setup; each returns 0 or a qv_status value. */
int qv_dpi_set_options(void* handle, int core_id, int exbi);
/* A ROM image as qv_load_image_file judges it: an ELF or Intel HEX file,
 * source text or binary data is refused (QV_ERR_FORMAT), as is one of
 * more than 8192 words; a read error is QV_ERR_IO. */
int qv_dpi_load(void* handle, const char* image_path);
/* What the program's ELF file says of its source, for the mismatch
 * report: the C file and line of the instruction ("source: prog.c:21",
 * from the DWARF line table through elfutils' libdw) and the data symbol
 * of a RAM address ("mem[0043] <sum8>"). The ELF file is the one the image
 * was made from, or the image itself. Returns 0, QV_ERR_IO when it cannot
 * be read, QV_ERR_FORMAT when it is not an ELF file (qv_dpi_error says
 * why). Lines need DWARF: avr-gcc's plain -g writes stabs, which name no
 * line here (build with -gdwarf-4; the report says so). */
int qv_dpi_load_source(void* handle, const char* elf_path);
const char* qv_dpi_error(void* handle);
/* Program-memory words the loaded image filled: the count that sets the size
 * of the program-memory window, which an RTL core must be told. */
int qv_dpi_image_words(void* handle);

/* One step of the model; the record stays in the handle. Returns 0 or a
 * qv_status value (QV_ERR_UNDEFINED: the step was an undefined pointer
 * combination and the run is over; QV_ERR_ARGUMENT before any
 * qv_dpi_load of an owned model, which would otherwise run a program
 * memory of 0xffff words). */
int qv_dpi_step(void* handle);
long long qv_dpi_steps(void* handle);

/* Fields of the last record. */
int qv_dpi_rec_pc(void* handle);
int qv_dpi_rec_opcode(void* handle);
int qv_dpi_rec_next_pc(void* handle);
int qv_dpi_rec_sreg(void* handle);
int qv_dpi_rec_sp(void* handle);
int qv_dpi_rec_flags(void* handle);
int qv_dpi_rec_sleep(void* handle);
int qv_dpi_rec_undefined(void* handle);
int qv_dpi_rec_event_count(void* handle);
/* Event I of the last record; returns 0, or -1 when there is no such event
 * or an output pointer is NULL. */
int qv_dpi_rec_event(void* handle, int index, int* kind, int* flags, int* number, int* value,
                     int* address, int* pc, int* sreg, int* sp);

/* The lockstep call: steps the model once and compares its record with one
 * retired instruction, fields as the retire port carries them (packed
 * arrays entry 0 first, as in bit [2:0][7:0]). CHECK says which fields
 * count. On a mismatch qv_dpi_report holds the whole report. */
int qv_dpi_check(void* handle, int check, long long order, int pc, int insn, int pc_next, int sreg,
                 int sp, int sleep, int undefined, int reg_count, const svBitVecVal* reg_num,
                 const svBitVecVal* reg_val, const svBitVecVal* reg_quiet, int st_count,
                 const svBitVecVal* st_addr, const svBitVecVal* st_val);
/* The field a qv_dpi_check result names, as the report does. */
const char* qv_dpi_diff_name(int diff);
/* The report of the last mismatch (or model failure); "" when there was none. */
const char* qv_dpi_report(void* handle);

/* Text. */
const char* qv_dpi_disassemble(void* handle, int word, int pc);
/* The last record as the quorvik CLI would print it (without step lines). */
const char* qv_dpi_format_record(void* handle);
/* Unknown-opcode warnings the model raised so far (it never prints them);
 * 0 for a borrowed machine, whose warnings go where its owner says. */
long long qv_dpi_warnings(void* handle);

/* The end-of-run state compare. The design exports
 *     int qv_state_read(int space, int index)
 * (export "DPI-C" function in SystemVerilog) answering one location of its
 * architectural state, or -1 for one it does not hold, and calls
 * qv_dpi_state_source() once (a context import) so that the shim knows its
 * scope; a checker can name the scope instead (STATE_SCOPE, an
 * svGetScopeFromName name). Spaces and their indices: */
enum {
    QV_DPI_STATE_REG = 0,     /* 0..15: r16..r31 */
    QV_DPI_STATE_SREG = 1,    /* 0 */
    QV_DPI_STATE_SP = 2,      /* 0: 16 bits */
    QV_DPI_STATE_PC = 3,      /* 0: 16 bits, the word address of the next instruction */
    QV_DPI_STATE_RAM = 4,     /* 0..2047 */
    QV_DPI_STATE_IO = 5,      /* I/O address: 0x03 0x07 0x08 0x1e 0x20 0x32 0x33 are read */
    QV_DPI_STATE_PROGRAM = 6  /* 0..8191: program words */
};
int qv_dpi_state_source(void);
/* The design's scope for this handle's state reads, by name; "" (the
 * default) takes the one that registered. */
void qv_dpi_set_state_scope(void* handle, const char* scope);
/* Compares the design's state with the model's: answers the number of
 * locations that differ (qv_dpi_report lists the first MAX_LISTED and
 * counts the rest), or -1 when there is nothing to read the design's side
 * by. qv_dpi_state_summary says what was compared, for the verdict. */
int qv_dpi_compare_state(void* handle, int max_listed);
const char* qv_dpi_state_summary(void* handle);
/* A reset of the core in mid-run: the model is reset too (qv_reset) and,
 * with FROM_CORE set, takes the design's RAM and program memory as they
 * are; answers the locations taken that differed from the model's, or -1
 * when none were taken (the model then keeps its own RAM). */
int qv_dpi_reset(void* handle, int from_core);

#ifdef __cplusplus
}
#endif

#endif
