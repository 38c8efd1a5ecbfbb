// The sixty-four I/O addresses. Eleven have behaviour; the rest read as 0
// and ignore writes.
#pragma once

#include <cstdint>

constexpr int IO_PORT03 = 0x03;
constexpr int IO_PORT07 = 0x07;
constexpr int IO_PORT08 = 0x08;
constexpr int IO_IND_HIGH = 0x1E;
constexpr int IO_IND_DATA = 0x1F;
constexpr int IO_IND_LOW = 0x20;
constexpr int IO_STATUS = 0x32;
constexpr int IO_COMMAND = 0x33;
constexpr int SPL = 0x3D;
constexpr int SPH = 0x3E;
constexpr int IO_SREG = 0x3F;

// Command-register values that lift one lock each.
constexpr uint8_t kUnlockProgram = 0x1D;
constexpr uint8_t kUnlockPage2 = 0x2D;
