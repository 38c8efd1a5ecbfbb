/*
 * Decides whether the text before a trace line is one whole match of the prefix regex, calling RE2
 * as seldom as it can. The constructor sorts the regex once; if digits_alike accepts it, shape_of
 * turns each digit into '0' and remembers the answer, so "100 ns" and "237 ns" share one RE2 call.
 * This holds only while digits_alike returns false for every construct it does not understand,
 * which costs speed but no correctness. whole and takes use the remembered answers, while leading
 * and time ask RE2 each time. shape_of writes to the table without a lock, so two threads must not
 * share a matcher.
 */
#include "tools/tracecmp/prefix.h"

#include "tools/tracecmp/line_shape.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An escape outside a class that matches no digit or every digit, or a
// punctuation mark or white-space letter standing for itself.
bool uniform_escape(char e) {
    // Letters and digits outside this list are refused because they may name a digit, as \x31
    // names '1'.
    return std::strchr("dDwWsSbBAzCntrfva", e) != nullptr ||
           (static_cast<unsigned char>(e) < 0x80 && !std::isalnum(static_cast<unsigned char>(e)));
}

// The ten-bit set of digits a class [ ... ] holds, from just after '[';
// false for anything this reading does not know.
bool class_digits(std::string_view p, size_t& i, unsigned& digits) {
    digits = 0;
    // Negation can be ignored: the complement of all ten digits is none, and the other way round.
    if (i < p.size() && p[i] == '^') ++i;
    // A ']' directly after '[' or '[^' is a member of the class, not its end.
    bool first = true;
    auto element = [&](size_t& j, int& ch) -> bool {
        // One character of the class at j: ch its byte, or -1 for a set.
        if (p[j] == '\\') {
            if (j + 1 >= p.size()) return false;
            const char e = p[j + 1];
            j += 2;
            if (e == 'd' || e == 'w' || e == 'S') {
                digits = 0x3FF;
                ch = -1;
            } else if (e == 'D' || e == 'W' || e == 's') {
                ch = -1;
            } else if (std::strchr("ntrfva", e)) {
                // Any byte below '0' stands in equally well for a control character, since only
                // the digits a range covers matter.
                ch = ' ';
            } else if (static_cast<unsigned char>(e) < 0x80 && !std::isalnum(static_cast<unsigned char>(e))) {
                ch = static_cast<unsigned char>(e);
            } else {
                return false;
            }
            return true;
        }
        if (p[j] == '[' && j + 1 < p.size() && p[j + 1] == ':') {
            const size_t end = p.find(":]", j + 2);
            if (end == std::string_view::npos) return false;
            // Every named class holds all digits or none.
            const std::string_view name = p.substr(j + 2, end - j - 2);
            if (name == "digit" || name == "alnum" || name == "xdigit" || name == "word" || name == "graph" ||
                name == "print")
                digits = 0x3FF;
            j = end + 2;
            ch = -1;
            return true;
        }
        ch = static_cast<unsigned char>(p[j++]);
        return true;
    };
    while (i < p.size()) {
        if (p[i] == ']' && !first) {
            ++i;
            // [0-9a-f] gives 0x3FF and passes; [0-4] gives 0x1F and is refused.
            return digits == 0 || digits == 0x3FF;
        }
        first = false;
        int lo = 0;
        if (!element(i, lo)) return false;
        // A '-' just before ']' is an ordinary character and starts no range.
        if (lo >= 0 && i + 1 < p.size() && p[i] == '-' && p[i + 1] != ']') {
            ++i;
            int hi = 0;
            if (!element(i, hi) || hi < 0) return false;
            // Clips the range to the digits: [+-9] covers all ten, while [5-z] covers only 5 to 9
            // and makes the class fail.
            for (int c = std::max(lo, int{'0'}); c <= std::min(hi, int{'9'}); ++c) digits |= 1u << (c - '0');
        } else if (lo >= 0 && is_digit(static_cast<char>(lo))) {
            digits |= 1u << (lo - '0');
        }
    }
    return false;
}

// "{2}", "{2,}", "{2,5}" at i: its length, or 0 when '{' stands for itself.
size_t repetition(std::string_view p, size_t i) {
    // The digits in a repetition are counts, not text to match, so the caller has to step over
    // them. "{2,5}" gives 5; "{,5}" gives 0, and its 5 is then taken for a literal digit.
    size_t j = i + 1;
    const size_t a = j;
    while (j < p.size() && is_digit(p[j])) ++j;
    if (j == a) return 0;
    if (j < p.size() && p[j] == ',') {
        ++j;
        while (j < p.size() && is_digit(p[j])) ++j;
    }
    return j < p.size() && p[j] == '}' ? j + 1 - i : 0;
}

}  // namespace

bool digits_alike(std::string_view p) {
    for (size_t i = 0; i < p.size();) {
        const char c = p[i];
        if (c == '\\') {
            if (i + 1 >= p.size() || !uniform_escape(p[i + 1])) return false;
            i += 2;
        } else if (c == '[') {
            unsigned digits = 0;
            ++i;
            if (!class_digits(p, i, digits)) return false;
        } else if (c == '{') {
            const size_t n = repetition(p, i);
            i += n ? n : 1;
        } else if (c == '(' && p.substr(i, 4) == "(?P<") {
            // Steps over the group's name, since a digit in it is not matched against any text.
            const size_t end = p.find('>', i);
            if (end == std::string_view::npos) return false;
            i = end + 1;
        } else if (c == '(' && p.substr(i, 3) == "(?<") {
            const size_t end = p.find('>', i);
            if (end == std::string_view::npos) return false;
            i = end + 1;
        } else if (is_digit(c)) {
            return false;
        } else {
            ++i;
        }
    }
    return true;
}

