// Flag functions of the add and subtract family. Each looks at one bit of
// the result and the two plain operands and answers 0 or 1; a carry-in
// needs no term of its own because it already shows in the result.
#pragma once

#include <cstdint>

inline int add_carry(uint8_t r, uint8_t d, uint8_t s, int n) {
    const int a = (d >> n) & 1, b = (s >> n) & 1, nr = ((r >> n) & 1) ^ 1;
    return (a & b) | (b & nr) | (a & nr);
}

inline int add_overflow(uint8_t r, uint8_t d, uint8_t s) {
    const int a = d >> 7, b = s >> 7, c = r >> 7;
    return (a & b & (c ^ 1)) | ((a ^ 1) & (b ^ 1) & c);
}

inline int subtract_borrow(uint8_t r, uint8_t d, uint8_t s, int n) {
    const int na = ((d >> n) & 1) ^ 1, b = (s >> n) & 1, c = (r >> n) & 1;
    return (na & b) | (b & c) | (na & c);
}

inline int subtract_overflow(uint8_t r, uint8_t d, uint8_t s) {
    const int a = d >> 7, b = s >> 7, c = r >> 7;
    return (a & (b ^ 1) & (c ^ 1)) | ((a ^ 1) & b & c);
}
