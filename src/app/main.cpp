// The program entry: the window, or the batch mode (see CommandLine.h).
#include "Program.h"

int main(int argc, char** argv) { return RunProgram(argc, argv); }
