#include "tools/tracecmp/prefix.h"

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
    return std::strchr("dDwWsSbBAzCntrfva", e) != nullptr ||
           (static_cast<unsigned char>(e) < 0x80 && !std::isalnum(static_cast<unsigned char>(e)));
}

// The ten-bit set of digits a class [ ... ] holds, from just after '[';
// false for anything this reading does not know.
bool class_digits(std::string_view p, size_t& i, unsigned& digits) {
    digits = 0;
    if (i < p.size() && p[i] == '^') ++i;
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
            return digits == 0 || digits == 0x3FF;
        }
        first = false;
        int lo = 0;
        if (!element(i, lo)) return false;
        if (lo >= 0 && i + 1 < p.size() && p[i] == '-' && p[i + 1] != ']') {
            ++i;
            int hi = 0;
            if (!element(i, hi) || hi < 0) return false;
            for (int c = std::max(lo, int{'0'}); c <= std::min(hi, int{'9'}); ++c) digits |= 1u << (c - '0');
        } else if (lo >= 0 && is_digit(static_cast<char>(lo))) {
            digits |= 1u << (lo - '0');
        }
    }
    return false;
}

// "{2}", "{2,}", "{2,5}" at i: its length, or 0 when '{' stands for itself.
size_t repetition(std::string_view p, size_t i) {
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
    if (p.find_first_of("\\.+*?()|[]{}^$") == std::string::npos)
        path_ = Path::literal, literal_ = p;
    else if (digits_alike(p))
        path_ = Path::digits_alike;
    const auto& names = regex.NamedCapturingGroups();
    const auto it = names.find("time");
    if (it != names.end()) time_group_ = it->second;
}

bool PrefixMatcher::whole(std::string_view text) {
    if (path_ == Path::literal) return text == literal_;
    if (path_ == Path::regex || text.size() > kKeyBytes)
        return re2::RE2::FullMatch(re2::StringPiece(text.data(), text.size()), regex_);
    char key[kKeyBytes];
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = is_digit(text[i]) ? '0' : text[i];
        key[i] = c;
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    const uint8_t size = static_cast<uint8_t>(text.size());
    if (last_.used && last_.size == size && std::memcmp(last_.key, key, size) == 0) return last_.match;
    Slot& slot = slots_[hash % kSlots];
    if (!slot.used || slot.size != size || std::memcmp(slot.key, key, size) != 0) {
        slot.used = true;
        slot.size = size;
        std::memcpy(slot.key, key, size);
        slot.match = re2::RE2::FullMatch(re2::StringPiece(key, size), regex_);
    }
    last_ = slot;
    return slot.match;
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
    if (n > 16 || !regex_.Match(re2::StringPiece(line.data(), line.size()), 0, line.size(), re2::RE2::ANCHOR_START,
                                groups, n))
        return {};
    return std::string(groups[time_group_].data(), groups[time_group_].size());
}
