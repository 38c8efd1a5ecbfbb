/* A 16-bit sum whose low byte carries into the high one: the core's ADC
   must take that carry in. total is the variable the sum is stored to. */
#include <stdint.h>

volatile uint16_t a = 0x00f0, b = 0x0020;
uint16_t total;

int main(void) {
    total = a + b;
    __asm__ volatile("sleep");
    for (;;) {}
}
