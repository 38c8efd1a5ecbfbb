/*
 * Runs the I/O register templates of qv_exec on the CLI's one static machine.
 */
#include "machine/io.h"

#include "machine/cli_context.h"
#include "machine/io_ops.h"

uint8_t io_read(int address) {
    CliContext c;
    return qv_exec::io_read(c, address);
}

void io_write(int address, uint8_t value) {
    CliContext c;
    qv_exec::io_write(c, address, value);
}
