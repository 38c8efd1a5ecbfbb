// Small enough for the smallest reduced-core devices (512 bytes of flash,
// 32 of RAM), and made of what went wrong there when globals were reached
// with one-word LDS/STS: initialised data the start-up code copies, zeroed
// data, and struct fields written one by one.
#include "program.h"

uint8_t samples[5] = {0x93, 0x07, 0x5C, 0xE1, 0x2A};  // .data

struct Stats {
    uint8_t low, high;
    uint16_t total;
    uint8_t rising;
};
struct Stats stats;  // .bss

static void note(uint8_t v, uint8_t previous) {
    if (v < stats.low) stats.low = v;
    if (v > stats.high) stats.high = v;
    stats.total += v;
    if (v > previous) ++stats.rising;
}

uint8_t compute(uint8_t *out) {
    stats.low = 0xFF;
    uint8_t previous = 0;
    for (uint8_t i = 0; i < sizeof samples; ++i) {
        note(samples[i], previous);
        previous = samples[i];
    }
    // Rotate the samples in place and fold them with their positions.
    const uint8_t first = samples[0];
    for (uint8_t i = 0; i < sizeof samples - 1; ++i) samples[i] = (uint8_t)(samples[i + 1] ^ i);
    samples[sizeof samples - 1] = first;

    uint8_t *o = out;
    o = put8(o, stats.low);
    o = put8(o, stats.high);
    o = put16(o, stats.total);
    o = put8(o, stats.rising);
    for (uint8_t i = 0; i < sizeof samples; ++i) o = put8(o, samples[i]);
    return (uint8_t)(o - out);
}
