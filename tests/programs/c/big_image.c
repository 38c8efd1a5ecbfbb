// A program of more than 1024 words whose last constant table lies beyond
// flash byte 2048: the data-space window must show the first 4096 bytes of
// program memory for it, not only the first 2048. Table-driven CRC-32 and
// CRC-16 and a byte substitution, checked against the bitwise CRCs.
#include "program.h"

// The permutation goes in a section of its own, which the linker places
// after all plain .rodata: past the code and the two CRC tables, beyond
// flash byte 2048, whatever order the compiler emits the tables in.
#define FAR_TABLE __attribute__((section(".rodata.far")))
#include "big_image_tables.h"

static const char kMessage[] =
    "A table read through the window at 0x4000 must come from where the linker put it.";

static uint32_t crc32_table(const uint8_t *p, uint8_t n) {
    uint32_t crc = 0xFFFFFFFFUL;
    while (n--) crc = kCrc32Table[(uint8_t)(crc ^ *p++)] ^ (crc >> 8);
    return ~crc;
}

static uint32_t crc32_bits(const uint8_t *p, uint8_t n) {
    uint32_t crc = 0xFFFFFFFFUL;
    while (n--) {
        crc ^= *p++;
        for (uint8_t k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320UL : crc >> 1;
    }
    return ~crc;
}

static uint16_t crc16_table(const uint8_t *p, uint8_t n) {
    uint16_t crc = 0xFFFF;
    while (n--) crc = (uint16_t)(kCrc16Table[(uint8_t)(crc >> 8 ^ *p++)] ^ (crc << 8));
    return crc;
}

uint8_t compute(uint8_t *out) {
    const uint8_t *msg = (const uint8_t *)kMessage;
    OPAQUE(msg);
    const uint8_t n = sizeof kMessage - 1;
    uint8_t *o = out;
    o = put32(o, crc32_table(msg, n));
    o = put32(o, crc32_bits(msg, n));
    o = put16(o, crc16_table(msg, n));

    // Entries from both ends of the permutation, then the permutation
    // applied to the message, eight rounds, into a digest.
    const uint8_t *perm = kPermutation;
    OPAQUE(perm);
    o = put8(o, perm[0]);
    o = put8(o, perm[1]);
    o = put8(o, perm[254]);
    o = put8(o, perm[255]);
    uint8_t buf[16];
    for (uint8_t i = 0; i < 16; ++i) buf[i] = msg[i];
    for (uint8_t round = 0; round < 8; ++round)
        for (uint8_t i = 0; i < 16; ++i) buf[i] = (uint8_t)(perm[buf[i]] ^ buf[(i + 1) & 15] ^ round);
    o = put32(o, crc32_table(buf, 16));
    for (uint8_t i = 0; i < 16; ++i) o = put8(o, buf[i]);

#ifdef __AVR__
    // The point of this program: if a change of code or layout ever moves
    // the permutation below byte 2048, this test no longer checks the
    // larger window, and spoiling the first result byte says so.
    if ((uint16_t)kPermutation < 0x4000 + 2048) out[0] ^= 0xFF;
#endif
    return (uint8_t)(o - out);
}
