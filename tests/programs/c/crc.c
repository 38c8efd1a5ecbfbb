// Bitwise CRCs over messages read from flash: CRC-8 (polynomial 0x07),
// CRC-16/CCITT-FALSE and the reflected CRC-32 of zip and Ethernet.
#include <string.h>

#include "program.h"

// Runs each of three messages through bitwise CRCs of 8, 16 and 32 bits, each starting afresh, and
// appends 1 + 2 + 4 bytes per message, 21 in all.
static const char kCheck[] = "123456789";
static const char kText[] =
    "The reduced core keeps sixteen registers and maps its flash into the data space.";
static const uint8_t kBinary[] = {0x00, 0xFF, 0x80, 0x01, 0x7F, 0xFE, 0x55, 0xAA, 0x00, 0x00};

// Starts at zero, so leading zero bytes leave the sum at 0; the other two CRCs start with all ones
// and do change.
static uint8_t crc8(const uint8_t *p, uint8_t n) {
    uint8_t crc = 0;
    while (n--) {
        crc ^= *p++;
        for (uint8_t k = 0; k < 8; ++k) crc = (uint8_t)(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

static uint16_t crc16(const uint8_t *p, uint8_t n) {
    uint16_t crc = 0xFFFF;
    while (n--) {
        // The byte enters at the top because the loop shifts left and tests bit 15.
        crc ^= (uint16_t)(*p++ << 8);
        for (uint8_t k = 0; k < 8; ++k)
            crc = (uint16_t)(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

static uint32_t crc32(const uint8_t *p, uint8_t n) {
    uint32_t crc = 0xFFFFFFFFUL;
    while (n--) {
        crc ^= *p++;
        for (uint8_t k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320UL : crc >> 1;
    }
    return ~crc;
}

uint8_t compute(uint8_t *out) {
    const uint8_t *msgs[3] = {(const uint8_t *)kCheck, (const uint8_t *)kText, kBinary};
    // kBinary starts with a zero byte, where strlen would stop at length 0, so sizeof supplies its
    // 10.
    const uint8_t lens[3] = {(uint8_t)strlen(kCheck), (uint8_t)strlen(kText), sizeof kBinary};
    uint8_t *o = out;
    for (uint8_t m = 0; m < 3; ++m) {
        const uint8_t *p = msgs[m];
        OPAQUE(p);
        o = put8(o, crc8(p, lens[m]));
        o = put16(o, crc16(p, lens[m]));
        o = put32(o, crc32(p, lens[m]));
    }
    return (uint8_t)(o - out);
}
