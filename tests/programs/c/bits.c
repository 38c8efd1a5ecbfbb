// Bit manipulation: counting, finding, reversing and rotating bits,
// byte swaps, parity, and bit fields, in 8, 16 and 32 bits.
#include "program.h"

// The builtins take unsigned int, 16 bits wide on the simulated core and 32
// on the host; a 32-bit argument needs the long form there.
#if __SIZEOF_INT__ == 2
#define POPCOUNT32 __builtin_popcountl
#define CLZ32 __builtin_clzl
#define CTZ32 __builtin_ctzl
#define PARITY32 __builtin_parityl
#else
#define POPCOUNT32 __builtin_popcount
#define CLZ32 __builtin_clz
#define CTZ32 __builtin_ctz
#define PARITY32 __builtin_parity
#endif

static const uint32_t kWords[] = {0x00000001UL, 0x80000000UL, 0xFFFFFFFFUL, 0x12345678UL,
                                  0x00F00F00UL, 0xA5A5A5A5UL, 0x00010000UL, 0x7FFFFFFEUL};

static uint32_t reverse32(uint32_t v) {
    uint32_t r = 0;
    for (uint8_t i = 0; i < 32; ++i) {
        r = (r << 1) | (v & 1);
        v >>= 1;
    }
    return r;
}

static uint8_t reverse8(uint8_t v) {
    v = (uint8_t)((v & 0xF0) >> 4 | (v & 0x0F) << 4);
    v = (uint8_t)((v & 0xCC) >> 2 | (v & 0x33) << 2);
    return (uint8_t)((v & 0xAA) >> 1 | (v & 0x55) << 1);
}

static uint32_t rotl32(uint32_t v, uint8_t n) {
    n &= 31;
    return n ? v << n | v >> (32 - n) : v;
}
static uint16_t rotr16(uint16_t v, uint8_t n) {
    n &= 15;
    return n ? (uint16_t)(v >> n | v << (16 - n)) : v;
}
static uint8_t rotl8(uint8_t v, uint8_t n) {
    n &= 7;
    return n ? (uint8_t)(v << n | v >> (8 - n)) : v;
}

struct Fields {
    uint16_t low : 3;
    uint16_t mid : 6;
    uint16_t high : 7;
};

uint8_t compute(uint8_t *out) {
    const uint32_t *w = kWords;
    OPAQUE(w);
    uint8_t *o = out;
    uint32_t digest = FOLD_START;
    for (uint8_t i = 0; i < sizeof kWords / sizeof kWords[0]; ++i) {
        const uint32_t v = w[i];
        o = put8(o, (uint8_t)(POPCOUNT32(v) | PARITY32(v) << 7));
        o = put8(o, (uint8_t)CLZ32(v));
        o = put8(o, (uint8_t)CTZ32(v));
        digest = fold32(digest, reverse32(v));
        digest = fold32(digest, __builtin_bswap32(v));
        digest = fold32(digest, rotl32(v, (uint8_t)(i * 5)));
        digest = fold32(digest, rotr16((uint16_t)v, (uint8_t)(i * 3)));
        digest = fold32(digest, rotl8((uint8_t)(v >> 8), i));
        digest = fold32(digest, reverse8((uint8_t)v));
    }
    o = put32(o, digest);

    // Bit fields packed into one 16-bit word: every write must keep the
    // neighbouring fields.
    uint16_t f0 = 5, f1 = 33, f2 = 100;
    OPAQUE(f0);
    OPAQUE(f1);
    OPAQUE(f2);
    struct Fields f = {f0, f1, f2};
    f.mid = (uint16_t)(f.mid + 40);  // wraps in six bits
    f.low ^= 7;
    f.high = (uint16_t)(f.high - 101);  // wraps in seven bits
    o = put8(o, (uint8_t)f.low);
    o = put8(o, (uint8_t)f.mid);
    o = put8(o, (uint8_t)f.high);

    // Single-bit set, clear, toggle and test over a byte and a word.
    uint8_t b = 0x5A;
    uint16_t h = 0x8001;
    OPAQUE(b);
    OPAQUE(h);
    for (uint8_t i = 0; i < 8; ++i) {
        if (b & (1u << i)) h ^= (uint16_t)(1u << (15 - i));
        b = (uint8_t)(i & 1 ? b | (1u << i) : b & ~(1u << i));
    }
    o = put8(o, b);
    o = put16(o, h);
    return (uint8_t)(o - out);
}
