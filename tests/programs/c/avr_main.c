// The simulated side: the results go straight to the start of RAM, which
// the final report dumps, and SLEEP ends the run. The linker puts .data and
// .bss above the result area (see the CMake file), the stack is at the top.
#include "program.h"

int main(void) {
    compute((uint8_t *)0x40);
    __asm__ volatile("sleep" ::: "memory");
    for (;;) {
    }
}
