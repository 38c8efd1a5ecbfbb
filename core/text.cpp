// Disassembly in quorvik-dis's spelling, from the disassembler's own code.
#include <string>

#include "core/instance.h"
#include "disasm/disasm.h"

namespace {
// Answers the whole length of the text even when it is cut, so a result of size or more tells the
// caller that the buffer was too small. With size 4, "sleep" leaves "sle" and a NUL and answers 5.
size_t copy_string(const std::string& text, char* buf, size_t size) {
    if (buf && size) {
        const size_t k = text.size() < size ? text.size() : size - 1;
        text.copy(buf, k);
        buf[k] = '\0';
    }
    return text.size();
}
}  // namespace

extern "C" {

size_t qv_disassemble(uint16_t word, uint16_t pc, char* buf, size_t size) {
    qv_core::ensure_tables();
    try {
        return copy_string(disassemble(word, pc).text, buf, size);
    } catch (...) {  // only allocation can fail here
        // An exception must not reach a C caller, so a failure becomes an empty string and the
        // answer 0.
        return copy_string(std::string(), buf, size);
    }
}

size_t qv_disassemble_line(uint16_t word, uint16_t pc, char* buf, size_t size) {
    qv_core::ensure_tables();
    try {
        return copy_string(listing_line(pc, word), buf, size);
    } catch (...) {
        return copy_string(std::string(), buf, size);
    }
}

}  // extern "C"
