// The first sixteen primes by trial division, one byte each from 0x0040
// on. The remainders come from libgcc's 8-bit divide routine.
#include <stdint.h>

// The program's only variable in RAM, so the linker places it at 0x0040,
// the start of RAM, where the final report's dump begins. (A constant
// address such as *(uint8_t *)0x40 would compile to a one-word STS, whose
// address this core decodes differently from the assembler.)
uint8_t result[16];

int main(void) {
    uint8_t count = 0;
    for (uint8_t n = 2; count < 16; ++n) {
        uint8_t d = 2;
        while (d * d <= n && n % d != 0) ++d;
        if (d * d > n) result[count++] = n;
    }
    __asm__ volatile("sleep");
    for (;;) {
    }
}
