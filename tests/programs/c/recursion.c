// Recursion with its frames on the RAM stack: Fibonacci, Ackermann, the
// towers of Hanoi, Euclid's algorithm and a recursive descent parser.
#include "program.h"

// Exercises recursion of several shapes: double, nested, tail and mutual. compute runs each
// function on inputs hidden from the optimiser and stores the results in turn. Two of them work
// through file-level state: hanoi adds to moves and trail, which must be zeroed first, and the
// parser advances cursor, which must point at the text before expr is called.
static uint16_t fib(uint8_t n) { return n < 2 ? n : (uint16_t)(fib(n - 1) + fib(n - 2)); }

// Each call lowers m, or keeps m and lowers n, so it ends. For m = 2 the result is 2 * n + 3,
// hence 9 for n = 3.
static uint16_t ackermann(uint8_t m, uint16_t n) {
    if (m == 0) return (uint16_t)(n + 1);
    if (n == 0) return ackermann(m - 1, 1);
    return ackermann(m - 1, ackermann(m, n - 1));
}

static uint16_t moves;
static uint32_t trail;

static void hanoi(uint8_t n, uint8_t from, uint8_t to, uint8_t via) {
    if (n == 0) return;
    hanoi(n - 1, from, via, to);
    ++moves;
    // Makes the order of moves count: the first two, 1 to 2 and 1 to 3, give 6 and then 6 * 3 + 7
    // = 25.
    trail = trail * 3 + (uint32_t)(from * 4 + to);
    hanoi(n - 1, via, to, from);
}

static uint32_t gcd(uint32_t a, uint32_t b) { return b == 0 ? a : gcd(b, a % b); }

// expr := term (('+' | '-') term)*; term := factor ('*' factor)*;
// factor := digit | '(' expr ')' | '-' factor
static const char *cursor;
static int16_t expr(void);
// Expects well-formed text with single-digit numbers; like term and expr, it leaves cursor on the
// first character it did not use.
static int16_t factor(void) {
    const char c = *cursor++;
    if (c == '(') {
        const int16_t v = expr();
        ++cursor;  // ')'
        return v;
    }
    // Recursing into factor, not term, makes the minus bind tighter than '*'.
    if (c == '-') return (int16_t)-factor();
    return (int16_t)(c - '0');
}
static int16_t term(void) {
    int16_t v = factor();
    while (*cursor == '*') {
        ++cursor;
        v = (int16_t)(v * factor());
    }
    return v;
}
static int16_t expr(void) {
    int16_t v = term();
    while (*cursor == '+' || *cursor == '-') {
        const char op = *cursor++;
        const int16_t t = term();
        v = (int16_t)(op == '+' ? v + t : v - t);
    }
    return v;
}

static const char kExpression[] = "(3*(4+5)-(-7*(2-9)))*-(8-(1+(2*(3+(4-1)))))+6*7*9";

uint8_t compute(uint8_t *out) {
    uint8_t n = 17, m = 2, disks = 6;
    uint16_t k = 3;
    uint32_t a = 1836311903UL, b = 1134903170UL;  // Fibonacci neighbours: the deepest gcd
    OPAQUE(n);
    OPAQUE(m);
    OPAQUE(disks);
    OPAQUE(k);
    OPAQUE(a);
    OPAQUE(b);
    uint8_t *o = out;
    o = put16(o, fib(n));
    o = put16(o, ackermann(m, k));
    moves = 0;
    trail = 0;
    hanoi(disks, 1, 3, 2);
    o = put16(o, moves);
    o = put32(o, trail);
    o = put32(o, gcd(a, b));
    // Both arguments wrap modulo 2^32, to 2427936826 and 244645386.
    o = put32(o, gcd(a * 6, b * 4 + 2));
    cursor = kExpression;
    OPAQUE(cursor);
    // The expression comes to -22 * 5 + 378 = 268.
    o = put16(o, (uint16_t)expr());
    return (uint8_t)(o - out);
}
