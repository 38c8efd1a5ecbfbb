/* Fits attiny40 but not attiny4: 600 bytes of constants in flash (512 on
   the device) and 40 bytes of RAM variables (32 on the device). */
#include <stdint.h>

static const uint8_t table[600] = {1, 2, 3};
uint8_t ram[40];
volatile uint8_t sink;

int main(void) {
    for (uint16_t i = 0; i < sizeof table; ++i) sink = (uint8_t)(table[i] + ram[i % sizeof ram]);
    __asm__ volatile("sleep");
    for (;;) {
    }
}
