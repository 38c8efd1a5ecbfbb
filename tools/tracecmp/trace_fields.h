// The values one single-line event carries.
#pragma once

#include <cstdint>

enum class EventKind : uint8_t { store, reg, step, sleep, report };

struct Fields {
    EventKind kind = EventKind::step;
    int target = -1;  // store: RAM address; reg: register number as printed
    int value = -1;
    int pc = -1, flags = -1, sp = -1;
};
