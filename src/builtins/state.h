// The mutable state of the built-in functions, in one record: the input
// stream of get$, the clock's base, the trace depth of dbg$, the open-file
// table of fil$ and the console's tally. Tests save and restore it whole.
#pragma once

#include <cstdint>
#include <cstdio>

struct OpenFile;

// What became of the expressions read from the console and evaluated, for a
// front end that runs a cell of input and reports its outcome; the front end
// resets the counts.
struct ConsoleTally {
    long evaluated;   // expressions evaluated
    long failed;      // of them, failed (fenced or not)
    long fenced;      // of the failed, with a fence
    long abandoned;   // abandoned by an interrupt or an exhausted stack
    long readErrors;  // reads that reported an error
};

struct BuiltinsState {
    FILE* inputStream = stdin;
    // Milliseconds the console spent waiting for input, which the clock
    // leaves out (get$ adds to it).
    long clockBase = 0;
    int debugDepth = 0;
    OpenFile* openFiles = nullptr;    // newest first
    OpenFile* currentFile = nullptr;  // the file named last, or null
    uint32_t useCounter = 0;          // stamps of the files' last uses
    ConsoleTally consoleTally{};
};
extern BuiltinsState builtinsState;
