// What the command line asked for. Filled before the image is loaded and
// only read afterwards.
#pragma once

#include <cstdint>

struct RunConfig {
    int32_t loops = 200;
    const char* rom_file = "rom_data.mem";
    bool debug_trace = false;
    bool exbi = false;
    bool core_id = false;
};
