#pragma once
// The batch mode: reads the files as Open does and writes what Create & Save
// writes, with no window and no display server. Every file that could not be
// read or written is named on standard error; progress goes there too when it
// is a terminal.
#include "CommandLine.h"

// Returns the program's exit status (kExitSuccess, kExitFilesFailed or
// kExitUsage).
int RunBatchMode(char* programName, const TCommandLine& line);
