// The byte-addressed view loads and stores see: I/O registers below 0x40,
// RAM (with its aliases) up to 0x3FFF, a window onto program memory above.
#pragma once

#include <cstdint>

constexpr int kIoEnd = 0x40;
constexpr int kWindowBase = 0x4000;

// Loads and stores (machine/data_space_ops.h) take addresses that may
// exceed 0xFFFF (Y + 31, a push at SP 0); they are not wrapped.
