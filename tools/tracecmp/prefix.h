// The --prefix regex as ACTUAL's lines are read through it. A testbench
// puts it before every line, so the test runs tens of millions of times;
// the shape of the regex is looked at once, and a literal, or a regex to
// which every digit is the same as any other (a time stamp, a cycle count),
// is answered without asking the regex again for each new number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

class PrefixMatcher {
public:
    explicit PrefixMatcher(const re2::RE2& regex);

    // Whether the whole of text is one match of the regex.
    bool whole(std::string_view text);
    // The same for the text before a trace line in a line of line_size
    // bytes, and that the line is no binary data (binary_prefix). padded:
    // seven bytes after text may be read (the trace line after it).
    bool takes(std::string_view text, size_t line_size, bool padded = false);
    // The length of the regex's own match at the start of a line (RE2's
    // leftmost-first match), or 0 when it matches nothing there.
    size_t leading(std::string_view line) const;
    // The text a group named "time" took at the start of the line, or
    // empty (no such group, or no match).
    std::string time(std::string_view line) const;
    bool has_time() const { return time_group_ > 0; }
    const re2::RE2& regex() const { return regex_; }

    // How the regex was judged, for the tests.
    enum class Path { literal, digits_alike, regex };
    Path path() const { return path_; }

private:
    static constexpr size_t kKeyBytes = 48, kSlots = 256;
    struct Slot {
        uint8_t size = 0;
        bool used = false, match = false, nul = false;
        uint8_t odd = 0;  // bytes no text holds (digits are none of them)
        alignas(8) char key[kKeyBytes + 8];
    };
    const Slot* shape_of(std::string_view text, bool padded);

    const re2::RE2& regex_;
    Path path_ = Path::regex;
    std::string literal_;
    int time_group_ = 0;
    // The answers for the shapes seen, a digit standing for every digit:
    // a fixed table, and the last shape again before it.
    Slot slots_[kSlots] = {};
    Slot last_ = {};
};

// Whether every digit is alike to the regex: no digit stands in it as a
// literal, and each class holds all ten digits or none. Then a text and
// the same text with other digits are matched alike.
bool digits_alike(std::string_view pattern);
