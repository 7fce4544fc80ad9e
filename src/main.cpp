// Quorvel: evaluates its first argument, or runs the interactive loop.
#include "startup/startup.h"

int main(int argc, char** argv) { return runInterpreter(argc, argv); }
