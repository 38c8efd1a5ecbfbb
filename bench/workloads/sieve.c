/* Sieve of Eratosthenes over a bit array, rebuilt on every pass; the
 * checksum folds in the count and the largest prime. Loads and stores of
 * the array (store trace lines) mixed with bit masks and branches. */
#include "workload.h"

#ifndef PASSES
#define PASSES 240
#endif

enum { kLimit = 1024, kBytes = kLimit / 8 };
static uint8_t composite[kBytes];

static uint8_t mask_of(uint16_t n) { return (uint8_t)(1u << (n & 7)); }

int main(void) {
    uint32_t sum = 0;
    for (uint16_t pass = 0; pass < PASSES; ++pass) {
        for (uint8_t i = 0; i < kBytes; ++i) composite[i] = 0;
        uint16_t count = 0, largest = 0;
        for (uint16_t n = 2; n < kLimit; ++n) {
            if (composite[n >> 3] & mask_of(n)) continue;
            ++count;
            largest = n;
            for (uint16_t m = n + n; m < kLimit; m += n) composite[m >> 3] |= mask_of(m);
        }
        sum = sum * 31u + count + largest + pass;
    }
    finish(sum);
    return 0;
}
