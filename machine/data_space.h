// The byte-addressed view loads and stores see: I/O registers below 0x40,
// RAM (with its aliases) up to 0x3FFF, a window onto program memory above.
#pragma once

#include <cstdint>

constexpr int kIoEnd = 0x40;
constexpr int kWindowBase = 0x4000;

// Addresses may exceed 0xFFFF (Y + 31, a push at SP 0); they are not wrapped.
uint8_t load_data(int address);
void store_data(int address, uint8_t value);

void push_bytes(int n, unsigned value);
unsigned pop_bytes(int n);
