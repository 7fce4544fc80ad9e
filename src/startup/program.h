// Running a program: a file, or standard input, read and evaluated one
// expression at a time as get$ reads a file, without banner, prompts or
// statistics, with its file name and arguments in arg.
#pragma once

#include <cstdio>

#include "startup/command_line.h"

// Opens the program file of a RUN_FILE invocation; null after a message
// naming it when it cannot be read.
FILE* openProgramFile(const char* name);
// Runs the program from `stream` (the opened file, or standard input for
// RUN_STDIN, which is then not read as the console). Returns 1 when the
// reader reported an error in the program's text (the erroneous expression
// is not evaluated), else 0.
int runProgram(const Invocation& invocation, FILE* stream);
