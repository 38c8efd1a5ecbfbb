// 32-bit arithmetic on an 8-bit core: the factorials 1! to 12! (the
// largest that fits 32 bits) through libgcc's multiply, then 0xffffffff
// divided by 12! with its remainder. Stored from 0x0040 on, four bytes
// each, low byte first.
#include <stdint.h>

// The program's only variable in RAM, so the linker places it at 0x0040,
// the start of RAM, where the final report's dump begins. (A constant
// address such as *(uint8_t *)0x40 would compile to a one-word STS, whose
// address this core decodes differently from the assembler.)
uint8_t result[56];

static void store32(uint8_t index, uint32_t value) {
    for (uint8_t i = 0; i < 4; ++i) result[4 * index + i] = (uint8_t)(value >> (8 * i));
}

int main(void) {
    uint32_t f = 1;
    for (uint8_t n = 1; n <= 12; ++n) {
        f *= n;
        store32(n - 1, f);
    }
    store32(12, 0xFFFFFFFF / f);
    store32(13, 0xFFFFFFFF % f);
    __asm__ volatile("sleep");
    for (;;) {
    }
}
