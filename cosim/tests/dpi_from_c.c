/* The shim's header and library used from C, as a simulator's C side uses
 * them: the first instruction of adc_carry.mem (ldi r16, 0x80) checked once
 * as a correct core retires it and once with the value spoiled.
 *   dpi_from_c adc_carry.mem */
#include <stdio.h>

#include "qv_dpi.h"

static int check(const char* image, int value) {
    void* h = qv_dpi_create();
    svBitVecVal num = 16, val = (svBitVecVal)value, quiet = 0, addr = 0, sval = 0;
    int diff = -2;
    if (h && qv_dpi_load(h, image) == 0)
        diff = qv_dpi_check(h, QV_DPI_CHECK_PC | QV_DPI_CHECK_OPCODE | QV_DPI_CHECK_REGS | QV_DPI_CHECK_SREG, 0, 0,
                            0xe800, 1, 0, 0, 0, 0, 1, &num, &val, &quiet, 0, &addr, &sval);
    else
        fprintf(stderr, "dpi_from_c: %s\n", qv_dpi_error(h));
    qv_dpi_destroy(h);
    return diff;
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int good = check(argv[1], 0x80), bad = check(argv[1], 0x81);
    printf("correct core: %d, spoiled value: %d\n", good, bad);
    return good == QV_DPI_MATCH && bad == QV_DPI_DIFF_REG_VALUE ? 0 : 1;
}
