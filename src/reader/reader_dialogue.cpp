// Where reading errors go: the error stream and its file, the erroneous
// expression written there, and the two console dialogues of the end of
// input (ending the session, naming a file for erroneous code).
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "reader/reader.h"

#include "reader/console.h"
#include "writer/printer.h"

namespace {

// Longest file name accepted in the error-file dialogue.
constexpr size_t MAX_FILE_NAME = 4095;

inline bool isYes(int ch) { return ch == 'y' || ch == 'Y' || ch == 'j' || ch == 'J'; }

void forgetErrorFile() {
    free(readerState.errorFileName);
    readerState.errorFileName = nullptr;
}

// Reads one line from the console into `line`. Returns false for a line
// too long to be a file name; end of input counts as the end of the line.
bool readConsoleLine(char* line, size_t size) {
    size_t n = 0;
    bool fits = true;
    for (int ch = consoleGetc(readerState.consoleStream); ch != EOF && ch != '\n';
         ch = consoleGetc(readerState.consoleStream)) {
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
    for (const char* p = text; *p; ++p) writerState.outputSink(static_cast<unsigned char>(*p));
}

// Makes `file` (null: standard error) the error stream, closing the file
// it wrote to before.
void switchErrorStream(FILE* file, const char* name) {
    forgetErrorFile();
    if (baseState.errorStream && baseState.errorStream != stdout && baseState.errorStream != stderr)
        fclose(baseState.errorStream);
    baseState.errorStream = file ? file : stderr;
    if (file && file != stdout && file != stderr) {
        readerState.errorFileName = strdup(name);
        // Each message reaches the file when it is written, as on standard
        // error: a session killed later, or a reader of the file meanwhile,
        // loses nothing.
        setvbuf(file, nullptr, _IOLBF, BUFSIZ);
    }
}

FILE* namedStream(const char* name) {
    if (strcmp(name, "stdout") == 0) return stdout;
    if (strcmp(name, "stderr") == 0) return stderr;
    return nullptr;
}

}  // namespace

int setErrorStream(const char* name) {
    FILE* file = namedStream(name);
    if (!file) file = fopen(name, "we");  // not inherited by commands the program runs
    switchErrorStream(file, name);
    return file != nullptr;
}

void showErroneous(const Node* tree) {
    if (!baseState.errorStream) return;
    int savedRaw = writerState.rawAtoms;
    FILE* savedStream = writerState.outputStream;
    writerState.rawAtoms = 0;
    writerState.outputStream = openErrorPrinting();
    writeText(" in:\n");
    if (tree) printTree(tree);
    writerState.outputSink('\n');
    closeErrorPrinting(writerState.outputStream);
    writerState.outputStream = savedStream;
    writerState.rawAtoms = savedRaw;
}

void askEndSession() {
    fputs("\nend session? (y/n)", stdout);
    fflush(stdout);
    for (;;) {
        int ch = consoleGetc(readerState.consoleStream);
        if (isYes(ch)) exit(0);
        // A console that has nothing more to say cannot answer: the session
        // ends as at the end of input, after close-down.
        if (ch == EOF) {
            endSessionAtEndOfInput();
            return;
        }
        if (ch == 'n') break;
    }
    for (int ch = consoleGetc(readerState.consoleStream); ch != EOF && ch != '\n';
         ch = consoleGetc(readerState.consoleStream)) {
    }
}

void chooseErrorFile() {
    if (readerState.errorFileName) {
        printf("Error! (See file \"%s\")\n", readerState.errorFileName);
        fflush(stdout);
        return;
    }
    if (!readerState.askForErrorFile) return;
    // What the answer does, said before the question. The file is made
    // new: an existing file is never overwritten by a mistyped answer.
    fputs(
        "\n(An empty answer shows the erroneous code here; a name writes it, and later error messages, to a new file.)",
        stdout);
    fputs("\nType name of file to write erroneous code to and then press <return>: ", stdout);
    fflush(stdout);
    char name[MAX_FILE_NAME + 1];
    if (!readConsoleLine(name, sizeof name) || !name[0]) return;
    FILE* file = namedStream(name);
    if (!file) file = fopen(name, "wxe");
    if (file)
        switchErrorStream(file, name);
    else
        printf("cannot create the new file %s (%s): the erroneous code is shown here\n", name,
               strerror(errno));
    fflush(stdout);
}
