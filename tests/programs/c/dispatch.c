// Calls and jumps through pointers: a small stack machine whose opcodes
// index a table of handlers in flash, a callback passed down two levels,
// a dense switch, and threaded code that jumps through a table of labels.
#include "program.h"

typedef uint16_t (*BinaryOp)(uint16_t, uint16_t);

static uint16_t op_add(uint16_t a, uint16_t b) { return (uint16_t)(a + b); }
static uint16_t op_sub(uint16_t a, uint16_t b) { return (uint16_t)(a - b); }
static uint16_t op_mul(uint16_t a, uint16_t b) { return (uint16_t)(a * (uint32_t)b); }
static uint16_t op_xor(uint16_t a, uint16_t b) { return a ^ b; }
static uint16_t op_shl(uint16_t a, uint16_t b) { return (uint16_t)(a << (b & 15)); }
static uint16_t op_min(uint16_t a, uint16_t b) { return (int16_t)a < (int16_t)b ? a : b; }

static BinaryOp const kOps[] = {op_add, op_sub, op_mul, op_xor, op_shl, op_min};

// Program: a byte below 0x80 pushes itself; 0x80 + n applies kOps[n];
// 0xFF stops.
static const uint8_t kCode[] = {7,    5,    0x80, 3,    0x82, 100,  0x81, 0x7F, 0x83,
                                2,    0x84, 1,    0x85, 0x7F, 0x7F, 0x82, 0x80, 9,
                                0x81, 0x20, 0x82, 0xFF};

static uint16_t run(const uint8_t *code, uint16_t *stack, uint8_t *depth) {
    uint8_t sp = 0, max = 0;
    for (;;) {
        const uint8_t c = *code++;
        if (c == 0xFF) break;
        if (c < 0x80) {
            stack[sp++] = c;
        } else {
            const uint16_t b = stack[--sp];
            const uint16_t a = stack[--sp];
            stack[sp++] = kOps[c - 0x80](a, b);
        }
        if (sp > max) max = sp;
    }
    *depth = max;
    return stack[sp - 1];
}

static uint16_t fold(const uint8_t *v, uint8_t n, BinaryOp f, uint16_t start) {
    for (uint8_t i = 0; i < n; ++i) start = f(start, v[i]);
    return start;
}
static uint16_t fold_twice(const uint8_t *v, uint8_t n, BinaryOp f) {
    return fold(v, n, f, fold(v, n, f, 1));
}

static uint8_t classify(uint8_t c) {
    switch (c) {
    case 0: return 0x11;
    case 1: return 0x23;
    case 2: return 0x35;
    case 3: return 0x47;
    case 4: return 0x59;
    case 5: return 0x6B;
    case 6: return 0x7D;
    case 7: return 0x8F;
    case 8: return 0x91;
    case 9: return 0xA2;
    default: return 0xEE;
    }
}

// Threaded code: each opcode byte indexes a table of label addresses in
// flash and the interpreter jumps there with an indirect jump.
static uint16_t threaded(const uint8_t *code) {
    static void *const kLabels[] = {&&digit, &&twice, &&negate, &&swap_bytes, &&stop};
    uint16_t acc = 0;
#define NEXT goto *kLabels[*code++]
    NEXT;
digit:
    acc = (uint16_t)(acc * 10 + *code++);
    NEXT;
twice:
    acc = (uint16_t)(acc << 1);
    NEXT;
negate:
    acc = (uint16_t)-acc;
    NEXT;
swap_bytes:
    acc = (uint16_t)(acc << 8 | acc >> 8);
    NEXT;
stop:
    return acc;
#undef NEXT
}

static const uint8_t kThreaded[] = {0, 4, 0, 2, 1, 3, 0, 9, 2, 1, 0, 7, 3, 4};

uint8_t compute(uint8_t *out) {
    const uint8_t *code = kCode;
    OPAQUE(code);
    uint8_t *o = out;
    uint16_t stack[8];
    uint8_t depth;
    o = put16(o, run(code, stack, &depth));
    o = put8(o, depth);
    for (uint8_t i = 0; i < sizeof kOps / sizeof kOps[0]; ++i) {
        BinaryOp f = kOps[i];
        OPAQUE(f);
        o = put16(o, fold_twice(code, 9, f));
    }
    uint8_t mix = 0;
    for (uint8_t i = 0; i < 12; ++i) {
        uint8_t c = i;
        OPAQUE(c);
        mix = (uint8_t)(mix * 5 + classify(c));
        o = put8(o, classify(c));
    }
    o = put8(o, mix);
    const uint8_t *t = kThreaded;
    OPAQUE(t);
    o = put16(o, threaded(t));
    return (uint8_t)(o - out);
}
