/* Insertion sort of 16-bit values from a xorshift generator, refilled on
 * every pass; the checksum is order-sensitive, so a wrong sort shows. Pointer
 * walks with 16-bit compares: loads, stores and compare-only instructions. */
#include "workload.h"

#ifndef PASSES
#define PASSES 1800
#endif

enum { kCount = 64 };
static uint16_t values[kCount];

int main(void) {
    uint16_t x = 0xACE1u;
    uint32_t sum = 0;
    for (uint16_t pass = 0; pass < PASSES; ++pass) {
        for (uint8_t i = 0; i < kCount; ++i) {
            x ^= (uint16_t)(x << 7);
            x ^= (uint16_t)(x >> 9);
            x ^= (uint16_t)(x << 8);
            values[i] = x;
        }
        for (uint8_t i = 1; i < kCount; ++i) {
            const uint16_t v = values[i];
            uint8_t j = i;
            while (j > 0 && values[j - 1] > v) {
                values[j] = values[j - 1];
                --j;
            }
            values[j] = v;
        }
        for (uint8_t i = 0; i < kCount; ++i) sum = (sum << 1 | sum >> 31) ^ values[i];
    }
    finish(sum);
    return 0;
}
