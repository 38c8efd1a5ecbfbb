/*
 * Holds the shared machine; a reset also zeroes its program but keeps program_watcher.
 */
#include "machine/state.h"

MachineState machine;
void (*program_watcher)(int index) = nullptr;

void reset_machine() { machine = MachineState{}; }