PrefixMatcher::PrefixMatcher(const re2::RE2& regex) : regex_(regex) {
    const std::string& p = regex.pattern();
    // Tested before digits_alike, so a plain text with digits in it is still compared directly.
    if (p.find_first_of("\\.+*?()|[]{}^$") == std::string::npos)
        path_ = Path::literal, literal_ = p;
    else if (digits_alike(p))
        path_ = Path::digits_alike;
    const auto& names = regex.NamedCapturingGroups();
    const auto it = names.find("time");
    // Groups are numbered from 1, so the initial 0 means there is no such group.
    if (it != names.end()) time_group_ = it->second;
}

const PrefixMatcher::Slot* PrefixMatcher::shape_of(std::string_view text, bool padded) {
    // Null tells the caller to ask RE2 about the text itself.
    if (path_ != Path::digits_alike || text.size() > kKeyBytes) return nullptr;
    // Eight bytes at a time: each digit becomes '0', and the shape is
    // compared with the last one before anything else is done.
    constexpr uint64_t ones = 0x0101010101010101ULL;
    alignas(8) char key[kKeyBytes + 8];
    const size_t words = (text.size() + 7) / 8;
    bool same = last_.used && last_.size == text.size();
    for (size_t w = 0; w < words; ++w) {
        // The last word holds the text's last bytes and zeros after them.
        uint64_t x = 0;
        const size_t left = text.size() - 8 * w;
        if (padded) {
            std::memcpy(&x, text.data() + 8 * w, 8);
            // Clears the bytes read past the text; with 3 left the mask is 0xFFFFFF. The low bytes
            // are the first in memory on a little-endian machine. A full word is left out because
            // a shift by 64 is undefined.
            if (left < 8) x &= (uint64_t{1} << (8 * left)) - 1;
        } else {
            std::memcpy(&x, text.data() + 8 * w, std::min<size_t>(8, left));
        }
        // Dropping the top bits keeps the sums from carrying into the next byte. Adding 0x50 sets
        // the top bit from '0' up and adding 0x46 from ':' up, so '7' (0x37) gives 0x87 and 0x7D
        // and counts as a digit. ~x rules out bytes from 0x80.
        const uint64_t low = x & (0x7F * ones);
        const uint64_t digit = (low + 0x50 * ones) & ~(low + 0x46 * ones) & ~x & (0x80 * ones);
        const uint64_t mask = (digit >> 7) * 0xFF;
        x = (x & ~mask) | (0x30 * ones & mask);
        std::memcpy(key + 8 * w, &x, 8);
        uint64_t l;
        std::memcpy(&l, last_.key + 8 * w, 8);
        same = same && l == x;
    }
    if (same) return &last_;
    // The whole key is compared and stored, so its tail must be zeros.
    std::memset(key + 8 * words, 0, sizeof key - 8 * words);
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < text.size(); ++i) hash = (hash ^ static_cast<unsigned char>(key[i])) * 16777619u;
    Slot& slot = slots_[hash % kSlots];
    // A slot that holds another shape is simply overwritten, and the lost answer is worked out
    // again when needed. The size is compared too, since the zero padding looks like NUL bytes in
    // the text.
    if (!slot.used || slot.size != text.size() || std::memcmp(slot.key, key, kKeyBytes + 8) != 0) {
        slot.used = true;
        slot.size = static_cast<uint8_t>(text.size());
        std::memcpy(slot.key, key, sizeof key);
        // Matches the key, not the text, which is valid only because the regex treats all digits
        // alike.
        slot.match = re2::RE2::FullMatch(re2::StringPiece(key, text.size()), regex_);
        slot.nul = std::memchr(key, 0, text.size()) != nullptr;
        slot.odd = 0;
        for (size_t i = 0; i < text.size(); ++i) slot.odd += odd_byte(static_cast<unsigned char>(key[i]));
    }
    // The result points to last_, so it holds only until the next call.
    last_ = slot;
    return &last_;
}

bool PrefixMatcher::whole(std::string_view text) {
    if (path_ == Path::literal) return text == literal_;
    if (const Slot* s = shape_of(text, false)) return s->match;
    return re2::RE2::FullMatch(re2::StringPiece(text.data(), text.size()), regex_);
}

bool PrefixMatcher::takes(std::string_view text, size_t line_size, bool padded) {
    if (const Slot* s = shape_of(text, padded))
        return s->match && !s->nul && !(s->odd >= kBinaryMinimum && s->odd * size_t{2} > line_size);
    return !binary_prefix(text, line_size) && whole(text);
}

size_t PrefixMatcher::leading(std::string_view line) const {
    re2::StringPiece match;
    if (!regex_.Match(re2::StringPiece(line.data(), line.size()), 0, line.size(), re2::RE2::ANCHOR_START, &match, 1))
        return 0;
    return match.size();
}

std::string PrefixMatcher::time(std::string_view line) const {
    if (!time_group_) return {};
    re2::StringPiece groups[16];
    const int n = time_group_ + 1;
    // The array holds groups 0 to 15, so a time group numbered higher gives an empty string.
    if (n > 16 || !regex_.Match(re2::StringPiece(line.data(), line.size()), 0, line.size(), re2::RE2::ANCHOR_START,
                                groups, n))
        return {};
    return std::string(groups[time_group_].data(), groups[time_group_].size());
}
