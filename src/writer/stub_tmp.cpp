/*
 * Plain output state with two stdio-backed functions: streamSink puts one character on
 * outputStream, printMessage formats straight to errorStream.
 */
#include "writer/printer.h"
#include <cstdarg>
int rawAtoms = 1; int lineLayout = 1; Sink outputSink = streamSink; FILE* outputStream = stdout; FILE* errorStream = stderr; long sinkCount = 0; char* textCursor = nullptr;
void streamSink(int ch) { fputc(ch, outputStream); }
int printMessage(const char* format, ...) { va_list ap; va_start(ap, format); int n = vfprintf(errorStream, format, ap); va_end(ap); return n; }
