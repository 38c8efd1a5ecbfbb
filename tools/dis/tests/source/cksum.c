/* Sums and checksums of a small table, for reports that name C lines and
   variables: sum8 is a variable of its own, out[] an array whose element
   2 is named out+0x2. */
#include <stdint.h>

const uint8_t table[6] = {3, 1, 4, 1, 5, 9};
uint8_t sum8;
volatile uint8_t out[4];

int main(void) {
    uint8_t x = 0;
    for (uint8_t i = 0; i < sizeof table; ++i) {
        sum8 += table[i];
        x ^= (uint8_t)(table[i] << 1);
    }
    out[2] = x;
    __asm__ volatile("sleep");
    for (;;) {}
}
