// `import quorvik`: the C API as Python objects, for testbenches written in
// Python (cocotb and the like) and for scripting the model.
//
// A Record keeps the raw qv_record it was made from, so quorvik.format()
// prints exactly the CLI's lines for it; its events become Event objects
// only when asked for.
//
// The core runs without the GIL, so other Python threads go on meanwhile;
// it runs in chunks, and between chunks takes the GIL back to let Ctrl-C
// (and any other signal handler) stop the run. A machine that is running
// on one thread refuses every call from another until its callback runs,
// when the core is paused and reading it is safe again.
#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "quorvik/quorvik.h"

namespace py = pybind11;

namespace {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Event {
    qv_event e;
    int kind() const { return e.kind; }
    int flags() const { return e.flags; }
    int number() const { return e.number; }
    int value() const { return e.value; }
    unsigned address() const { return e.address; }
    int pc() const { return e.pc; }
    int sreg() const { return e.sreg; }
    int sp() const { return e.sp; }
    bool quiet() const { return e.flags & QV_EVF_QUIET; }
    bool dropped() const { return e.flags & QV_EVF_DROPPED; }
    bool indirect() const { return e.flags & QV_EVF_INDIRECT; }
};

const char* kind_name(int kind) {
    switch (kind) {
        case QV_EV_REG: return "reg";
        case QV_EV_STORE: return "store";
        case QV_EV_IO_READ: return "io_read";
        case QV_EV_IO_WRITE: return "io_write";
        case QV_EV_LOAD: return "load";
        case QV_EV_PM_WRITE: return "pm_write";
        default: return "?";
    }
}

struct Record {
    qv_record r;
    std::vector<Event> events() const {
        std::vector<Event> out;
        for (uint32_t i = 0; i < r.event_count && i < QV_MAX_EVENTS; ++i) out.push_back({r.events[i]});
        return out;
    }
    // (number, value) of the register writes the trace prints, or of all
    // of them with the quiet pointer updates, in execution order.
    std::vector<std::pair<int, int>> reg_writes(bool with_quiet) const {
        std::vector<std::pair<int, int>> out;
        for (uint32_t i = 0; i < r.event_count && i < QV_MAX_EVENTS; ++i) {
            const qv_event& e = r.events[i];
            if (e.kind == QV_EV_REG && (with_quiet || !(e.flags & QV_EVF_QUIET))) out.emplace_back(e.number, e.value);
        }
        return out;
    }
    std::vector<std::pair<unsigned, int>> stores() const {
        std::vector<std::pair<unsigned, int>> out;
        for (uint32_t i = 0; i < r.event_count && i < QV_MAX_EVENTS; ++i)
            if (r.events[i].kind == QV_EV_STORE) out.emplace_back(r.events[i].address, r.events[i].value);
        return out;
    }
    bool flag(uint32_t f) const { return (r.flags & f) != 0; }
};

std::string format(const Record& rec, bool debug_lines) {
    char buf[QV_FORMAT_MAX];
    const size_t n = qv_format_record(&rec.r, debug_lines, buf, sizeof buf);
    return std::string(buf, n < sizeof buf ? n : sizeof buf - 1);
}

std::string disassemble(unsigned word, unsigned pc) {
    if (word > 0xFFFF || pc > 0xFFFF) throw py::value_error("word and pc are 16-bit values");
    char buf[128];
    qv_disassemble(uint16_t(word), uint16_t(pc), buf, sizeof buf);
    return buf;
}

class Machine {
public:
    Machine(bool core_id, bool exbi) : m_(qv_create()) {
        if (!m_) throw std::bad_alloc();
        check(qv_set_core_id(m_.get(), core_id));
        check(qv_set_exbi(m_.get(), exbi));
    }
    explicit Machine(qv_machine* m) : m_(m) {
        if (!m_) throw std::bad_alloc();
    }

    // Paths as str or any os.PathLike (pathlib.Path).
    void load(const py::object& path) {
        guard();
        const std::string p = fspath(path);
        check(qv_load_image_file(get(), p.c_str()), p);
    }
    void load_elf(const py::object& path) {
        guard();
        const std::string p = fspath(path);
        check(qv_load_elf_file(get(), p.c_str()), p);
    }
    void load_words(const std::vector<unsigned>& words) {
        guard();
        std::vector<uint16_t> w;
        for (unsigned v : words) {
            if (v > 0xFFFF) throw py::value_error("program words are 16-bit values");
            w.push_back(uint16_t(v));
        }
        check(qv_load_words(get(), w.data(), w.size()));
    }
    void reset() {
        guard();
        check(qv_reset(get()));
    }

