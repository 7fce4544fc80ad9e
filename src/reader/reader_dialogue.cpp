// Where reading errors go: the error stream and its file, the erroneous
// expression written there, and the two console dialogues of the end of
// input (ending the session, naming a file for erroneous code).
#include <cstdlib>
#include <cstring>

#include "reader/reader.h"

#include "reader/console.h"
#include "writer/printer.h"

FILE* consoleStream = stdin;
char* errorFileName = nullptr;

namespace {

// Longest file name accepted in the error-file dialogue.
constexpr size_t MAX_FILE_NAME = 4095;

inline bool isYes(int ch) { return ch == 'y' || ch == 'Y' || ch == 'j' || ch == 'J'; }

void forgetErrorFile() {
    free(errorFileName);
    errorFileName = nullptr;
}

// Reads one line from the console into `line`. Returns false for a line
// too long to be a file name; end of input counts as the end of the line.
bool readConsoleLine(char* line, size_t size) {
    size_t n = 0;
    bool fits = true;
    for (int ch = consoleGetc(consoleStream); ch != EOF && ch != '\n'; ch = consoleGetc(consoleStream)) {
        if (n + 1 < size)
            line[n++] = char(ch);
        else
            fits = false;
    }
    if (n > 0 && line[n - 1] == '\r') --n;
    line[n] = 0;
    return fits;
}

void writeText(const char* text) {
    for (const char* p = text; *p; ++p) outputSink(static_cast<unsigned char>(*p));
}

}  // namespace

int setErrorStream(const char* name) {
    forgetErrorFile();
    if (errorStream && errorStream != stdout && errorStream != stderr) fclose(errorStream);
    if (strcmp(name, "stdout") == 0) {
        errorStream = stdout;
        return 1;
    }
    if (strcmp(name, "stderr") == 0) {
        errorStream = stderr;
        return 1;
    }
    FILE* file = fopen(name, "we");  // not inherited by commands the program runs
    if (!file) {
        errorStream = stderr;
        return 0;
    }
    errorStream = file;
    errorFileName = strdup(name);
    return 1;
}

void showErroneous(const Node* tree) {
    if (!errorStream) return;
    int savedRaw = rawAtoms;
    FILE* savedStream = outputStream;
    rawAtoms = 0;
    outputStream = openErrorPrinting();
    writeText(" in:\n");
    if (tree) printTree(tree);
    outputSink('\n');
    closeErrorPrinting(outputStream);
    outputStream = savedStream;
    rawAtoms = savedRaw;
}

void askEndSession() {
    fputs("\nend session? (y/n)", stdout);
    fflush(stdout);
    for (;;) {
        int ch = consoleGetc(consoleStream);
        if (isYes(ch)) exit(0);
        // A console that has nothing more to say cannot answer: the session
        // ends as at the end of input, after close-down.
        if (ch == EOF) {
            endSessionAtEndOfInput();
            return;
        }
        if (ch == 'n') break;
    }
    for (int ch = consoleGetc(consoleStream); ch != EOF && ch != '\n';
         ch = consoleGetc(consoleStream)) {
    }
}

void chooseErrorFile() {
    if (errorFileName) {
        printf("Error! (See file \"%s\")\n", errorFileName);
        fflush(stdout);
        return;
    }
    fputs("\nType name of file to write erroneous code to and then press <return>: ", stdout);
    fflush(stdout);
    char name[MAX_FILE_NAME + 1];
    if (readConsoleLine(name, sizeof name) && name[0]) setErrorStream(name);
}
