// avr-libc's string and conversion routines, on strings in flash (read
// through the data-space window) and in RAM.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "program.h"

static const char kHello[] = "hello, reduced core";
static const char kNeedle[] = "core";
static const char kNumbers[] = "  -12345 0x7fff 077 2147483647 -2147483647";
static const char kWords[] = "alpha,beta,,gamma";

// C libraries agree on the sign of a comparison, not on its value.
static uint8_t sign(int v) { return v < 0 ? 0xFF : v > 0 ? 1 : 0; }

uint8_t compute(uint8_t *out) {
    const char *hello = kHello, *needle = kNeedle, *numbers = kNumbers, *words = kWords;
    OPAQUE(hello);
    OPAQUE(needle);
    OPAQUE(numbers);
    OPAQUE(words);
    uint8_t *o = out;
    char buf[40];

    o = put8(o, (uint8_t)strlen(hello));
    o = put8(o, (uint8_t)strnlen(hello, 7));
    o = put8(o, (uint8_t)strnlen(needle, 7));

    strcpy(buf, hello);
    strcpy(buf + strlen(buf), "!");
    o = put8(o, sign(strcmp(buf, hello)));
    o = put8(o, sign(strcmp(hello, buf)));
    o = put8(o, sign(strncmp(buf, hello, strlen(hello))));
    o = put8(o, sign(strcmp("abc", "abd")));
    o = put8(o, sign(strcasecmp("Reduced", "rEDUCED")));
    o = put8(o, sign(strcasecmp("core", "CORF")));
    o = put8(o, sign(memcmp("\x80", "\x7f", 1)));  // bytes compare unsigned

    // strncpy pads with zeros up to the count, and stops short without one.
    memset(buf, '#', 12);
    strncpy(buf, needle, 6);
    for (uint8_t i = 0; i < 8; ++i) o = put8(o, (uint8_t)buf[i]);
    strncpy(buf, hello, 3);
    o = put8(o, (uint8_t)buf[3]);

    // memmove with overlap both ways, then memset.
    memcpy(buf, "0123456789", 11);
    memmove(buf + 2, buf, 6);
    memmove(buf + 10, buf + 11, 0);
    o = put8(o, (uint8_t)buf[2]);
    o = put8(o, (uint8_t)buf[7]);
    memmove(buf, buf + 3, 5);
    o = put8(o, (uint8_t)buf[0]);
    o = put8(o, (uint8_t)buf[4]);
    memset(buf + 1, 'x', 3);
    for (uint8_t i = 0; i < 6; ++i) o = put8(o, (uint8_t)buf[i]);

    // Conversions: strtol in three bases, with the end pointer.
    char *end;
    const char *p = numbers;
    for (uint8_t i = 0; i < 5; ++i) {
        const long v = strtol(p, &end, 0);
        o = put32(o, (uint32_t)(int32_t)v);
        o = put8(o, (uint8_t)(end - p));
        p = end;
    }
    o = put16(o, (uint16_t)(int16_t)atoi("-32768"));

    // Fields between commas, the empty one included, measured with
    // strncmp and strlen. (memccpy is left out: the avrtiny build of
    // avr-libc reads its fourth argument from r18:r19, where avr-gcc's
    // reduced-core calling convention passes it on the stack.)
    const char *field = words;
    uint8_t fields = 0, letters = 0, gammas = 0;
    for (;;) {
        ++fields;
        uint8_t len = 0;
        while (field[len] && field[len] != ',') ++len;
        letters = (uint8_t)(letters + len);
        if (strncmp(field, "gamma", len) == 0 && len == 5) ++gammas;
        if (!field[len]) break;
        field += len + 1;
    }
    o = put8(o, fields);
    o = put8(o, letters);
    o = put8(o, gammas);

    // ctype over the first letters.
    uint8_t classes = 0;
    for (const char *c = hello; *c && c < hello + 8; ++c)
        classes = (uint8_t)(classes * 3 + (isalpha((unsigned char)*c) ? 1 : 0) +
                            (isspace((unsigned char)*c) ? 2 : 0));
    o = put8(o, classes);
    o = put8(o, (uint8_t)toupper('q'));
    return (uint8_t)(o - out);
}
