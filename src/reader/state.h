// The mutable state of the reader, in one record: the console and the
// error-file dialogue, the named file being read, and the trees the
// placeholders of templates stand for. Tests save and restore it whole.
#pragma once

#include <cstdio>

struct Node;

struct NamedSource;

struct ReaderState {
    // The stream that counts as the console: newlines end expressions there
    // at depth 0, questions are read from it, and echo is left to the
    // terminal.
    FILE* consoleStream = stdin;
    // Name of the file errorStream writes to when setErrorStream opened one
    // (heap copy), else null.
    char* errorFileName = nullptr;
    // The named source being read, or null. Whoever reads a file sets it
    // for the duration and puts the previous one back afterwards.
    NamedSource* namedSource = nullptr;
    // False while a program runs: the error-file question is never asked,
    // and diagnostics stay on standard error.
    bool askForErrorFile = true;
    // Trees that template placeholders 1 to 6 stand for (index 0 unused).
    // The caller keeps its references; the parser shares them.
    Node* templateArgs[7]{};
};
extern ReaderState readerState;
