/*
 * Runs the data-space templates of qv_exec on a CliContext, so that plain calls act on the one
 * static machine and print its trace lines.
 */
#include "machine/data_space.h"

#include "machine/cli_context.h"
#include "machine/data_space_ops.h"

uint8_t load_data(int address) {
    CliContext c;
    return qv_exec::load_data(c, address);
}

void store_data(int address, uint8_t value) {
    CliContext c;
    qv_exec::store_data(c, address, value);
}

void push_bytes(int n, unsigned value) {
    CliContext c;
    qv_exec::push_bytes(c, n, value);
}

unsigned pop_bytes(int n) {
    CliContext c;
    return qv_exec::pop_bytes(c, n);
}
