// The byte layout the run target reads, shared with the tools that write
// seeds for it.
//
//   byte 0      bits 0-2  number of option words (0..7)
//               bit 3     the image is binary: each two bytes (low first)
//                         become one word of text, an odd last byte a short
//                         field with no line end after it
//               bits 4-5  separator after each such word: "\n", " ", "\t"
//                         or "\r\n"
//               bit 6     standard output fails once a limit is passed;
//                         byte 1 then holds the limit in units of 64 bytes
//               bit 7     that failure is a closed pipe, not a full disk
//   then        the option words, each ended by a zero byte
//   then        the image: the file's bytes as they are, or binary words
//
// Input that ends early just ends the part it is in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace run_input {

constexpr uint8_t kWordCountMask = 0x07;
constexpr uint8_t kBinaryImage = 0x08;
constexpr int kSeparatorShift = 4;
constexpr uint8_t kFailingOutput = 0x40;
constexpr uint8_t kClosedPipe = 0x80;
constexpr size_t kFailUnit = 64;

constexpr const char* kSeparators[] = {"\n", " ", "\t", "\r\n"};

struct Decoded {
    std::vector<std::string> words;
    std::string image;
    bool failing_output = false;
    bool closed_pipe = false;
    size_t fail_after = 0;  // bytes standard output takes before it fails
};

inline Decoded decode(const uint8_t* data, size_t size) {
    Decoded d;
    size_t i = 0;
    if (size == 0) return d;
    const uint8_t control = data[i++];
    d.failing_output = control & kFailingOutput;
    d.closed_pipe = control & kClosedPipe;
    if (d.failing_output) d.fail_after = (i < size ? data[i++] : 0) * kFailUnit;
    for (int n = control & kWordCountMask; n > 0 && i < size; --n) {
        std::string word;
        while (i < size && data[i] != 0) word += static_cast<char>(data[i++]);
        if (i < size) ++i;  // the zero byte
        d.words.push_back(word);
    }
    if (!(control & kBinaryImage)) {
        d.image.assign(reinterpret_cast<const char*>(data + i), size - i);
        return d;
    }
    const char* separator = kSeparators[(control >> kSeparatorShift) & 3];
    static const char kDigits[] = "0123456789abcdef";
    for (; i + 1 < size; i += 2) {
        const unsigned w = data[i] | data[i + 1] << 8;
        for (int shift = 12; shift >= 0; shift -= 4) d.image += kDigits[(w >> shift) & 15];
        d.image += separator;
    }
    if (i < size) {
        d.image += kDigits[data[i] >> 4];
        d.image += kDigits[data[i] & 15];
    }
    return d;
}

// A binary-image input with the given option words and "\n" separators.
inline std::string encode(const std::vector<std::string>& words, const std::vector<uint16_t>& image) {
    std::string out;
    const size_t n = words.size() < 7 ? words.size() : 7;
    out += static_cast<char>(n | kBinaryImage);
    for (size_t k = 0; k < n; ++k) {
        out += words[k];
        out += '\0';
    }
    for (uint16_t w : image) {
        out += static_cast<char>(w & 0xFF);
        out += static_cast<char>(w >> 8);
    }
    return out;
}

}  // namespace run_input
