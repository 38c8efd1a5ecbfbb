/* Sums and multiplies the first eight primes. `result` is the only variable
   in RAM, so the linker puts it at 0x0040, the start of the final report's
   dump; the primes stay in flash. The marker comes from the start-up
   code's copy of .data, the other fields are written field by field: the
   stores that go astray when globals are reached through one-word
   LDS/STS. */
#include <stdint.h>

static const uint8_t primes[] = {2, 3, 5, 7, 11, 13, 17, 19};

struct result {
    uint8_t marker;
    uint8_t sum;
    uint16_t product;  /* modulo 2^16 */
    uint8_t count;
} result = {0xA5, 0, 1, 0};

int main(void) {
    for (uint8_t i = 0; i < sizeof primes; ++i) {
        result.sum += primes[i];
        result.product *= primes[i];
        ++result.count;
    }
    __asm__ volatile("sleep" ::: "memory");
    for (;;) {
    }
}
