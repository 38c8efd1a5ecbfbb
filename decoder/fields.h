// Operand fields of an opcode word. Where a field joins two groups of bits
// they do not overlap, so + and | give the same value.
#pragma once

#include <cstdint>

using Field = int (*)(uint16_t w);

constexpr int sign_extend(int v, int n) { return (v & (1 << (n - 1))) ? v - (1 << n) : v; }

constexpr int none(uint16_t) { return -1; }
constexpr int rd5(uint16_t w) { return (w >> 4) & 0x1F; }
constexpr int rr5(uint16_t w) { return (w & 0x0F) + ((w >> 5) & 0x10); }
constexpr int rd16(uint16_t w) { return 16 + ((w >> 4) & 0x0F); }
constexpr int k8(uint16_t w) { return ((w >> 4) & 0xF0) + (w & 0x0F); }
constexpr int b3(uint16_t w) { return w & 0x07; }
constexpr int s3(uint16_t w) { return (w >> 4) & 0x07; }
constexpr int a5(uint16_t w) { return (w >> 3) & 0x1F; }
constexpr int a6(uint16_t w) { return ((w >> 5) & 0x30) + (w & 0x0F); }
constexpr int k7(uint16_t w) { return sign_extend((w >> 3) & 0x7F, 7); }
constexpr int k12(uint16_t w) { return sign_extend(w & 0x0FFF, 12); }
constexpr int q5(uint16_t w) { return ((w >> 7) & 0x18) + (w & 0x07); }
// Bit 8 clear gives 0x40-0x7F: the opposite of the published one-word
// LDS/STS encoding, and what the hardware this tracer checks decodes.
constexpr int addr7(uint16_t w) { return 0x40 + ((w >> 2) & 0x40) + ((w >> 5) & 0x30) + (w & 0x0F); }
