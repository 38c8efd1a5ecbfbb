/* A call into a function of its own, so the trace has lines inside it. */
#include <stdint.h>

volatile uint8_t out[4];

__attribute__((noinline)) uint8_t twice(uint8_t x) { return (uint8_t)(x + x); }

int main(void) {
    for (uint8_t i = 0; i < 4; ++i) out[i] = twice((uint8_t)(i + 1));
    __asm__ volatile("sleep");
    for (;;) {
    }
}
