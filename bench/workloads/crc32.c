/* CRC-32 (the reflected 0xEDB88320 polynomial), one bit at a time, over a
 * buffer that each pass rewrites from the previous CRC, so no pass can be
 * folded away. Mostly 32-bit shifts and exclusive-ors: a register write on
 * almost every instruction. */
#include "workload.h"

#ifndef PASSES
#define PASSES 1280
#endif

enum { kBytes = 128 };
static uint8_t buffer[kBytes];

static uint32_t crc32(const uint8_t* p, uint8_t n) {
    uint32_t crc = 0xFFFFFFFFul;
    while (n--) {
        crc ^= *p++;
        for (uint8_t bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320ul : crc >> 1;
    }
    return ~crc;
}

int main(void) {
    uint32_t crc = 0x12345678ul;
    for (uint16_t pass = 0; pass < PASSES; ++pass) {
        for (uint8_t i = 0; i < kBytes; ++i)
            buffer[i] = (uint8_t)((crc >> (8 * (i & 3))) + i);
        crc = crc32(buffer, kBytes);
    }
    finish(crc);
    return 0;
}
