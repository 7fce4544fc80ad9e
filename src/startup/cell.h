// Sessions run by a front end instead of a terminal (the web page, the
// notebook kernel): the interactive session is started once, and each cell
// of text is then read by the interactive loop as console input, as if it
// had been typed at the prompt.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// What the expressions of one cell came to.
struct CellOutcome {
    long evaluated;   // expressions read and evaluated
    long failed;      // of them, failed (fenced or not)
    long fenced;      // of the failed, with a fence
    long abandoned;   // abandoned by an interrupt or an exhausted stack
    long readErrors;  // reads that reported an error (unbalanced input)
};

// The program's start-up, then the session's text up to the loop's first
// read (the banner, the licence texts, the loop stored in `main`), with
// nothing to read. Call it on the stack the cells will run on, from a
// function started by runOnLargeStack. False when the pools cannot be made.
bool startSession();

// Reads the text (not copied; it must stay valid during the call) as console
// input through the interactive loop until it is used up. The loop resumes
// where it waited: after the prompt it wrote at the end of the previous
// cell, so a session's output is what a terminal session with the same
// input shows. An interrupt abandons the computation, is reported and ends
// the cell; the session's variables stay.
CellOutcome evaluateCell(const char* text, size_t length);

// The names of the built-in functions and of the variables (those mem$
// lists) that start with the prefix, in byte order, without repeats.
std::vector<std::string> completeName(const char* prefix);
