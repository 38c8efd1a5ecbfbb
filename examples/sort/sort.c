// Insertion sort of sixteen bytes, done in place where the final report
// shows them: copied from a constant table in flash to 0x0040, then
// sorted there in ascending order.
#include <stdint.h>

// The program's only variable in RAM, so the linker places it at 0x0040,
// the start of RAM, where the final report's dump begins. (A constant
// address such as *(uint8_t *)0x40 would compile to a one-word STS, whose
// address this core decodes differently from the assembler.)
uint8_t result[16];

static const uint8_t kInput[16] = {0x42, 0x07, 0xFF, 0x00, 0x99, 0x13, 0x07, 0x80,
                                   0x7F, 0x01, 0xC0, 0x3C, 0x55, 0xAA, 0x10, 0xEE};

int main(void) {
    for (uint8_t i = 0; i < 16; ++i) result[i] = kInput[i];
    for (uint8_t i = 1; i < 16; ++i) {
        const uint8_t key = result[i];
        uint8_t j = i;
        while (j > 0 && result[j - 1] > key) {
            result[j] = result[j - 1];
            --j;
        }
        result[j] = key;
    }
    __asm__ volatile("sleep");
    for (;;) {
    }
}
