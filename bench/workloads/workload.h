/* The shared ending of the benchmark workloads.
 *
 * On the reduced core the result goes to a global, which the final report's
 * RAM dump shows, and SLEEP ends the run. Under simavr (atmega328p) the
 * result also goes out on UART0, which simavr copies to its standard error,
 * and SLEEP with interrupts off, as they are from reset, ends the run there
 * too. On the host the same source prints the result the simulated runs
 * must leave, worked out by the host's own compiler. */
#ifndef WORKLOAD_H
#define WORKLOAD_H

#include <stdint.h>

#ifdef __AVR__
#include <avr/io.h>

volatile uint32_t result;

static inline void finish(uint32_t value) {
    result = value;
#ifdef UDR0
    UCSR0B = 1 << TXEN0;
    for (int8_t shift = 28; shift >= 0; shift -= 4) {
        while (!(UCSR0A & (1 << UDRE0))) {
        }
        UDR0 = "0123456789abcdef"[(value >> shift) & 15];
    }
    while (!(UCSR0A & (1 << UDRE0))) {
    }
    UDR0 = '\n';
#endif
    __asm__ volatile("sleep");
    for (;;) {
    }
}
#else
#include <stdio.h>

static inline void finish(uint32_t value) { printf("%08lx\n", (unsigned long)value); }
#endif

#endif