    // An undefined combination is a record like any other (flagged, and
    // nothing of it ran): a lockstep testbench compares it with the RTL's.
    Record step() {
        guard();
        Record rec{};
        const qv_status s = qv_step(get(), &rec.r);
        if (s != QV_OK && s != QV_ERR_UNDEFINED) check(s);
        return rec;
    }

    // Runs up to max_steps; with a callback, hands it each Record and stops
    // when it answers True. Answers (steps run, why it stopped).
    // The callback's answer counts by its truth, as an if statement reads it.
    std::pair<uint64_t, std::string> run(uint64_t max_steps, std::function<py::object(const Record&)> on_record) {
        guard();
        // An exception must not cross the C library's frames: it is
        // caught here, the run stopped, and it is raised again after.
        struct Ctx {
            Machine* self;
            std::function<py::object(const Record&)>* fn;
            std::exception_ptr error;
        };
        Ctx ctx{this, &on_record, nullptr};
        auto trampoline = [](void* user, const qv_record* r) -> int {
            Ctx* c = static_cast<Ctx*>(user);
            const py::gil_scoped_acquire gil;
            const Paused paused(c->self);
            try {
                const py::object answer = (*c->fn)(Record{*r});
                const int truth = PyObject_IsTrue(answer.ptr());
                if (truth < 0) throw py::error_already_set();
                return truth;
            } catch (...) {
                c->error = std::current_exception();
                return 1;
            }
        };
        const Running running(this);
        uint64_t done = 0;
        qv_status s = QV_OK;
        while (done < max_steps && s == QV_OK) {
            uint64_t chunk_done = 0;
            const uint64_t chunk = std::min(max_steps - done, kChunk);
            {
                const py::gil_scoped_release release;
                s = on_record ? qv_run(m_.get(), chunk, trampoline, &ctx, &chunk_done)
                              : qv_run(m_.get(), chunk, nullptr, nullptr, &chunk_done);
            }
            done += chunk_done;
            if (ctx.error) std::rethrow_exception(ctx.error);
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        }
        if (s != QV_OK && s != QV_SLEEP && s != QV_STOPPED && s != QV_ERR_UNDEFINED) check(s);
        return {done, end_name(s)};
    }

    // In batches of a fixed size, so that a large max_steps costs memory
    // only for the records a run really makes.
    std::vector<Record> records(uint64_t max_steps) {
        guard();
        constexpr size_t kBatch = 4096;
        std::vector<qv_record> raw(kBatch);
        std::vector<Record> out;
        const Running running(this);
        while (out.size() < max_steps) {
            const size_t want = size_t(std::min<uint64_t>(kBatch, max_steps - out.size()));
            size_t filled = 0;
            qv_status s;
            {
                const py::gil_scoped_release release;
                s = qv_run_batch(m_.get(), raw.data(), want, &filled);
            }
            if (s != QV_OK && s != QV_SLEEP && s != QV_ERR_UNDEFINED) check(s);
            for (size_t i = 0; i < filled; ++i) out.push_back({raw[i]});
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
            if (s != QV_OK || filled < want) break;
        }
        return out;
    }

