// The one way a run ends early. Usage text, error diagnostics and lost
// output all come here, so a test or fuzz harness that calls the simulator
// in-process gets the exit status back instead of losing its process.
#pragma once

struct RunEnd {
    int status;
};

[[noreturn]] inline void end_run(int status) { throw RunEnd{status}; }
