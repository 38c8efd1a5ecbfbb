// How the Verilated text flow ends, to match the simulator's command line:
// $finish ends quietly with status 0, and $stop (an undefined pointer
// combination, an image that cannot be opened) with status 1. Verilator's
// own versions print a line on standard output, which would land in the
// trace. Built with -DVL_USER_FINISH -DVL_USER_STOP.
#include <cstdio>
#include <cstdlib>

#include "verilated.h"

void vl_finish(const char*, int, const char*) VL_MT_UNSAFE {
    Verilated::threadContextp()->gotFinish(true);
}

void vl_stop(const char*, int, const char*) VL_MT_UNSAFE {
    Verilated::runFlushCallbacks();
    Verilated::runExitCallbacks();
    std::fflush(stdout);
    std::exit(1);
}