    int pc() const { return qv_get_pc(get()); }
    void set_pc(unsigned v) { guard(); check(qv_set_pc(get(), uint16_t(bounded(v, 0xFFFF, "pc")))); }
    int sreg() const { return qv_get_sreg(get()); }
    void set_sreg(unsigned v) { guard(); check(qv_set_sreg(get(), uint8_t(bounded(v, 0xFF, "sreg")))); }
    int sp() const { return qv_get_sp(get()); }
    void set_sp(unsigned v) { guard(); check(qv_set_sp(get(), uint16_t(bounded(v, 0xFFFF, "sp")))); }
    int reg(unsigned n) const { return qv_get_reg(get(), bounded(n, 31, "register number")); }
    void set_reg(unsigned n, unsigned v) {
        guard();
        check(qv_set_reg(get(), bounded(n, 31, "register number"), uint8_t(bounded(v, 0xFF, "value"))));
    }
    std::vector<int> regs() const {
        std::vector<int> out;
        for (unsigned n = 16; n < 32; ++n) out.push_back(qv_get_reg(get(), n));
        return out;
    }
    int io(unsigned a) const { return qv_get_io(get(), bounded(a, 0x3F, "I/O address")); }
    void set_io(unsigned a, unsigned v) { guard(); check(qv_set_io(get(), a, uint8_t(bounded(v, 0xFF, "value")))); }
    int peek_data(uint32_t a) const {
        uint8_t v = 0;
        check(qv_peek_data(get(), a, &v));
        return v;
    }
    void poke_data(uint32_t a, unsigned v) { guard(); check(qv_poke_data(get(), a, uint8_t(bounded(v, 0xFF, "value")))); }
    int peek_ram(unsigned i) const {
        uint8_t v = 0;
        check(qv_peek_ram(get(), i, &v));
        return v;
    }
    void poke_ram(unsigned i, unsigned v) { guard(); check(qv_poke_ram(get(), i, uint8_t(bounded(v, 0xFF, "value")))); }
    py::bytes ram() const {
        std::string out(2048, '\0');
        for (unsigned i = 0; i < 2048; ++i) {
            uint8_t v = 0;
            qv_peek_ram(get(), i, &v);
            out[i] = char(v);
        }
        return py::bytes(out);
    }
    int peek_program(unsigned i) const {
        uint16_t w = 0;
        check(qv_peek_program(get(), i, &w));
        return w;
    }
    void poke_program(unsigned i, unsigned w) {
        guard();
        check(qv_poke_program(get(), i, uint16_t(bounded(w, 0xFFFF, "word"))));
    }
    uint64_t steps() const { return qv_step_count(get()); }
    uint64_t sleeps() const { return qv_sleep_count(get()); }
    size_t loaded_words() const { return qv_loaded_words(get()); }
    unsigned window_size() const { return qv_window_size(get()); }

    py::bytes save() const {
        std::string buf(qv_snapshot_size(), '\0');
        check(qv_save(get(), buf.data(), buf.size()));
        return py::bytes(buf);
    }
    // Any contiguous bytes-like object (bytes, bytearray, memoryview).
    void restore(const py::buffer& snapshot) {
        guard();
        const py::buffer_info info = snapshot.request();
        if (!PyBuffer_IsContiguous(info.view(), 'C')) throw py::value_error("snapshot must be contiguous bytes");
        check(qv_restore(get(), info.ptr, size_t(info.size * info.itemsize)));
    }
    Machine clone() const { return Machine(qv_clone(get())); }

    std::string report() const {
        char buf[QV_REPORT_MAX];
        const size_t n = qv_format_report(get(), qv_step_count(get()), buf, sizeof buf);
        return std::string(buf, n < sizeof buf ? n : sizeof buf - 1);
    }

private:
    struct Destroy {
        void operator()(qv_machine* m) const { qv_destroy(m); }
    };
    std::unique_ptr<qv_machine, Destroy> m_;
    // Steps between two looks at pending signals: a few milliseconds of
    // the core at its fastest, well inside the tenth of a second Ctrl-C
    // may take even in a sanitizer build.
    static constexpr uint64_t kChunk = uint64_t{1} << 18;
    // Both only read and written with the GIL held. running_: run() or
    // records() is under way (the C library refuses changes from inside
    // it; this flag refuses them from other threads too); paused_: the
    // core waits for the run's callback, so reading is safe.
    bool running_ = false;
    bool paused_ = false;
    struct Running {
        Machine* self;
        explicit Running(Machine* m) : self(m) { self->running_ = true; }
        ~Running() { self->running_ = false; }
    };
    struct Paused {
        Machine* self;
        explicit Paused(Machine* m) : self(m) { self->paused_ = true; }
        ~Paused() { self->paused_ = false; }
    };
    // Before any change: refused while a run is under way, from its
    // callback and from any other thread alike.
    void guard() const {
        if (running_)
            throw Error("the machine is busy: a run callback may read it, not change it (stop the run first), "
                        "and another thread may not use it while it runs");
    }
    // Before any call: while the core runs on another thread, not even a
    // read is safe.
    qv_machine* get() const {
        if (running_ && !paused_) throw Error("the machine is busy running on another thread");
        return m_.get();
    }


