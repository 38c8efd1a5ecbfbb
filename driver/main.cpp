/*
 * Passes the process arguments unchanged to quorvik_main, whose result becomes the exit status.
 */
#include "driver/driver.h"

int main(int argc, char** argv) { return quorvik_main(argc, argv); }
