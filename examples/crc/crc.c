// CRC-8, CRC-16/CCITT-FALSE and CRC-32 of "123456789", the usual check
// message: the results are the published check values 0xf4, 0x29b1 and
// 0xcbf43926, stored from 0x0040 on, low byte first.
#include <stdint.h>

// The program's only variable in RAM, so the linker places it at 0x0040,
// the start of RAM, where the final report's dump begins. (A constant
// address such as *(uint8_t *)0x40 would compile to a one-word STS, whose
// address this core decodes differently from the assembler.)
uint8_t result[7];

// A constant string stays in flash; the core reads it through the
// window at 0x4000.
static const char kMessage[] = "123456789";

int main(void) {
    uint8_t crc8 = 0;
    uint16_t crc16 = 0xFFFF;
    uint32_t crc32 = 0xFFFFFFFF;
    for (const char *p = kMessage; *p; ++p) {
        const uint8_t byte = (uint8_t)*p;
        crc8 ^= byte;
        crc16 ^= (uint16_t)byte << 8;
        crc32 ^= byte;
        for (uint8_t bit = 0; bit < 8; ++bit) {
            crc8 = crc8 & 0x80 ? (uint8_t)(crc8 << 1) ^ 0x07 : (uint8_t)(crc8 << 1);
            crc16 = crc16 & 0x8000 ? (uint16_t)(crc16 << 1) ^ 0x1021 : (uint16_t)(crc16 << 1);
            crc32 = crc32 & 1 ? (crc32 >> 1) ^ 0xEDB88320 : crc32 >> 1;
        }
    }
    crc32 = ~crc32;
    result[0] = crc8;
    result[1] = (uint8_t)crc16;
    result[2] = (uint8_t)(crc16 >> 8);
    for (uint8_t i = 0; i < 4; ++i) result[3 + i] = (uint8_t)(crc32 >> (8 * i));
    __asm__ volatile("sleep");
    for (;;) {
    }
}
