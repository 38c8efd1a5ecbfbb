// The C API over the library's instances. Nothing here throws past the
// API, exits or writes to the standard streams: failures answer a status
// with the instance's message, warnings go to the caller's handler.

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "core/image_file.h"
#include "core/instance.h"
#include "core/run_loop.h"
#include "diagnostics/report.h"
#include "loaders/rom_image.h"

namespace qv_core {

// Every machine is made through qv_create, which calls this first, so the shared decode table is
// ready before a program is installed or run.
void ensure_tables() { ensure_decode_table(); }

// Formats into the fixed array first and goes to the heap only for a text that does not fit. The
// flag is lowered before the long text is tried and raised only once that text is whole, so
// qv_error picks a finished message either way.
void set_error_v(const qv_machine* m, const char* format, va_list args) {
    va_list again;
    // The first vsnprintf uses up args, so a second pass over the same arguments needs its own
    // copy, taken before that.
    va_copy(again, args);
    const int n = std::vsnprintf(m->error, sizeof m->error, format, args);
    m->error_is_long = false;
    // vsnprintf returns the length the whole text would have, without its terminator, so a result
    // equal to the array's size already means that the last character was cut. The cast keeps the
    // compare signed: a negative result counts as short, not as a huge length.
    if (n >= static_cast<int>(sizeof m->error)) {
        try {
            // The string is sized to n characters, and the call below is given n + 1 because
            // vsnprintf also writes the terminator, which lands on the string's own.
            m->long_error.resize(static_cast<size_t>(n));
            std::vsnprintf(m->long_error.data(), static_cast<size_t>(n) + 1, format, again);
            m->error_is_long = true;
        } catch (const std::bad_alloc&) {
            // Out of memory: the array's text, marked as cut.
            std::memcpy(m->error + sizeof m->error - 4, "...", 4);
        }
    }
    va_end(again);
}

void set_error(const qv_machine* m, const char* format, ...) {
    va_list args;
    va_start(args, format);
    set_error_v(m, format, args);
    va_end(args);
}

// Puts each slot back to the unseen form, so that no decoding of an earlier program outlives it.
// Form and target are written together because they describe the same state; without a target
// table the target is null.
void forget_code(qv_machine* m) {
    const void* const unseen = m->code_targets ? m->code_targets[kSlotUnseen] : nullptr;
    for (CodeSlot& slot : m->code) {
        slot.form = kSlotUnseen;
        slot.target = unseen;
    }
}

// Without a handler nothing is formatted at all. The word is padded to four hex digits, so 0x1f
// shows as 0x001f.
void warn_unknown_opcode(qv_machine* m, uint16_t w) {
    if (!m->warn) return;
    char text[256];
    format_warning(text, sizeof text, kModule, kLineUnknownOpcode, "Unknown opcode: 0x%04x\n", w);
    m->warn(m->warn_user, text);
}

void refuse_undefined(qv_machine* m, int line, uint16_t w, bool show_word) {
    if (show_word)
        format_error(m->error, sizeof m->error, kModule, line, "Results of operation are undefined: 0x%04x", w);
    else
        format_error(m->error, sizeof m->error, kModule, line, "Results of operation are undefined");
}

// Hands one finished text to the caller's handler. That handler may call back into the API, so a
// caller of this function that goes on using m must hold the machine busy, as qv_load_elf_file
// does.
void warn(qv_machine* m, const char* format, ...) {
    if (!m->warn) return;
    char text[256];
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The run loop's warnings fit the array; a loader's, which may name a
    // long path or an ELF file's section, are made whole on the heap.
    std::string whole;
    // text has room for 255 characters and a terminator, so a message of 256 or more takes the
    // heap path.
    if (n >= static_cast<int>(sizeof text)) {
        try {
            whole.resize(static_cast<size_t>(n));
            std::vsnprintf(whole.data(), static_cast<size_t>(n) + 1, format, again);
        } catch (const std::bad_alloc&) {
            // Out of memory: the five bytes from index 251 to 255 become three dots, a newline and
            // the terminator, so the cut text still ends its line. whole is still empty here,
            // which makes the call below choose text.
            std::memcpy(text + sizeof text - 5, "...\n", 5);
        }
    }
    va_end(again);
    m->warn(m->warn_user, whole.empty() ? text : whole.c_str());
}

// The one rule for code of the caller's that runs inside a call on m:
// every call that would change m is refused while one is under way.
bool busy(qv_machine* m) {
    // The usual answer, given before any message is touched, so the check leaves the error text
    // alone on a machine that is not busy.
    if (!m->busy) [[likely]]
        return false;
    // The refusal is recorded on the machine itself, replacing its previous message, so the code
    // inside the callback can read the reason with qv_error.
    set_error(m, "the machine is busy: code called from inside one of its calls (a record callback, an I/O "
                 "hook, a warning handler) may read it, not step, run, load, restore, reset or change it");
    return true;
}

}  // namespace qv_core

