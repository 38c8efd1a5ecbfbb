// The host side: prints the expected result bytes as hex, one line.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "program.h"

int main(int argc, char **argv) {
    static uint8_t out[256];
    const unsigned limit = argc > 1 ? (unsigned)atoi(argv[1]) : 64;
    memset(out, 0, sizeof out);
    const unsigned n = compute(out);
    if (n == 0 || n > limit) {
        fprintf(stderr, "%s: %u result bytes, the result area holds %u\n", argv[0], n, limit);
        return 1;
    }
    for (unsigned i = 0; i < n; ++i) printf("%02x%s", out[i], i + 1 < n ? " " : "\n");
    return 0;
}
