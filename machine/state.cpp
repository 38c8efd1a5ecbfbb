#include "machine/state.h"

MachineState machine;

void reset_machine() { machine = MachineState{}; }
