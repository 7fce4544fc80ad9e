// Reading and writing: get$ and put$, the output-destination routine that
// put$ and lst$ share, and the option words of both.
#pragma once

#include "builtins/state.h"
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

// (builtinsState.consoleTally counts what became of the console's
// expressions.)
