#include "disasm/disasm.h"

#include <algorithm>
#include <cstdarg>
#include <string_view>

#include "decoder/decode_table.h"
#include "machine/state.h"

namespace {


// The address the GNU assembler means by a one-word LDS/STS word: it reads
// bit 8 the other way round from the core, set for 0x40-0x7F.
int assembler_address(uint16_t w) {
    return ((w & 0x0100) ? 0x40 : 0x80) + ((w >> 5) & 0x30) + (w & 0x0F);
}

// "add r0, r0" folds one register, said once.
void add_note(Disassembly& d, std::string note) {
    if (std::find(d.notes.begin(), d.notes.end(), note) == d.notes.end())
        d.notes.push_back(std::move(note));
}

struct Context {
    uint16_t w, pc;
    const Pattern& row;
    int op[2];
    Disassembly& out;
};

// An operand is spelled by the kind of field it was cut from, so the
// syntax column only says where operands go, never how they look.
void put_operand(Context& c, int index) {
    const Field field = index == 0 ? c.row.op1 : c.row.op2;
    const int v = c.op[index];
    std::string& t = c.out.text;
    if (field == rd5 || field == rr5 || field == rd16) {
        t += string_printf("r%d", v);
        if (v < 16) add_note(c.out, string_printf("r%d folds onto r%d", v, 16 + (v & 0xF)));
    } else if (field == k8 || field == a5 || field == a6) {
        t += string_printf("0x%02x", v);
    } else if (field == b3 || field == s3 || field == q5) {
        t += string_printf("%d", v);
    } else if (field == k7 || field == k12) {
        // The assembler counts the offset in bytes from the next word.
        t += string_printf(".%+d", 2 * v);
        add_note(c.out, string_printf("to %04x", relative_target(c.pc, v)));
    } else if (field == addr7) {
        t += string_printf("0x%04x", v);
        add_note(c.out, string_printf("core uses 0x%04x, the assembler meant 0x%04x", v,
                               assembler_address(c.w)));
    } else {
        t += string_printf("?%d", v);
    }
}

// Where the alternative starting at i ends: the '|' or '}' that closes it,
// or the end of the template.
size_t alternative_end(std::string_view t, size_t i) {
    for (int depth = 0; i < t.size(); ++i) {
        if (t[i] == '{') {
            ++depth;
        } else if (t[i] == '}') {
            if (depth == 0) return i;
            --depth;
        } else if (t[i] == '|' && depth == 0) {
            return i;
        }
    }
    return i;
}

// Copies the syntax template from i, filling "{n}" and choosing in
// "{n:a|b}"; stops at the end or at the '|' or '}' that closes the
// alternative it is in, and answers where.
size_t render(Context& c, std::string_view t, size_t i) {
    while (i < t.size() && t[i] != '|' && t[i] != '}') {
        if (t[i] != '{' || i + 2 >= t.size()) {
            c.out.text += t[i++];
            continue;
        }
        const int index = (t[i + 1] - '1') & 1;
        if (t[i + 2] != ':') {
            put_operand(c, index);
            i += 3;
            continue;
        }
        // Only the chosen alternative is rendered, so only its operands
        // leave notes.
        std::vector<size_t> starts{i + 3};
        size_t end = alternative_end(t, starts.back());
        while (end < t.size() && t[end] == '|') {
            starts.push_back(end + 1);
            end = alternative_end(t, end + 1);
        }
        const int value = c.op[index];
        const size_t chosen = value < 0 ? 0 : std::min<size_t>(value, starts.size() - 1);
        render(c, t, starts[chosen]);
        i = end + 1;
    }
    return i;
}

}  // namespace

Disassembly disassemble(uint16_t w, uint16_t pc) {
    Disassembly out;
    const Pattern* row = find_pattern(w);
    if (!row) {
        // Spelled as data so the listing still assembles to the same word.
        out.text = string_printf(".word 0x%04x", w);
        out.notes.push_back("undecodable: warns and runs as nop");
        return out;
    }
    const DecodedOp op = decode_opcode(w);
    out.decoded = true;
    Context c{w, pc, *row, {op.op1, op.op2}, out};
    render(c, row->syntax, 0);
    if (undefined_combination(w))
        out.notes.push_back("undefined pointer combination: the run ends here with an error");
    return out;
}

int pointer_update_low(uint16_t w) {
    const Pattern* row = find_pattern(w);
    if (!row) return -1;
    const std::string_view name = row->name;
    if (name.size() < 4 || (name.substr(0, 3) != "LD_" && name.substr(0, 3) != "ST_")) return -1;
    if (name.find("_postinc") == std::string_view::npos && name.find("_predec") == std::string_view::npos)
        return -1;
    switch (name[3]) {
    case 'X': return 26;
    case 'Y': return 28;
    case 'Z': return 30;
    default: return -1;
    }
}

bool undefined_combination(uint16_t w) {
    const int low = pointer_update_low(w);
    if (low < 0) return false;
    // Only the numbers 26-31 as encoded; their aliases 10-15 run.
    const int reg = decode_opcode(w).op1;
    return reg == low || reg == low + 1;
}

std::string listing_line(uint16_t pc, uint16_t w) {
    const Disassembly d = disassemble(w, pc);
    std::string line = string_printf("%04x  %04x  ", pc, w) + d.text;
    if (!d.notes.empty()) {
        line.resize(std::max<size_t>(line.size() + 1, 36), ' ');
        line += ';';
        for (size_t i = 0; i < d.notes.size(); ++i) line += (i ? "; " : " ") + d.notes[i];
    }
    return line;
}

std::string string_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}
