// The program's entry: start-up in its fixed order, the main expression,
// close-down, and evaluation of texts.
#pragma once

#include <cstdio>

#include "startup/state.h"
#include "store/store.h"

// Runs the whole program on a large stack; returns the exit status.
int runInterpreter(int argc, char** argv);

// The start-up sequence: false when the pools cannot be created.
bool initialise();
void closeDown();
// Reads `text` (wrapped as «str$(text)») and evaluates it in resultSlot.
// Returns the outcome, or 0 when the reader reported an error. When
// resultText is given it points at the result's text (empty for a tree).
int evaluateText(const char* text, const char** resultText, int* errorIndicator);

// The whole-store check, between programs: every reference and block the
// interpreter's holders account for, compared with the share counts and the
// live blocks. True when all agree; a line for each fault goes to report.
bool checkWholeStore(FILE* report);

extern const char* const libraryScript[];
extern const char* const mainScript;
// mainScript with a loop that writes no time and memory lines.
extern const char* const quietMainScript;
// The statistics lines of the session (time and memory) are shown unless
// QUORVEL_STATS is 0, off or no.
bool statisticsWanted();