    // The message names the file a load failed on, whatever the library's
    // own text says.
    void check(qv_status s, const std::string& what = "") const {
        if (s == QV_OK) return;
        const char* why = qv_error(m_.get());
        std::string text = why && *why ? why : qv_status_name(s);
        if (!what.empty() && text.find(what) == std::string::npos) text = what + ": " + text;
        throw Error(text);
    }
    // The bytes the C library opens: str (in the file-system encoding),
    // bytes or os.PathLike, as open() takes them. A NUL would cut the path
    // short and open another file, so it is refused as open() refuses it.
    static std::string fspath(const py::object& path) {
        const std::string p = py::bytes(py::module_::import("os").attr("fsencode")(path));
        if (p.find('\0') != std::string::npos) throw py::value_error("embedded null byte in path");
        return p;
    }
    static unsigned bounded(unsigned v, unsigned max, const char* what) {
        if (v > max) throw py::value_error(std::string(what) + " out of range");
        return v;
    }
    static std::string end_name(qv_status s) {
        switch (s) {
            case QV_SLEEP: return "sleep";
            case QV_STOPPED: return "stopped";
            case QV_ERR_UNDEFINED: return "undefined";
            default: return "steps";
        }
    }
};

}  // namespace

PYBIND11_MODULE(quorvik, mod) {
    mod.doc() = "quorvik: the reduced-core AVR simulator as a Python module";
    py::register_exception<Error>(mod, "Error", PyExc_RuntimeError);
    mod.attr("API_VERSION") = int(QV_API_VERSION);
    mod.def("api_version", &qv_api_version, "QV_API_VERSION of the linked library");

    // Event kinds and flags, and record flags, under the C API's names.
    mod.attr("EV_REG") = int(QV_EV_REG);
    mod.attr("EV_STORE") = int(QV_EV_STORE);
    mod.attr("EV_IO_READ") = int(QV_EV_IO_READ);
    mod.attr("EV_IO_WRITE") = int(QV_EV_IO_WRITE);
    mod.attr("EV_LOAD") = int(QV_EV_LOAD);
    mod.attr("EV_PM_WRITE") = int(QV_EV_PM_WRITE);
    mod.attr("EVF_QUIET") = int(QV_EVF_QUIET);
    mod.attr("EVF_DROPPED") = int(QV_EVF_DROPPED);
    mod.attr("EVF_INDIRECT") = int(QV_EVF_INDIRECT);
    mod.attr("REC_SLEEP") = int(QV_REC_SLEEP);
    mod.attr("REC_SKIP") = int(QV_REC_SKIP);
    mod.attr("REC_UNKNOWN") = int(QV_REC_UNKNOWN);
    mod.attr("REC_UNDEFINED") = int(QV_REC_UNDEFINED);
    mod.attr("REC_TRANSFER") = int(QV_REC_TRANSFER);

    py::class_<Event>(mod, "Event", "One thing an instruction did, in execution order")
        .def_property_readonly("kind", &Event::kind)
        .def_property_readonly("kind_name", [](const Event& e) { return kind_name(e.e.kind); })
        .def_property_readonly("flags", &Event::flags)
        .def_property_readonly("number", &Event::number, "register as encoded, I/O address, or latch byte")
        .def_property_readonly("value", &Event::value)
        .def_property_readonly("address", &Event::address, "RAM index, data address or program word")
        .def_property_readonly("pc", &Event::pc, "stamp of its trace line")
        .def_property_readonly("sreg", &Event::sreg)
        .def_property_readonly("sp", &Event::sp)
        .def_property_readonly("quiet", &Event::quiet)
        .def_property_readonly("dropped", &Event::dropped)
        .def_property_readonly("indirect", &Event::indirect)
        .def("__repr__", [](const Event& e) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "<Event %s number=%d value=0x%02x address=0x%04x pc=0x%04x flags=%d>",
                          kind_name(e.e.kind), e.e.number, e.e.value, unsigned(e.e.address), e.e.pc, e.e.flags);
            return std::string(buf);
        });

    py::class_<Record>(mod, "Record", "What one instruction did")
        .def_property_readonly("pc", [](const Record& r) { return r.r.pc; })
        .def_property_readonly("opcode", [](const Record& r) { return r.r.opcode; })
        .def_property_readonly("next_pc", [](const Record& r) { return r.r.next_pc; })
        .def_property_readonly("sreg", [](const Record& r) { return r.r.sreg; }, "SREG after it")
        .def_property_readonly("sp", [](const Record& r) { return r.r.sp; }, "SP after it")
        .def_property_readonly("flags", [](const Record& r) { return r.r.flags; })
        .def_property_readonly("index", [](const Record& r) { return r.r.index; },
                               "instructions run before it since load or reset")
        .def_property_readonly("sleep", [](const Record& r) { return r.flag(QV_REC_SLEEP); })
        .def_property_readonly("skip", [](const Record& r) { return r.flag(QV_REC_SKIP); })
        .def_property_readonly("unknown", [](const Record& r) { return r.flag(QV_REC_UNKNOWN); })
        .def_property_readonly("undefined", [](const Record& r) { return r.flag(QV_REC_UNDEFINED); })
        .def_property_readonly("transfer", [](const Record& r) { return r.flag(QV_REC_TRANSFER); })
        .def_property_readonly("events", &Record::events)
        .def("reg_writes", &Record::reg_writes, py::arg("with_quiet") = false,
             "[(number, value)] of the register writes in order; the quiet pointer updates only with with_quiet")
        .def_property_readonly("stores", &Record::stores, "[(RAM index, value)] of the traced stores in order")
        .def("__repr__", [](const Record& r) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "<Record index=%llu pc=0x%04x opcode=0x%04x sreg=0x%02x sp=0x%04x events=%u>",
                          (unsigned long long)r.r.index, r.r.pc, r.r.opcode, r.r.sreg, r.r.sp, r.r.event_count);
            return std::string(buf);
        });

    py::class_<Machine>(mod, "Machine", "One reduced-core AVR machine")
        .def(py::init<bool, bool>(), py::arg("core_id") = false, py::arg("exbi") = false)
        .def("load", &Machine::load, py::arg("path"), "a .mem image (one %04x word per line)")
        .def("load_elf", &Machine::load_elf, py::arg("path"))
        .def("load_words", &Machine::load_words, py::arg("words"))
        .def("reset", &Machine::reset)
        .def("step", &Machine::step, "runs one instruction; its Record")
        .def("run", &Machine::run, py::arg("max_steps"), py::arg("on_record") = nullptr,
             "runs up to max_steps; on_record(record) answering True stops. (steps, 'steps'|'sleep'|'stopped'|'undefined')")
        .def("records", &Machine::records, py::arg("max_steps"), "runs up to max_steps, answers their Records")
        .def_property("pc", &Machine::pc, &Machine::set_pc)
        .def_property("sreg", &Machine::sreg, &Machine::set_sreg)
        .def_property("sp", &Machine::sp, &Machine::set_sp)
        .def("reg", &Machine::reg, py::arg("number"))
        .def("set_reg", &Machine::set_reg, py::arg("number"), py::arg("value"))
        .def_property_readonly("regs", &Machine::regs, "r16..r31")
        .def("io", &Machine::io, py::arg("address"))
        .def("set_io", &Machine::set_io, py::arg("address"), py::arg("value"))
        .def("peek_data", &Machine::peek_data, py::arg("address"))
        .def("poke_data", &Machine::poke_data, py::arg("address"), py::arg("value"))
        .def("peek_ram", &Machine::peek_ram, py::arg("index"))
        .def("poke_ram", &Machine::poke_ram, py::arg("index"), py::arg("value"))
        .def_property_readonly("ram", &Machine::ram, "the 2048 RAM bytes")
        .def("peek_program", &Machine::peek_program, py::arg("index"))
        .def("poke_program", &Machine::poke_program, py::arg("index"), py::arg("word"))
        .def_property_readonly("steps", &Machine::steps)
        .def_property_readonly("sleeps", &Machine::sleeps)
        .def_property_readonly("loaded_words", &Machine::loaded_words)
        .def_property_readonly("window_size", &Machine::window_size)
        .def("save", &Machine::save, "a snapshot of the whole state, as bytes")
        .def("restore", &Machine::restore, py::arg("snapshot"))
        .def("clone", &Machine::clone)
        .def("report", &Machine::report, "the CLI's final report for the instructions run so far");

    mod.def("format", &format, py::arg("record"), py::arg("debug_lines") = false,
            "the exact lines the quorvik CLI prints for this record");
    mod.def("disassemble", &disassemble, py::arg("word"), py::arg("pc") = 0);
}
