// Sorting in RAM: insertion sort of signed 16-bit values, avr-libc's
// qsort with a comparison function called through a pointer, and a
// bubble sort of bytes with repeats.
#include <stdlib.h>

#include "program.h"

static const int16_t kWords[] = {1234,  -1,   32767, -32768, 0,     77,   -77,    512,
                                 -512,  300,  -300,  1,      -2,    2,    -32767, 32766,
                                 4096,  -999, 999,   15,     -4095, 8191, -8192,  100};
static const uint8_t kBytes[] = {0x80, 0x7F, 0x00, 0xFF, 0x80, 0x01, 0x01, 0xFE,
                                 0x10, 0x7F, 0x00, 0xC3, 0x3C, 0x55, 0xAA, 0x80};

#define NWORDS (sizeof kWords / sizeof kWords[0])
#define NBYTES (sizeof kBytes / sizeof kBytes[0])

static void insertion_sort(int16_t *v, uint8_t n) {
    for (uint8_t i = 1; i < n; ++i) {
        const int16_t key = v[i];
        uint8_t j = i;
        while (j > 0 && v[j - 1] > key) {
            v[j] = v[j - 1];
            --j;
        }
        v[j] = key;
    }
}

// Descending, and never 0 for distinct keys: a result that depends on how
// qsort orders equal elements would differ between C libraries.
static int by_value_descending(const void *a, const void *b) {
    const int16_t x = *(const int16_t *)a, y = *(const int16_t *)b;
    return x < y ? 1 : x > y ? -1 : 0;
}

static void bubble_sort(uint8_t *v, uint8_t n) {
    for (uint8_t pass = 0; pass + 1 < n; ++pass)
        for (uint8_t i = 0; i + 1 < n - pass; ++i)
            if (v[i] > v[i + 1]) {
                const uint8_t t = v[i];
                v[i] = v[i + 1];
                v[i + 1] = t;
            }
}

uint8_t compute(uint8_t *out) {
    const int16_t *w = kWords;
    const uint8_t *b = kBytes;
    OPAQUE(w);
    OPAQUE(b);

    // The arrays are sorted in the result area itself, which keeps the
    // program's RAM small; the values are stored byte by byte so the
    // layout is the same on the host.
    int16_t v[NWORDS];
    for (uint8_t i = 0; i < NWORDS; ++i) v[i] = w[i];
    insertion_sort(v, NWORDS);
    uint8_t *o = out;
    for (uint8_t i = 0; i < NWORDS; ++i) o = put16(o, (uint16_t)v[i]);

    for (uint8_t i = 0; i < NWORDS; ++i) v[i] = w[i];
    qsort(v, NWORDS, sizeof v[0], by_value_descending);
    uint32_t h = FOLD_START;
    for (uint8_t i = 0; i < NWORDS; ++i) h = fold32(h, (uint16_t)v[i]);
    o = put32(o, h);
    o = put16(o, (uint16_t)v[0]);
    o = put16(o, (uint16_t)v[NWORDS - 1]);

    uint8_t *bytes = o;
    for (uint8_t i = 0; i < NBYTES; ++i) bytes[i] = b[i];
    bubble_sort(bytes, NBYTES);
    o += NBYTES;
    return (uint8_t)(o - out);
}
