// The mutable state of the writer, in one record: the printer's modes and
// the sink and stream it writes through. Tests save and restore it whole.
#pragma once

#include <cstdio>

using Sink = void (*)(int ch);
// Writes the character to outputStream (none when it is null).
void streamSink(int ch);

struct WriterState {
    // Printer modes (callers set them and put them back to 1 afterwards).
    int rawAtoms = 1;    // 1: bare atom texts; 0: quoted and escaped
    int lineLayout = 1;  // 1: break wide expressions; 0: one line
    // 1 while text meant to be read back is written (lst$): with rawAtoms
    // 0, every atom is written in the form that reads back as that very
    // atom.
    int exactAtoms = 0;
    Sink outputSink = streamSink;
    FILE* outputStream = stdout;
    long sinkCount = 0;          // counter of the counting sinks
    char* textCursor = nullptr;  // store position of appendSink/unquoteSink; reader's memory cursor
};
extern WriterState writerState;
