// Signed and unsigned comparisons at the int8 and int16 edges. Each
// relation gives one bit per pair of values; the bits are packed eight to
// a byte, pair (i, j) at bit i * count + j.
#include "program.h"

static const int8_t k8[] = {-128, -127, -1, 0, 1, 126, 127};
static const int16_t k16[] = {-32768, -32767, -256, -1, 0, 1, 255, 256, 32767};

#define N8 (sizeof k8 / sizeof k8[0])
#define N16 (sizeof k16 / sizeof k16[0])

// Kept out of line so each comparison is a compare and a branch on the
// flags, not something the compiler can fold across calls.
__attribute__((noinline)) static uint8_t relations8(int8_t a, int8_t b) {
    uint8_t r = 0;
    if (a < b) r |= 0x01;
    if (a <= b) r |= 0x02;
    if (a > b) r |= 0x04;
    if (a >= b) r |= 0x08;
    if ((uint8_t)a < (uint8_t)b) r |= 0x10;
    if ((uint8_t)a >= (uint8_t)b) r |= 0x20;
    if (a == b) r |= 0x40;
    return r;
}

__attribute__((noinline)) static uint8_t relations16(int16_t a, int16_t b) {
    uint8_t r = 0;
    if (a < b) r |= 0x01;
    if (a <= b) r |= 0x02;
    if (a > b) r |= 0x04;
    if (a >= b) r |= 0x08;
    if ((uint16_t)a < (uint16_t)b) r |= 0x10;
    if ((uint16_t)a > (uint16_t)b) r |= 0x20;
    if (a == b) r |= 0x40;
    return r;
}

static void set_bit(uint8_t *bits, uint8_t index) {
    bits[index >> 3] |= (uint8_t)(1u << (index & 7));
}

uint8_t compute(uint8_t *out) {
    const int8_t *a8 = k8;
    const int16_t *a16 = k16;
    OPAQUE(a8);
    OPAQUE(a16);

    // Seven relations over 49 int8 pairs: 7 bytes each.
    uint8_t *o = out;
    for (uint8_t i = 0; i < 7 * 7; ++i) o[i] = 0;
    for (uint8_t i = 0; i < N8; ++i)
        for (uint8_t j = 0; j < N8; ++j) {
            const uint8_t r = relations8(a8[i], a8[j]);
            for (uint8_t rel = 0; rel < 7; ++rel)
                if (r & (1u << rel)) set_bit(o + 7 * rel, (uint8_t)(i * N8 + j));
        }
    o += 7 * 7;

    // Seven relations over 81 int16 pairs: 11 bytes each.
    for (uint8_t i = 0; i < 7 * 11; ++i) o[i] = 0;
    for (uint8_t i = 0; i < N16; ++i)
        for (uint8_t j = 0; j < N16; ++j) {
            const uint8_t r = relations16(a16[i], a16[j]);
            for (uint8_t rel = 0; rel < 7; ++rel)
                if (r & (1u << rel)) set_bit(o + 11 * rel, (uint8_t)(i * N16 + j));
        }
    o += 7 * 11;

    // Comparisons with constants, which compile to compare-immediate forms.
    uint8_t c = 0;
    for (uint8_t i = 0; i < N16; ++i) {
        const int16_t v = a16[i];
        c = (uint8_t)(c << 1 | (v < 0));
        c ^= (uint8_t)((v > -257) << 1);
        c ^= (uint8_t)((v >= 256) << 2);
        c ^= (uint8_t)(((uint16_t)v > 0x7FFF) << 3);
    }
    o = put8(o, c);
    return (uint8_t)(o - out);
}
