// Reading and writing: get$ and put$, the output-destination routine that
// put$ and lst$ share, and the option words of both.
#pragma once

#include "store/store.h"

// Prints one expression through outputSink (printTree for put$, the
// variable listing for lst$). The expression is only read.
using ExpressionWriter = void (*)(const Node* expression);

// Output option words known to writeWithOptions, ended by a null entry.
extern const char* const outputOptionWords[];

// True when some atom of the expression has exactly the three-letter word
// as its text (the first four bytes of the text storage are compared). An
// operator node is searched in its left operands and its last right operand.
bool hasOptionWord(const Node* expression, const char* word);
// True when every atom of the expression, walked the same way, is one of
// the words of the null-terminated list.
bool allOptionWords(const Node* expression, const char* const* words);

// Writes the argument of the application in *slot with `writer` to the
// destination its options name (current output, a file with APP or NEW, a
// new atom with MEM) and replaces the application by its value. Returns
// CALL_DONE, or CALL_FAILED when a file cannot be opened or written.
int writeWithOptions(Node** slot, ExpressionWriter writer);

// What became of the expressions read from the console and evaluated, for a
// front end that runs a cell of input and reports its outcome; the front end
// resets the counts.
struct ConsoleTally {
    long evaluated;  // expressions evaluated
    long failed;     // of them, failed (fenced or not)
    long fenced;     // of the failed, with a fence
    long abandoned;  // abandoned by an interrupt or an exhausted stack
    long readErrors; // reads that reported an error
};
extern ConsoleTally consoleTally;
