#include "core/image_file.h"

#include <algorithm>

#include "tools/mkrom/rom_image.h"

namespace qv_core {
namespace {

// The white space fscanf skips before a field.
bool is_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int hex_value(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Control bytes other than white space do not occur in text of any kind.
bool looks_binary(const std::vector<uint8_t>& file) {
    return std::any_of(file.begin(), file.end(), [](uint8_t c) { return (c < 0x20 && !is_space(c)) || c == 0x7F; });
}

// What a file that is no image looks like; at is where its first field
// that is not a hex word begins.
std::string describe(const std::vector<uint8_t>& file, size_t at) {
    if (looks_like_elf(file))
        return "an ELF file, not a ROM image of hex words: load it with the ELF loader (qv_load_elf_file, "
               "Python's load_elf), or make an image of it with quorvik-mkrom";
    if (looks_binary(file)) return "binary data, not a ROM image of hex words";
    const auto first = std::find_if_not(file.begin(), file.end(), is_space);
    if (first != file.end() && *first == ':')
        return "an Intel HEX file, not a ROM image of hex words: make an image of it with quorvik-mkrom";
    const size_t line = 1 + static_cast<size_t>(std::count(file.begin(), file.begin() + static_cast<long>(at), '\n'));
    size_t end = at;
    while (end < file.size() && !is_space(file[end])) ++end;
    // The quote is of the file, not the reason: a long field is shortened
    // with a mark.
    constexpr size_t kQuote = 24;
    std::string field(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(std::min(end, at + kQuote)));
    if (end - at > kQuote) field += "...";
    return "text, not a ROM image of hex words (source code or a listing?): line " + std::to_string(line) +
           " holds \"" + field + "\", which is not a hex word";
}

}  // namespace

bool read_image_words(const std::vector<uint8_t>& file, uint16_t* words, size_t capacity, size_t& count,
                      std::string& why) {
    count = 0;
    const size_t n = file.size();
    for (size_t i = 0;;) {
        while (i < n && is_space(file[i])) ++i;
        if (i == n) break;
        const size_t begin = i;
        while (i < n && hex_value(file[i]) >= 0) ++i;
        if (i == begin || (i < n && !is_space(file[i]))) {
            why = describe(file, begin);
            return false;
        }
        for (size_t k = begin; k < i; k += 4) {
            if (count == capacity) {
                why = "more than " + std::to_string(capacity) + " words: program memory holds " +
                      std::to_string(capacity);
                return false;
            }
            unsigned word = 0;
            for (size_t d = k; d < std::min(k + 4, i); ++d) word = word << 4 | static_cast<unsigned>(hex_value(file[d]));
            words[count++] = static_cast<uint16_t>(word);
        }
    }
    if (count == 0) {
        why = n ? "no hex words, only white space" : "an empty file: no hex words";
        return false;
    }
    return true;
}

}  // namespace qv_core
