// The sieve of Eratosthenes over the odd numbers below 1600, one bit per
// odd number, in a 100-byte array in RAM.
#include "program.h"

// Marks odd composites in a bit array, then scans it for primes. compute clears and fills the
// array before the scan gathers the count, sum, twin pairs and last eight primes. A digest of the
// whole array follows, so a wrong bit anywhere should show.
#define LIMIT 1600u
#define NBITS (LIMIT / 2)  // bit i stands for 2 * i + 1

static uint8_t composite[NBITS / 8];

// Answers the masked bit, so true is any nonzero value, not 1.
static uint8_t is_composite(uint16_t i) { return composite[i >> 3] & (uint8_t)(1u << (i & 7)); }
static void mark(uint16_t i) { composite[i >> 3] |= (uint8_t)(1u << (i & 7)); }

uint8_t compute(uint8_t *out) {
    uint16_t limit = LIMIT;
    OPAQUE(limit);
    const uint16_t nbits = limit / 2;

    for (uint16_t i = 0; i < sizeof composite; ++i) composite[i] = 0;
    mark(0);  // 1 is not a prime
    // The last i tried is 19: 39 * 39 = 1521, while 41 * 41 = 1681 is past the limit.
    for (uint16_t i = 1; (uint32_t)(2 * i + 1) * (2 * i + 1) < limit; ++i) {
        if (is_composite(i)) continue;
        const uint16_t p = 2 * i + 1;
        // Smaller multiples already have a smaller factor. Adding p to the index adds 2 * p to the
        // number: for 3, bits 4, 7, 10 are 9, 15, 21.
        for (uint16_t j = (uint16_t)((p * (uint32_t)p) / 2); j < nbits; j += p) mark(j);
    }

    uint16_t count = 1;  // 2
    uint32_t sum = 2;
    uint16_t twins = 0, last[8] = {0};
    uint16_t previous = 2;
    for (uint16_t i = 1; i < nbits; ++i) {
        if (is_composite(i)) continue;
        const uint16_t p = 2 * i + 1;
        ++count;
        sum += p;
        if (p - previous == 2) ++twins;
        previous = p;
        for (uint8_t k = 0; k < 7; ++k) last[k] = last[k + 1];
        last[7] = p;
    }

    uint32_t digest = FOLD_START;
    // The array size must stay a multiple of 4, or composite[i + 3] would run past its end.
    for (uint16_t i = 0; i < sizeof composite; i += 4)
        digest = fold32(digest, (uint32_t)composite[i] | (uint32_t)composite[i + 1] << 8 |
                                    (uint32_t)composite[i + 2] << 16 |
                                    (uint32_t)composite[i + 3] << 24);

    uint8_t *o = out;
    o = put16(o, count);
    o = put32(o, sum);
    o = put16(o, twins);
    for (uint8_t k = 0; k < 8; ++k) o = put16(o, last[k]);
    o = put32(o, digest);
    return (uint8_t)(o - out);
}
