// The front end: command line, image loading, the run loop with its step
// and SLEEP lines, and the final report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "driver/run_config.h"
#include "machine/state.h"

// Everything a process run does, start to end; answers the exit status.
// Resets the machine first, so a harness may call it again and again.
int quorvik_main(int argc, char** argv);

// Fills run_config (and CORE_ID for -1) from the arguments after argv[0];
// an argument it does not know ends the run with the usage text.
void parse_command_line(int argc, char** argv);

[[noreturn]] void usage_and_end();

// The image to read, or nullptr when it cannot be opened. A directory
// counts as one that cannot be opened: reading it would quietly give an
// empty program.
std::FILE* open_image(const char* path);

// Fills program memory as the run sees it and sets rom_size; answers the
// number of words read.
int load_image(std::FILE* image);
// The same into any machine state.
int read_image(std::FILE* image, MachineState& state);

// The program-memory window must reach every byte of the image, so it is
// the smallest size that holds count words.
int rom_size_for(int count);

void run_loop();
void print_final_report(int32_t count);

// The report's text for any machine state, snprintf-like (answers the
// whole length, writes at most size - 1 bytes and a NUL). kReportMax
// always suffices.
constexpr size_t kReportMax = 2048;

// snprintf at offset n of buf: answers n plus the length of the text, and
// writes what fits of it (with a NUL when anything fits).
size_t append_printf(char* buf, size_t size, size_t n, const char* format, ...) __attribute__((format(printf, 4, 5)));
size_t format_final_report(const MachineState& state, unsigned long long count, char* buf, size_t size);
