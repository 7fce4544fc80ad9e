// The expression printer: trees to text through a chosen sink, with
// bracketing by priority, prefixes, quoting and escapes, and line layout.
// Also printStrings, and the buffered stream for trees on the error stream.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/message.h"
#include "store/store.h"
#include "writer/state.h"

// A print through streamSink holds the lock of outputStream from start to
// end, so that its characters go out unlocked (as whole runs of text where
// they can): other threads' writes to the stream wait, and the order of
// everything written stays as it was. holdOutputStream takes the lock when
// the stream sink is installed and returns what releaseOutputStream needs.
FILE* holdOutputStream();
void releaseOutputStream(FILE* previous);
// Writes the text to outputStream when the stream sink writes to the held
// stream; false, and nothing written, otherwise.
bool writeToHeldStream(const char* text, size_t length);
void countSink(int ch);
void appendSink(int ch);
void unquoteSink(int ch);
void countUnquotedSink(int ch);
// Clears the escape and quote state of unquoteSink and countUnquotedSink.
void resetUnquoteState();

// Writes the tree through outputSink (shares nothing, changes nothing).
void printTree(const Node* tree);
// A stream for printing a tree to errorStream. stderr is unbuffered, and a
// tree written to it a character at a time costs a write per character
// (seconds for a few megabytes): for it the stream is a buffered one on a
// duplicate of its descriptor; otherwise, or when none can be made, it is
// errorStream itself. closeErrorPrinting writes out the rest and closes it.
FILE* openErrorPrinting();
void closeErrorPrinting(FILE* stream);
// Writes each text of a null-terminated argument list through outputSink.
void printStrings(const char* first, ...);
bool needsQuotes(const char* text);

// ---- pieces of the printer, shared between its files --------------------
// None of these take or give references: they only read the nodes.

// Width estimate of n printed from column w, saturating at 0xFFFF; stops
// looking as soon as the estimate passes 80.
uint16_t estimateWidth(const Node* n, unsigned w);
// True when the atom text is written over several lines in layout mode.
bool isLongText(const char* text);
// Writes an operator byte; \L and \D for the log and derivative bytes.
void printOperator(int ch);
// Writes the prefix characters of n's flags; returns how many.
int printPrefixes(const Node* n);
// Writes an atom with prefixes, minus sign, and quotes and escapes when
// rawAtoms is 0. ctx nonzero: the atom stands next to a blank operator.
void printAtom(const Node* atom, int ctx);
