// C++ face of <quorvik/quorvik.h>: a machine that owns its handle, text
// as std::string, and the run callback as any callable. Header-only over
// the C API, so C and C++ callers share one library and one ABI.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "quorvik/quorvik.h"

namespace quorvik {

// A failed call (a load, a restore, one refused as busy), with the
// machine's message.
struct Error : std::runtime_error {
    qv_status status;
    Error(qv_status s, const char* message) : std::runtime_error(message), status(s) {}
};

class Machine {
public:
    Machine() : m_(qv_create()) {
        if (!m_) throw std::bad_alloc();
    }
    Machine(const Machine& other) : m_(qv_clone(other.get())) {
        if (!m_) throw std::bad_alloc();
    }
    Machine& operator=(const Machine& other) {
        if (this != &other) *this = Machine(other);
        return *this;
    }
    Machine(Machine&&) noexcept = default;
    Machine& operator=(Machine&&) noexcept = default;

    qv_machine* get() const { return m_.get(); }

    void load_image_file(const std::string& path) { check(qv_load_image_file(get(), path.c_str())); }
    void load_elf_file(const std::string& path) { check(qv_load_elf_file(get(), path.c_str())); }
    void load_words(const std::vector<uint16_t>& words) { check(qv_load_words(get(), words.data(), words.size())); }
    void reset() { check(qv_reset(get())); }
    void set_core_id(bool on) { check(qv_set_core_id(get(), on)); }
    void set_exbi(bool on) { check(qv_set_exbi(get(), on)); }

    // QV_OK or QV_ERR_UNDEFINED; the record says what ran.
    qv_status step(qv_record& record) { return qv_step(get(), &record); }

    // Runs up to max_steps, calling f(const qv_record&) for each; f answers
    // true to stop. Answers the status of qv_run.
    // F may be an rvalue, an lvalue or a const lvalue callable: the
    // pointer handed through the C API is to the referred-to type.
    template <typename F>
    qv_status run(uint64_t max_steps, F&& f, uint64_t* done = nullptr) {
        using Fn = std::remove_reference_t<F>;
        auto call = [](void* user, const qv_record* r) -> int { return (*static_cast<Fn*>(user))(*r) ? 1 : 0; };
        return qv_run(get(), max_steps, call, const_cast<void*>(static_cast<const void*>(std::addressof(f))), done);
    }

    std::vector<unsigned char> save() const {
        std::vector<unsigned char> buf(qv_snapshot_size());
        check(qv_save(get(), buf.data(), buf.size()));
        return buf;
    }
    void restore(const std::vector<unsigned char>& buf) { check(qv_restore(get(), buf.data(), buf.size())); }

    uint16_t pc() const { return qv_get_pc(get()); }
    uint8_t reg(unsigned number) const { return qv_get_reg(get(), number); }
    uint8_t sreg() const { return qv_get_sreg(get()); }
    uint16_t sp() const { return qv_get_sp(get()); }

private:
    struct Destroy {
        void operator()(qv_machine* m) const { qv_destroy(m); }
    };
    void check(qv_status s) const {
        if (s != QV_OK) throw Error(s, qv_error(get()));
    }
    std::unique_ptr<qv_machine, Destroy> m_;
};

// The CLI's lines for a record (with the -d step line when debug).
inline std::string format(const qv_record& r, bool debug = false) {
    char text[QV_FORMAT_MAX];
    const size_t n = qv_format_record(&r, debug, text, sizeof text);
    return std::string(text, n < sizeof text ? n : sizeof text - 1);
}

inline std::string disassemble(uint16_t word, uint16_t pc) {
    char text[96];
    const size_t n = qv_disassemble(word, pc, text, sizeof text);
    return std::string(text, n < sizeof text ? n : sizeof text - 1);
}

}  // namespace quorvik
