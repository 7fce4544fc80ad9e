// The input reader: characters from a stream, the console or a text in
// memory become one expression tree. Comments are stripped, white space
// folded, strings and escapes resolved and balance checked on the way; the
// result goes into the reader's buffer in the internal lexical form, which
// the parser then turns into the tree.
#pragma once

#include <cstddef>
#include <cstdio>

#include "reader/state.h"
#include "store/store.h"

enum ReadMode { MODE_STR = 1, MODE_VAP = 2, MODE_MEM = 4, MODE_ECH = 8 };

// A file being read whose name the reader's diagnostics give, with its
// position: the line of the next character (from 1), the characters read
// and the count at the start of the line (columns are in bytes, from 1).
struct NamedSource {
    FILE* stream;
    const char* name;
    long line;
    long offset;
    long lineStart;
};
// (readerState.namedSource is the one being read.)

// Reads one expression from `source` (or, with MODE_MEM, from the text at
// textCursor, which moves past what was read) and parses it into *slot,
// releasing the tree there first. *slot is left alone when the input held
// nothing and ended. Returns 1 when the expression ended with ';' and no
// error was found, else 0; *errorIndicator (if given) gets the error flag.
int readExpression(FILE* source, Node** slot, int mode, int* errorIndicator);
// Points errorStream at "stdout", "stderr" or a new file of that name.
// Returns 0 (and selects standard error) when the file cannot be opened.
int setErrorStream(const char* name);
// Writes " in:\n", the tree in quoted form and a newline to errorStream.
// The tree is only read.
void showErroneous(const Node* tree);

// ---- the reader's buffer, shared by the reader's own source files -------

// Size of the working area at the start of every read; a single token
// that outgrows it makes the area grow instead of being cut.
constexpr size_t WORKING_AREA_BYTES = 0x6FFF;

// Starts an empty buffer for one read.
void startBuffer();
struct StoreCensus;
// Counts the buffer's grown area and pieces for the census of the store.
void censusReaderBuffer(StoreCensus* census);
// Appends one byte in the internal lexical form. When the working area is
// full, the text up to the last token boundary moves to a heap piece.
void emitChar(int byte);
// Appends n input bytes as literal characters, as emitChar would one by
// one: each byte OR LITERAL_BIT, bytes from 128 up behind ESCAPE_BYTE.
void emitLiteralBytes(const unsigned char* bytes, size_t n);
// True when anything was written since startBuffer (the final NUL aside).
bool bufferHasText();
// Writes the final NUL if needed and parses the buffer into *slot; the
// pieces are consumed. Ends the buffer.
void parseBuffer(Node** slot);
// Gives up the buffer without parsing it (frees its pieces).
void discardBuffer();

// ---- console dialogue at the end of input --------------------------------

// Asks "end session? (y/n)" on standard output and reads the answer from
// the console; y or j (either case) and end of input end the program with
// status 0, n returns after skipping the rest of that line.
void askEndSession();
// After an error at end of input: names the error file, or asks the user
// for one on the console and selects it (a new file only; "stdout" and
// "stderr" name those streams). An empty answer or the end of input keeps
// the diagnostic on errorStream.
void chooseErrorFile();
