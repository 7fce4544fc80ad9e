// The expression printer: trees to text through a chosen sink, with
// bracketing by priority, prefixes, quoting and escapes, and line layout.
// Also the diagnostic writers printMessage and printStrings.
#pragma once

#include <cstdio>

#include "store/store.h"

// Printer modes (callers set them and put them back to 1 afterwards).
extern int rawAtoms;    // 1: bare atom texts; 0: quoted and escaped
extern int lineLayout;  // 1: break wide expressions; 0: one line

using Sink = void (*)(int ch);
extern Sink outputSink;
extern FILE* outputStream;
extern FILE* errorStream;
extern long sinkCount;    // counter of the counting sinks
extern char* textCursor;  // store position of appendSink/unquoteSink; reader's memory cursor

void streamSink(int ch);
void countSink(int ch);
void appendSink(int ch);
void unquoteSink(int ch);
void countUnquotedSink(int ch);
// Clears the escape and quote state of unquoteSink and countUnquotedSink.
void resetUnquoteState();

// Writes the tree through outputSink (shares nothing, changes nothing).
void printTree(const Node* tree);
// Formats a diagnostic and writes it to errorStream through outputSink;
// returns the number of characters, or 0 when there is no errorStream.
int printMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes each text of a null-terminated argument list through outputSink.
void printStrings(const char* first, ...);
bool needsQuotes(const char* text);