using namespace qv_core;

namespace {
// Builds a fresh state beside the old one, carries over what must survive, then replaces the whole
// state in one assignment. RAM, registers, the stack pointer and the program counter thus take the
// initial values of MachineState. Settings kept outside the state, such as exbi, the hook and the
// warning handler, are not touched.
void power_on(qv_machine* m) {
    MachineState& s = m->state;
    MachineState fresh;
    // Program memory and the window it was loaded with survive a reset.
    std::memcpy(fresh.program, s.program, sizeof fresh.program);
    fresh.rom_size = s.rom_size;
    // The core-ID choice lives in m->core_id because the status byte is rebuilt here; without this
    // line a reset would undo qv_set_core_id.
    if (m->core_id) fresh.status |= CORE_ID;
    s = fresh;
    // The counts and the previous values are kept outside MachineState, so the assignment above
    // does not clear them.
    m->steps = 0;
    m->sleeps = 0;
    m->previous_pc = 0;
    m->previous_sreg = 0;
    m->fresh = true;
}

// A const machine too: its message is mutable, so a failed peek still
// replaces the text of an earlier failure.
qv_status fail(const qv_machine* m, qv_status status, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Records the message and hands the status back, so a caller can refuse in one return statement. m
// must not be null, which is why the entry points test for null before they use it.
qv_status fail(const qv_machine* m, qv_status status, const char* format, ...) {
    va_list args;
    va_start(args, format);
    set_error_v(m, format, args);
    va_end(args);
    return status;
}

// Held for the length of a call that may run the caller's code; frees
// the machine at the end when that code destroyed it, however the call
// ends (a C++ callback's exception included).
class Busy {
public:
    // The caller must have checked busy(m) first: a second holder on the same machine would lower
    // the flag at its own end, while the outer call was still running.
    explicit Busy(qv_machine* m) : m_(m) { m_->busy = true; }
    ~Busy() {
        m_->busy = false;
        // qv_destroy only marks a busy machine, and the delete happens here. After a Busy goes out
        // of scope m may therefore be gone, and the code that follows may use only its own locals.
        if (m_->doomed) delete m_;
    }
    // A copy would run the destructor twice, lowering the flag early and deleting a doomed machine
    // a second time.
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    qv_machine* m_;
};

// The ending of a call that succeeded: it drops the message of an earlier failure, so qv_error
// does not report something already past.
qv_status ok(qv_machine* m) {
    clear_error(m);
    return QV_OK;
}

// snprintf's contract for a text already made.
size_t copy_out(const char* text, size_t n, char* buf, size_t size) {
    if (buf && size) {
        const size_t k = n < size ? n : size - 1;
        std::memcpy(buf, text, k);
        buf[k] = '\0';
    }
    return n;
}

}  // namespace

// The common end of every load. It cannot fail, so the loaders do all their checks first, and a
// refused file or word list leaves the old program in place. count must not exceed kProgramWords.
void qv_core::install_words(qv_machine* m, const uint16_t* words, size_t count) {
    MachineState& s = m->state;
    // Words past the program are filled with 0xFFFF, so nothing of a longer earlier program
    // remains. With count 0 the pointer is never read, which lets qv_create pass null.
    for (size_t i = 0; i < kProgramWords; ++i) s.program[i] = i < count ? words[i] : 0xFFFF;
    // Must come before power_on, which carries rom_size over from the old state into the new one.
    s.rom_size = rom_size_for(static_cast<int>(count));
    m->loaded_words = static_cast<uint32_t>(count);
    forget_code(m);
    power_on(m);
}

extern "C" {

unsigned qv_api_version(void) { return QV_API_VERSION; }

// Takes an int and not the enum, so a number that is no status at all still gets a text.
const char* qv_status_name(int status) {
    switch (status) {
    case QV_OK: return "ok";
    case QV_ERR_ARGUMENT: return "bad argument";
    case QV_ERR_IO: return "file cannot be read";
    case QV_ERR_FORMAT: return "file refused";
    case QV_ERR_SNAPSHOT: return "snapshot refused";
    case QV_ERR_UNDEFINED: return "undefined combination";
    case QV_ERR_MEMORY: return "out of memory";
    case QV_SLEEP: return "sleep";
    case QV_STOPPED: return "stopped";
    case QV_ERR_BUSY: return "machine busy";
    default: break;
    }
    return "unknown status";
}

qv_machine* qv_create(void) {
    ensure_tables();
    // The plain form of new would throw through the C interface; this one answers null, which the
    // caller gets as the result.
    qv_machine* m = new (std::nothrow) qv_machine;
    if (m) install_words(m, nullptr, 0);
    return m;
}

// Called from inside one of the machine's own calls, this only marks it, because the run still
// uses the memory; the Busy of that call deletes it on the way out. Null is accepted, as delete
// does nothing with it.
void qv_destroy(qv_machine* m) {
    if (m && m->busy) {
        m->doomed = true;
        return;
    }
    delete m;
}

qv_status qv_reset(qv_machine* m) {
    if (!m) return QV_ERR_ARGUMENT;
    if (busy(m)) return QV_ERR_BUSY;
    power_on(m);
    return ok(m);
}

// Allowed while m is busy, since it only reads m: a record callback can clone the machine in the
// middle of a run. Null is the answer both for a null m and for lack of memory.
qv_machine* qv_clone(const qv_machine* m) {
    if (!m) return nullptr;
    qv_machine* copy = nullptr;
    try {
        copy = new (std::nothrow) qv_machine(*m);
    } catch (const std::bad_alloc&) {  // copying a long message
        return nullptr;
    }
    if (copy) {
        // A clone made inside a call is an ordinary machine of its own.
        copy->busy = false;
        copy->doomed = false;
        // Inside a run with a callback the count and bookkeeping are the
        // record's, which the clone does not share.
        const qv_core::Bookkeeping now = qv_core::bookkeeping(m);
        copy->steps = now.steps;
        copy->previous_pc = now.previous_pc;
        copy->previous_sreg = now.previous_sreg;
        copy->fresh = now.fresh;
        copy->live = nullptr;
    }
    return copy;
}

// The pointer leads into the machine's own storage, so the text lasts only until a later call
// replaces the message or the machine is destroyed. Copy it to keep it.
const char* qv_error(const qv_machine* m) {
    if (!m) return "no machine";
    return m->error_is_long ? m->long_error.c_str() : m->error;
}

// Takes effect at once through the status byte and is also remembered in core_id, from which
// power_on sets the bit again after each reset or load.
qv_status qv_set_core_id(qv_machine* m, int on) {
    if (!m) return QV_ERR_ARGUMENT;
    if (busy(m)) return QV_ERR_BUSY;
    m->core_id = on != 0;
    m->state.status = static_cast<uint8_t>(on ? (m->state.status | CORE_ID) : (m->state.status & ~CORE_ID));
    return ok(m);
}

qv_status qv_set_exbi(qv_machine* m, int on) {
    if (!m) return QV_ERR_ARGUMENT;
    if (busy(m)) return QV_ERR_BUSY;
    m->exbi = on != 0;
    return ok(m);
}

qv_status qv_load_words(qv_machine* m, const uint16_t* words, size_t count) {
    if (!m) return QV_ERR_ARGUMENT;
    if (busy(m)) return QV_ERR_BUSY;
    // The count is checked before the pointer, and a count of 0 needs no pointer: it installs an
    // empty program, with all words 0xFFFF.
    if (count > kProgramWords) return fail(m, QV_ERR_ARGUMENT, "%zu words: program memory holds %d", count, kProgramWords);
    if (count && !words) return fail(m, QV_ERR_ARGUMENT, "no words given");
    install_words(m, words, count);
    return ok(m);
}

// Reads a file to load up to the converter's bound, so that an endless
// input (/dev/zero, a FIFO) or a huge file cannot fill memory; `what` names
// the kind of file no real one of which is that large.
static qv_status read_load_input(qv_machine* m, const char* path, const char* what, std::vector<uint8_t>& file) {
    // Receives the system's error number, which strerror turns into words for the two failures
    // that have one.
    int cause = 0;
    switch (read_input_file(path, file, cause)) {
    case InputRead::ok: return QV_OK;
    case InputRead::cannot_open: return fail(m, QV_ERR_IO, "%s: cannot open: %s", path, std::strerror(cause));
    case InputRead::too_large:
        // Shifting right by 20 turns bytes into MiB: 2097152 >> 20 is 2.
        return fail(m, QV_ERR_FORMAT, "%s: more than %zu MiB: no %s is that large", path, kMaxInputBytes >> 20,
                    what);
    case InputRead::read_error: return fail(m, QV_ERR_IO, "%s: cannot read: %s", path, std::strerror(cause));
    }
    // Reached only if the reader answers a value outside the cases above; the function still
    // returns a failure with a message.
    return fail(m, QV_ERR_IO, "%s: cannot read", path);
}

// Parses the whole file into a local array and installs it only when every word was read, so a
// refused file changes nothing but the message. No Busy is needed, as no code of the caller's runs
// in here.
qv_status qv_load_image_file(qv_machine* m, const char* path) {
    if (!m) return QV_ERR_ARGUMENT;
    if (busy(m)) return QV_ERR_BUSY;
    if (!path) return fail(m, QV_ERR_ARGUMENT, "no path given");
    try {
        std::vector<uint8_t> file;
        if (const qv_status s = read_load_input(m, path, "ROM image", file); s != QV_OK) return s;
        uint16_t words[kProgramWords];
        size_t count = 0;
        std::string why;
        if (!read_image_words(file, words, kProgramWords, count, why))
            return fail(m, QV_ERR_FORMAT, "%s: %s", path, why.c_str());
        install_words(m, words, count);
        return ok(m);
    } catch (const std::bad_alloc&) {
        return fail(m, QV_ERR_MEMORY, "%s: out of memory", path);
    }
}

qv_status qv_load_elf_file(qv_machine* m, const char* path) {
    if (!m) return QV_ERR_ARGUMENT;
    if (busy(m)) return QV_ERR_BUSY;
    if (!path) return fail(m, QV_ERR_ARGUMENT, "no path given");
    // Declared outside the try block so that it outlives the catch clauses: a handler that
    // destroys the machine only dooms it, and the fail calls below can still write their message
    // to it.
    const Busy running(m);  // its warnings go to the caller's handler
    try {
        std::vector<uint8_t> file;
        if (const qv_status s = read_load_input(m, path, "AVR program", file); s != QV_OK) return s;
        // The ELF reader takes its input for ELF and would name the first
        // header field that fails, which misleads for a file of another kind.
        if (!looks_like_elf(file)) return fail(m, QV_ERR_FORMAT, "%s: not an ELF file", path);
        const RomImage image = read_elf_image(file);
        check_fits(image);
        // The image is turned into a plain word list here, while the installed program is still
        // the old one. Warnings go out before the install too, so a handler that reads the machine
        // sees the old program.
        const uint32_t count = image_words(image);
        std::vector<uint16_t> words(count);
        for (uint32_t i = 0; i < count; ++i) words[i] = image_word(image, i);
        for (const std::string& note : image.notes) warn(m, "%s: %s\n", path, note.c_str());
        const LdsStsUse use = find_lds_sts(image);
        if (use.count)
            warn(m,
                 "%s: %u one-word LDS/STS word(s), the first at word %04x: this core reads their "
                 "address with bit 8 the other way round from the assembler\n",
                 path, use.count, use.first_word);
        // Called directly and not through qv_load_words, which would answer QV_ERR_BUSY because
        // this call itself holds the machine.
        install_words(m, words.data(), words.size());
        return ok(m);
    } catch (const MkromError& e) {
        return fail(m, QV_ERR_FORMAT, "%s: %s", path, e.what());
    } catch (const std::bad_alloc&) {
        return fail(m, QV_ERR_MEMORY, "%s: out of memory", path);
    } catch (const std::exception& e) {
        return fail(m, QV_ERR_IO, "%s: %s", path, e.what());
    }
}

size_t qv_loaded_words(const qv_machine* m) { return m ? m->loaded_words : 0; }
unsigned qv_window_size(const qv_machine* m) { return m ? static_cast<unsigned>(m->state.rom_size) : 0; }

qv_status qv_step(qv_machine* m, qv_record* out) {
    if (!m) return QV_ERR_ARGUMENT;
    if (busy(m)) return QV_ERR_BUSY;
    // The kind of sink is a template argument, so a step without a record is compiled separately
    // from one with it. Busy is passed as a type, which leaves it to step_once to create the
    // guard.
    return out ? step_once<Sink::kBatch, Busy>(m, out) : step_once<Sink::kNone, Busy>(m, nullptr);
}

// Both outputs are prepared for failure first: a null or busy machine gives 0 steps done and a
// status, without entering the loop.
qv_status qv_run(qv_machine* m, uint64_t max_steps, qv_record_fn on_record, void* user, uint64_t* steps_done) {
    uint64_t done = 0;
    qv_status st = QV_ERR_ARGUMENT;
    if (m && busy(m)) {
        st = QV_ERR_BUSY;
    } else if (m) {
        // Its scope ends before steps_done is written. If the callback destroyed the machine, m is
        // already freed by then, so the lines after this block use only done and st.
        const Busy running(m);
        // Chosen once for the whole run: the loop without a callback is its own instantiation and
        // is handed an empty RunTarget.
        if (on_record) {
            RunTarget to;
            to.on_record = on_record;
            to.user = user;
            st = run_threaded<Sink::kCallback>(m, max_steps, to, &done);
        } else {
            st = run_threaded<Sink::kNone>(m, max_steps, RunTarget{}, &done);
        }
    }
    if (steps_done) *steps_done = done;
    return st;
}

qv_status qv_run_batch(qv_machine* m, qv_record* records, size_t capacity, size_t* filled) {
    uint64_t n = 0;
    qv_status st = QV_ERR_ARGUMENT;
    if (m && busy(m)) {
        // A null array is refused only when capacity is above 0. With capacity 0 the run is
        // entered with a limit of 0 steps.
        st = QV_ERR_BUSY;
    } else if (m && !records && capacity) {
        st = fail(m, QV_ERR_ARGUMENT, "no records array for %zu records", capacity);
    } else if (m) {
        const Busy running(m);
        RunTarget to;
        to.records = records;
        st = run_threaded<Sink::kBatch>(m, capacity, to, &n);
    }
    // Written on every path, also after a refusal, where it is 0, so a caller may loop over the
    // records without looking at the status first.
    if (filled) *filled = static_cast<size_t>(n);
    return st;
}

// Goes through bookkeeping and not m->steps, because during a run with a callback the current
// count is kept elsewhere; a callback thus reads the right number.
uint64_t qv_step_count(const qv_machine* m) { return m ? qv_core::bookkeeping(m).steps : 0; }
uint64_t qv_sleep_count(const qv_machine* m) { return m ? m->sleeps : 0; }

uint16_t qv_get_pc(const qv_machine* m) { return m ? m->state.pc : 0; }
qv_status qv_set_pc(qv_machine* m, uint16_t pc) {
    if (!m) return QV_ERR_ARGUMENT;
    if (busy(m)) return QV_ERR_BUSY;
    m->state.pc = pc;
    return ok(m);
}
// Only the low four bits of the number count, so 16 and 0 name the same register, and so do 31 and
// 15. No number reaches outside the array.
uint8_t qv_get_reg(const qv_machine* m, unsigned number) { return m ? m->state.regs[number & 0xF] : 0; }
qv_status qv_set_reg(qv_machine* m, unsigned number, uint8_t value) {
    if (!m) return QV_ERR_ARGUMENT;
    if (busy(m)) return QV_ERR_BUSY;
    // Uses the same folding as qv_get_reg, so a value written under one number reads back under
    // it.
    m->state.regs[number & 0xF] = value;
    return ok(m);
}
uint8_t qv_get_sreg(const qv_machine* m) { return m ? m->state.sreg : 0; }
qv_status qv_set_sreg(qv_machine* m, uint8_t value) {
    if (!m) return QV_ERR_ARGUMENT;
    if (busy(m)) return QV_ERR_BUSY;
    m->state.sreg = value;
    return ok(m);
}
uint16_t qv_get_sp(const qv_machine* m) { return m ? m->state.sp : 0; }
qv_status qv_set_sp(qv_machine* m, uint16_t value) {
    if (!m) return QV_ERR_ARGUMENT;
    if (busy(m)) return QV_ERR_BUSY;
    m->state.sp = value;
    return ok(m);
}

uint8_t qv_get_io(const qv_machine* m, unsigned address) {
    if (!m || address >= kIoEnd) return 0;
    return qv_exec::io_value(m->state, static_cast<int>(address));
}

// Writes the state behind an I/O address. Only the addresses listed hold something; others are
// refused with a message, while qv_get_io refuses only those from kIoEnd up.
qv_status qv_set_io(qv_machine* m, unsigned address, uint8_t value) {
    if (!m) return QV_ERR_ARGUMENT;
    if (busy(m)) return QV_ERR_BUSY;
    MachineState& s = m->state;
    switch (address) {
    case IO_PORT03: s.port03 = value; break;
    case IO_PORT07: s.port07 = value; break;
    case IO_PORT08: s.port08 = value; break;
    case IO_IND_HIGH: s.ind_high = value; break;
    // This register is a door to RAM: the byte goes where the two address registers currently
    // point, so set IO_IND_LOW and IO_IND_HIGH first.
    case IO_IND_DATA: s.ram[qv_exec::indirect_address(s)] = value; break;
    case IO_IND_LOW: s.ind_low = value; break;
    // Bits 1-5 of the status byte and 6-7 of the command register do not
    // exist; keeping them 0 keeps every later read what a program could see.
    case IO_STATUS: s.status = value & (PM_LOCK | PAGE2_LOCK | CORE_ID); break;
    // Keeps six bits: writing 0xFF stores 0x3F.
    case IO_COMMAND: s.command = value & 0x3F; break;
    // Each half of the stack pointer is replaced alone. From 0x1234, writing 0xAB here gives
    // 0x12AB, and writing it to SPH gives 0xAB34.
    case SPL: s.sp = static_cast<uint16_t>((s.sp & 0xFF00) | value); break;
    case SPH: s.sp = static_cast<uint16_t>((s.sp & 0x00FF) | (value << 8)); break;
    case IO_SREG: s.sreg = value; break;
    default: return fail(m, QV_ERR_ARGUMENT, "I/O 0x%02x holds nothing", address);
    }
    return ok(m);
}

// Works while the machine is busy, as it changes no state. Success returns QV_OK directly and not
// through ok, so the message of an earlier failure stays readable.
qv_status qv_peek_data(const qv_machine* m, uint32_t address, uint8_t* value) {
    if (!m) return QV_ERR_ARGUMENT;
    if (!value) return fail(m, QV_ERR_ARGUMENT, "no place for the value given");
    if (address > 0x1FFFF) return fail(m, QV_ERR_ARGUMENT, "data address 0x%x is beyond what a program reaches", address);
    *value = qv_exec::data_value(m->state, static_cast<int>(address));
    return QV_OK;
}

// Sorts the address into three ranges in rising order: I/O registers, RAM, then the window onto
// program memory. The order matters, as each test relies on the ones before it having ruled out
// the lower addresses.
qv_status qv_poke_data(qv_machine* m, uint32_t address, uint8_t value) {
    if (!m) return QV_ERR_ARGUMENT;
    if (busy(m)) return QV_ERR_BUSY;
    if (address > 0x1FFFF) return fail(m, QV_ERR_ARGUMENT, "data address 0x%x is beyond what a program reaches", address);
    MachineState& s = m->state;
    // The status of qv_set_io is passed on, so an I/O address that holds nothing is an error here
    // as well.
    if (address < kIoEnd) return qv_set_io(m, address, value);
    if (address < kWindowBase) {
        // RAM repeats through its range: the mask keeps the offset below ram_size, which has to be
        // a power of two for this to work.
        s.ram[address & (s.ram_size - 1)] = value;
        return ok(m);
    }
    // The window repeats in the same way, every rom_size bytes, so rom_size must be a power of two
    // as well.
    const unsigned o = (address - kWindowBase) & static_cast<unsigned>(s.rom_size - 1);
    uint16_t& word = s.program[o >> 1];
    // Two bytes share a word, the even offset being the low one. Offset 5 is the high byte of word
    // 2: writing 0xAB there turns 0x1234 into 0xAB34, while offset 4 would give 0x12AB.
    word = static_cast<uint16_t>((o & 1) ? (word & 0x00FF) | (value << 8) : (word & 0xFF00) | value);
    // The slot holds the decoded form of the word, so it has to be made again; otherwise the old
    // instruction would still run.
    decode_slot(m, static_cast<int>(o >> 1));
    return ok(m);
}

qv_status qv_peek_ram(const qv_machine* m, unsigned index, uint8_t* value) {
    if (!m) return QV_ERR_ARGUMENT;
    if (!value) return fail(m, QV_ERR_ARGUMENT, "no place for the value given");
    if (index >= kRamBytes) return fail(m, QV_ERR_ARGUMENT, "RAM index 0x%x: RAM holds 0x%x bytes", index, kRamBytes);
    *value = m->state.ram[index];
    return QV_OK;
}

// The index goes straight into the array and is not folded to ram_size as qv_poke_data does, so
// any of the kRamBytes bytes can be set.
qv_status qv_poke_ram(qv_machine* m, unsigned index, uint8_t value) {
    if (!m) return QV_ERR_ARGUMENT;
    if (busy(m)) return QV_ERR_BUSY;
    if (index >= kRamBytes) return fail(m, QV_ERR_ARGUMENT, "RAM index 0x%x: RAM holds 0x%x bytes", index, kRamBytes);
    m->state.ram[index] = value;
    return ok(m);
}

qv_status qv_peek_program(const qv_machine* m, unsigned index, uint16_t* word) {
    if (!m) return QV_ERR_ARGUMENT;
    if (!word) return fail(m, QV_ERR_ARGUMENT, "no place for the word given");
    if (index >= kProgramWords) return fail(m, QV_ERR_ARGUMENT, "program word %u: program memory holds %d", index, kProgramWords);
    *word = m->state.program[index];
    return QV_OK;
}

qv_status qv_poke_program(qv_machine* m, unsigned index, uint16_t word) {
    if (!m) return QV_ERR_ARGUMENT;
    if (busy(m)) return QV_ERR_BUSY;
    // The bound is the whole of program memory, not the part seen through the data window or the
    // length of the loaded program.
    if (index >= kProgramWords) return fail(m, QV_ERR_ARGUMENT, "program word %u: program memory holds %d", index, kProgramWords);
    m->state.program[index] = word;
    decode_slot(m, static_cast<int>(index));
    return ok(m);
}

qv_status qv_set_io_read_hook(qv_machine* m, qv_io_read_fn hook, void* user) {
    if (!m) return QV_ERR_ARGUMENT;
    if (busy(m)) return QV_ERR_BUSY;
    // Hook and user pointer are replaced together, and not during a call, so a run never pairs one
    // hook with the other's pointer.
    m->io_hook = hook;
    m->io_user = user;
    return ok(m);
}

qv_status qv_set_warning_handler(qv_machine* m, qv_warning_fn handler, void* user) {
    if (!m) return QV_ERR_ARGUMENT;
    if (busy(m)) return QV_ERR_BUSY;
    // A null handler turns warnings off: the functions that warn test it before they format
    // anything.
    m->warn = handler;
    m->warn_user = user;
    return ok(m);
}

// Builds the lines of one record in a local buffer and then copies out what fits. Register and
// store events come first, in the order recorded, followed by at most one closing line.
size_t qv_format_record(const qv_record* r, int debug_lines, char* buf, size_t size) {
    if (!r) return copy_out("", 0, buf, size);
    // The most is 8 lines and a step line, well inside text; each writer
    // may use kLineRoom bytes from where it starts.
    char text[QV_FORMAT_MAX + trace_text::kLineRoom];
    char* p = text;
    // The record is the caller's and may hold any count; the limit keeps the loop inside the
    // events array.
    const uint32_t count = r->event_count < QV_MAX_EVENTS ? r->event_count : QV_MAX_EVENTS;
    for (uint32_t i = 0; i < count; ++i) {
        const qv_event& e = r->events[i];
        // The quiet flag silences register events only; a store event is printed whatever its
        // flags.
        if (e.kind == QV_EV_REG && !(e.flags & QV_EVF_QUIET))
            p = trace_text::put_reg_line(p, e.number, e.value, e.pc, e.sreg, e.sp);
        else if (e.kind == QV_EV_STORE)
            p = trace_text::put_store_line(p, static_cast<int>(e.address), e.value, e.pc, e.sreg, e.sp);
    }
    // Sleep wins over the step line: a record with both flags gets the sleep line alone, and it
    // gets it even when debug_lines is 0.
    if (r->flags & QV_REC_SLEEP)
        p = trace_text::put_tail_line(p, trace_text::kSleepHead, r->pc, r->sreg, r->sp);
    else if (debug_lines && (r->flags & QV_REC_STEP_LINE))
        p = trace_text::put_tail_line(p, trace_text::kStepHead, r->pc, r->sreg, r->sp);
    return copy_out(text, static_cast<size_t>(p - text), buf, size);
}

size_t qv_format_report(const qv_machine* m, uint64_t inst_count, char* buf, size_t size) {
    if (!m) return copy_out("", 0, buf, size);
    char text[trace_text::kReportMax];
    const size_t n = trace_text::format_final_report(m->state, inst_count, text, sizeof text);
    // n may be the length the report would need, so it is limited to what text can hold before the
    // copy reads that many bytes.
    return copy_out(text, std::min(n, sizeof text - 1), buf, size);
}

}  // extern "C"
