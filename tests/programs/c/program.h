// The compute core of a self-checking program. The same source is compiled
// for the host, whose run gives the expected bytes, and with avr-gcc for
// the simulated core, where the results land at data address 0x0040.
#pragma once

#include <stdint.h>

// Writes the results to out[0], out[1], ... and answers how many.
uint8_t compute(uint8_t *out);

// Hides a value from the optimiser: without it the compiler would fold
// most of the work into constants and the simulator would check nothing.
#define OPAQUE(x) __asm__ volatile("" : "+r"(x))

static inline uint8_t *put8(uint8_t *o, uint8_t v) {
    o[0] = v;
    return o + 1;
}
static inline uint8_t *put16(uint8_t *o, uint16_t v) {
    o[0] = (uint8_t)v;
    o[1] = (uint8_t)(v >> 8);
    return o + 2;
}
static inline uint8_t *put32(uint8_t *o, uint32_t v) {
    o = put16(o, (uint16_t)v);
    return put16(o, (uint16_t)(v >> 16));
}

// Folds a value into a running 32-bit digest (FNV-1a over the four bytes),
// for results too many to keep one by one.
static inline uint32_t fold32(uint32_t h, uint32_t v) {
    for (uint8_t i = 0; i < 4; ++i) {
        h ^= (uint8_t)(v >> (8 * i));
        h *= 16777619UL;
    }
    return h;
}
#define FOLD_START 2166136261UL
