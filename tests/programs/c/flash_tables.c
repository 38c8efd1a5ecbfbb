// Constant tables read from flash through the data-space window at
// 0x4000: a sine table with interpolation, 32-bit powers, a binary search
// over sorted keys and a table of records holding pointers to strings.
#include <string.h>

#include "program.h"

// Reads constant tables of different element widths and writes what it finds as 35 result bytes.
// compute samples the sine table directly and through interpolation, sums the powers, looks up six
// keys with find, and walks the records and the strings they point to. Table pointers and the sine
// inputs pass through OPAQUE first, so the loads really happen at run time.
static const int8_t kSine[65] = {
    0,   3,   6,   9,   12,  16,  19,  22,  25,  28,  31,  34,  37,  40,  43,  46,  49,
    51,  54,  57,  60,  63,  65,  68,  71,  73,  76,  78,  81,  83,  85,  88,  90,  92,
    94,  96,  98,  100, 102, 104, 106, 107, 109, 111, 112, 113, 115, 116, 117, 118, 120,
    121, 122, 122, 123, 124, 125, 125, 126, 126, 126, 127, 127, 127, 127};

static const uint32_t kPowersOf3[] = {1UL,       3UL,        9UL,        27UL,        81UL,
                                      243UL,     729UL,      2187UL,     6561UL,      19683UL,
                                      59049UL,   177147UL,   531441UL,   1594323UL,   4782969UL,
                                      14348907UL, 43046721UL, 129140163UL, 387420489UL,
                                      1162261467UL, 3486784401UL};

static const uint16_t kKeys[] = {3,    8,    21,   55,   144,  377,  987,   2584,
                                 4181, 6765, 10946, 17711, 28657, 46368, 65000, 65535};

struct Record {
    const char *name;
    uint16_t value;
    int8_t delta;
};
static const struct Record kRecords[] = {
    {"carry", 1, -1}, {"zero", 2, 2}, {"negative", 4, -3}, {"overflow", 8, 4},
    {"sign", 16, -5}, {"half", 32, 6}, {"transfer", 64, -7}, {"interrupt", 128, 8},
};

// Sine over a full turn of 256 steps, from the quarter-wave table.
static int8_t sine(uint8_t angle) {
    uint8_t i = angle & 0x3F;
    // The second and fourth quarters run backwards. Angle 0x40 gives i = 64, the peak of 127,
    // which is why the table has 65 entries and not 64.
    if (angle & 0x40) i = (uint8_t)(64 - i);
    const int8_t s = kSine[i];
    return angle & 0x80 ? (int8_t)-s : s;
}

// Linear interpolation between table entries, in 1/16 steps.
static int16_t sine_fine(uint16_t angle16) {
    // The cast drops whole turns: 0x1234 gives whole 0x23 and frac 4, so the result is 96 * 16 +
    // (98 - 96) * 4 = 1544.
    const uint8_t whole = (uint8_t)(angle16 >> 4), frac = angle16 & 15;
    // The cast wraps step 255 to 0, so the last interval joins the start of the turn.
    const int16_t a = sine(whole), b = sine((uint8_t)(whole + 1));
    return (int16_t)(a * 16 + (b - a) * frac);
}

// Binary search over the half-open range lo to hi; keys must ascend, and n may be at most 128 for
// an index to fit the int8_t result. A missing key such as 4182 narrows the range to nothing and
// gives -1, stored as 0xFF.
static int8_t find(const uint16_t *keys, uint8_t n, uint16_t key) {
    uint8_t lo = 0, hi = n;
    while (lo < hi) {
        const uint8_t mid = (uint8_t)((lo + hi) / 2);
        if (keys[mid] == key) return (int8_t)mid;
        if (keys[mid] < key) lo = (uint8_t)(mid + 1);
        else hi = mid;
    }
    return -1;
}

uint8_t compute(uint8_t *out) {
    uint8_t *o = out;
    uint8_t step = 23;
    OPAQUE(step);
    uint8_t angle = 0;
    for (uint8_t i = 0; i < 12; ++i, angle = (uint8_t)(angle + step)) o = put8(o, (uint8_t)sine(angle));
    uint16_t fine = 0x1234;
    OPAQUE(fine);
    o = put16(o, (uint16_t)sine_fine(fine));
    o = put16(o, (uint16_t)sine_fine((uint16_t)(fine * 7)));

    const uint32_t *pow3 = kPowersOf3;
    OPAQUE(pow3);
    uint32_t sum = 0;
    // The exact sum, 5230176601, does not fit and wraps to 935209305.
    for (uint8_t i = 0; i < sizeof kPowersOf3 / sizeof kPowersOf3[0]; ++i) sum += pow3[i];
    o = put32(o, sum);  // (3^21 - 1) / 2, modulo 2^32
    o = put32(o, pow3[20]);

    const uint16_t *keys = kKeys;
    OPAQUE(keys);
    const uint16_t probes[] = {3, 65535, 4181, 4182, 0, 144};
    for (uint8_t i = 0; i < 6; ++i) o = put8(o, (uint8_t)find(keys, 16, probes[i]));

    const struct Record *r = kRecords;
    OPAQUE(r);
    uint16_t mask = 0;
    int16_t deltas = 0;
    uint8_t letters = 0;
    for (uint8_t i = 0; i < 8; ++i) {
        // Each value is a separate bit, so mask shows which names are longer than four letters:
        // 0xCD here.
        if (strlen(r[i].name) > 4) mask |= r[i].value;
        // Multiplying by 3 makes the result depend on the order of the records, not just on their
        // total.
        deltas = (int16_t)(deltas * 3 + r[i].delta);
        letters = (uint8_t)(letters + (uint8_t)r[i].name[1]);
    }
    o = put16(o, mask);
    o = put16(o, (uint16_t)deltas);
    o = put8(o, letters);
    return (uint8_t)(o - out);
}
