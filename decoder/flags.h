// SREG updates of the arithmetic, logic and shift instructions. Each flag
// is formed from whole-byte operations on the result and the two plain
// operands, all bits at once, and the new flags replace the old ones with a
// single mask: a chain of one-bit updates through SREG was the critical
// path of every such instruction. A carry-in needs no term of its own
// because it already shows in the result.
#pragma once

#include <array>
#include <cstdint>

namespace flag_detail {
// N, Z, V and S of result r (low 8 bits of the index) with overflow V
// (bit 8 of the index), as SREG bits: S is N xor V.
constexpr std::array<uint8_t, 512> make_nzvs() {
    std::array<uint8_t, 512> table{};
    for (int i = 0; i < 512; ++i) {
        const int r = i & 0xFF, v = i >> 8, n = r >> 7;
        table[i] = static_cast<uint8_t>((r == 0) << 1 | n << 2 | v << 3 | (n ^ v) << 4);
    }
    return table;
}
inline constexpr std::array<uint8_t, 512> kNZVS = make_nzvs();

// The same with C: the low 9 bits of the index are a nine-bit sum or
// difference (the result and the carry or borrow out of bit 7), bit 9 is V.
constexpr std::array<uint8_t, 1024> make_nzvsc() {
    std::array<uint8_t, 1024> table{};
    for (int i = 0; i < 1024; ++i) table[i] = static_cast<uint8_t>(kNZVS[(i & 0xFF) | (i >> 9) << 8] | ((i >> 8) & 1));
    return table;
}
inline constexpr std::array<uint8_t, 1024> kNZVSC = make_nzvsc();
}  // namespace flag_detail

// The SREG bits an instruction does not touch, kept from the old value.
constexpr uint8_t kKeepAdd = 0xC0;    // H S V N Z C change
constexpr uint8_t kKeepLogic = 0xE1;  // S V N Z change
constexpr uint8_t kKeepShift = 0xE0;  // S V N Z C change

inline uint8_t nzvs_bits(uint8_t r, unsigned v) { return flag_detail::kNZVS[r | (v & 1) << 8]; }

// wide: d + s + carry-in, or d - s - carry-in, in full int arithmetic, so
// bit 8 is the carry or borrow out of bit 7 and bit 4 of d ^ s ^ wide the
// one out of bit 3 (H).
inline uint8_t add_sreg(uint8_t old, int wide, uint8_t d, uint8_t s) {
    const unsigned r = static_cast<unsigned>(wide) & 0xFF;
    const unsigned v = ((d ^ r) & (s ^ r)) >> 7;
    const unsigned h = static_cast<unsigned>(d ^ s ^ wide) & 0x10;
    return static_cast<uint8_t>((old & kKeepAdd) | flag_detail::kNZVSC[(wide & 0x1FF) | v << 9] | h << 1);
}

// keep_z: with a carry chain, a zero byte keeps the Z of the bytes before
// it, so SUB then SBC ends with Z set only when the whole difference is zero.
inline uint8_t subtract_sreg(uint8_t old, int wide, uint8_t d, uint8_t s, bool keep_z) {
    const unsigned r = static_cast<unsigned>(wide) & 0xFF;
    const unsigned v = ((d ^ s) & (d ^ r)) >> 7;
    const unsigned h = static_cast<unsigned>(d ^ s ^ wide) & 0x10;
    uint8_t sreg = static_cast<uint8_t>((old & kKeepAdd) | flag_detail::kNZVSC[(wide & 0x1FF) | v << 9] | h << 1);
    if (keep_z) sreg &= old | 0xFD;
    return sreg;
}
