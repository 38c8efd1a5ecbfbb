// 32-bit arithmetic through libgcc: multiply, unsigned and signed divide
// and modulo, variable shifts, and 16-bit multiply and divide, over
// operands that reach the carries and sign edges.
#include "program.h"

static const uint32_t kA[] = {0x12345678UL, 0xFFFFFFFFUL, 0x80000000UL, 0x00000001UL,
                              0xDEADBEEFUL, 1000003UL,    0x7FFFFFFFUL, 0xFFFF0001UL};
static const uint32_t kB[] = {0x9ABCDEF0UL, 7UL,          0xFFFFFFFEUL, 0x00010000UL,
                              0x1234UL,     97UL,         0x80000001UL, 0xFFFFFFFEUL};

uint8_t compute(uint8_t *out) {
    uint8_t *o = out;
    const uint32_t *a = kA, *b = kB;
    OPAQUE(a);
    OPAQUE(b);

    // The first pair kept whole, so a wrong multiply or divide shows its
    // own bytes.
    uint32_t x = a[0], y = b[0];
    o = put32(o, x * y);
    o = put32(o, y / x);
    o = put32(o, y % x);
    o = put32(o, (uint32_t)((int32_t)y / (int32_t)x));
    o = put32(o, (uint32_t)((int32_t)y % (int32_t)x));

    uint32_t mul = FOLD_START, udiv = FOLD_START, sdiv = FOLD_START;
    for (uint8_t i = 0; i < sizeof kA / sizeof kA[0]; ++i) {
        x = a[i];
        y = b[i];
        mul = fold32(mul, x * y);
        udiv = fold32(udiv, x / y);
        udiv = fold32(udiv, x % y);
        // INT32_MIN / -1 overflows; no pair above divides it that way.
        sdiv = fold32(sdiv, (uint32_t)((int32_t)x / (int32_t)y));
        sdiv = fold32(sdiv, (uint32_t)((int32_t)x % (int32_t)y));
    }
    o = put32(o, mul);
    o = put32(o, udiv);
    o = put32(o, sdiv);

    // Shifts by every count 0..31, both directions, logical and arithmetic.
    uint32_t shl = FOLD_START, shr = FOLD_START, sar = FOLD_START;
    uint32_t v = 0x8123F00DUL;
    OPAQUE(v);
    for (uint8_t n = 0; n < 32; ++n) {
        uint8_t k = n;
        OPAQUE(k);
        shl = fold32(shl, v << k);
        shr = fold32(shr, v >> k);
        sar = fold32(sar, (uint32_t)((int32_t)v >> k));
    }
    o = put32(o, shl);
    o = put32(o, shr);
    o = put32(o, sar);

    // 16-bit multiply and divide: the int16 edges, signed and unsigned.
    uint16_t p = 0xFFFF, q = 0x8000, r = 0x7FFF;
    OPAQUE(p);
    OPAQUE(q);
    OPAQUE(r);
    o = put16(o, (uint16_t)(p * r));
    o = put16(o, (uint16_t)(q * r));
    o = put16(o, (uint16_t)((int16_t)q / (int16_t)r));
    o = put16(o, (uint16_t)((int16_t)q % (int16_t)7));
    o = put16(o, (uint16_t)(p / 10));
    o = put16(o, (uint16_t)(p % 10));

    // 8-bit divide and modulo, signed.
    int8_t s = -128, t = 7;
    OPAQUE(s);
    OPAQUE(t);
    o = put8(o, (uint8_t)(int8_t)(s / t));
    o = put8(o, (uint8_t)(int8_t)(s % t));
    return (uint8_t)(o - out);
}
