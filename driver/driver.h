// The quorvik command line: its arguments, the image it loads by its own
// rules, one machine of the library run with a text sink, and the exit
// status. Everything else is the library's.
#pragma once

#include <cstddef>

#include "core/trace_text.h"
#include "driver/run_config.h"
#include "quorvik/quorvik.h"

extern const char kUsage[];

// Fills config (from its defaults) from the arguments after argv[0];
// answers false at the first argument it does not know.
bool parse_command_line(int argc, char** argv, RunConfig& config);

// A harness running the command line in-process: where standard output
// goes, and a look at the configuration and the machine once the run is
// over (finished may be null; machine is null when none was made).
struct CliHarness {
    OutputSink sink = write_to_stdout;
    void* sink_user = nullptr;
    void (*finished)(void* user, const RunConfig& config, const qv_machine* machine) = nullptr;
    void* finished_user = nullptr;
};

// Everything a process run does, start to end; answers the exit status.
// Keeps nothing from one call to the next.
int run_command_line(int argc, char** argv, const CliHarness& harness);
int quorvik_main(int argc, char** argv);
