// Random access to files for fil$: the table of every file a program has
// opened, the current file, and the transparent close and reopen of the
// least recently used stream when the platform refuses a new one.
#pragma once

#include <cstdint>
#include <cstdio>

#include "builtins/state.h"
#include "store/store.h"

struct OpenFile {
    char* name;          // owned copy; the record's identity
    FILE* stream;        // null while closed for reuse
    long savedPosition;  // -1 while open; the position it was closed at otherwise
    char mode[4];        // open mode word, NUL-padded
    char type[4];        // CHR, DEC or STR
    uint32_t unitSize;   // bytes per unit (CHR, DEC)
    uint32_t unitCount;  // units per read or write
    uint32_t lastUse;    // useCounter stamp of the last use
    bool dirty;          // the last operation on the stream was a write
    OpenFile* next;      // next record of openFiles
    char* stopChars;     // owned; characters that end a STR read, or null
};

// (builtinsState.openFiles, currentFile and useCounter hold the table.)

// ---- the open-file table (files_table.cpp) -------------------------------

// The record of that name, or null.
OpenFile* findOpenFile(const char* name);
// Takes the next useCounter value as the record's lastUse.
void stampUse(OpenFile* file);
// Opens a stream as the platform does, but refuses directories and keeps
// the descriptor from commands the program runs (close on exec). When the
// platform has no stream left, the least recently used open record is
// closed for reuse and the open is tried once more. Null on failure. Every
// file the built-ins open comes through here.
FILE* openReusingStreams(const char* name, const char* mode);
// Makes a record usable: reopens it in newMode when that differs from its
// mode (the position then starts where the mode puts it), or reopens a
// stream closed for reuse at its saved position without emptying the file.
// Stamps the use. False when the stream could not be had; the record then
// stays in the table, closed for reuse.
bool useOpenFile(OpenFile* file, const char* newMode);
struct StoreCensus;
// Counts every record of the table, its name and its stop characters for
// the census of the store.
void censusOpenFiles(StoreCensus* census);
// A new record for a freshly opened stream, put at the head of openFiles.
OpenFile* addOpenFile(const char* name, FILE* stream, const char* mode);
// Closes the record's stream, takes it out of openFiles and frees it; the
// current file is cleared when it was this one.
void closeOpenFile(OpenFile* file);
// "cannot write NAME" for data of the record that did not reach its file,
// found at a write, a flush, a move or a close; the stream's error
// indicator is cleared. Data that earlier calls reported written may be
// among it, so the loss is remembered for the exit status.
void reportLostWrite(OpenFile* file);
// Closes every stream still open (at the end of the program). False when
// data written to any file was lost at any time.
bool closeAllOpenFiles();
// Sets a four-byte word field (mode or type) to the word, NUL-padded.
void setFileWord(char* field, const char* word);
// Gives the record a private copy of the stop characters of STR reads.
void setStopChars(OpenFile* file, const char* stops);

// ---- transfers (files_data.cpp) ------------------------------------------

// Writes the text of an atom to the current file by its type. False when
// the platform refuses the write.
bool writeUnits(OpenFile* file, const Node* value);
// Reads one value from the current file by its type; null when nothing can
// be read. The result is owned by the caller.
Node* readUnits(OpenFile* file);
