// A program file or standard input run as a program.
#include "startup/program.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "base/abandon.h"
#include "eval/eval.h"
#include "eval/variables.h"
#include "reader/reader.h"
#include "startup/startup.h"
#include "writer/printer.h"

namespace {

// Skips the UTF-8 byte-order mark that some editors put at the start of a
// text file; it would otherwise join the first name of the program.
void skipByteOrderMark(FILE* stream) {
    static const int mark[3] = {0xEF, 0xBB, 0xBF};
    int seen[3];
    int n = 0;
    while (n < 3 && (seen[n] = getc(stream)) == mark[n]) ++n;
    if (n == 3) return;
    if (seen[n] != EOF) ungetc(seen[n], stream);
    while (n > 0) ungetc(seen[--n], stream);
}

// Skips a first line that starts with "#!", so that a script can name its
// interpreter; true when one was skipped.
bool skipScriptLine(FILE* stream) {
    int first = getc(stream);
    if (first != '#') {
        if (first != EOF) ungetc(first, stream);
        return false;
    }
    int second = getc(stream);
    if (second != '!') {
        if (second != EOF) ungetc(second, stream);
        ungetc(first, stream);
        return false;
    }
    for (int ch = getc(stream); ch != EOF && ch != '\n'; ch = getc(stream)) {
    }
    return true;
}

// One argument as an atom, made as «get$(text,MEM,STR)» makes it: the text
// exactly, a number when it is a digit string.
Node* argumentAtom(const char* text) {
    Node* atom = nullptr;
    char* saved = writerState.textCursor;
    writerState.textCursor = const_cast<char*>(text);
    readExpression(nullptr, &atom, MODE_MEM | MODE_STR, nullptr);
    writerState.textCursor = saved;
    return atom;
}

// arg holds the blank list of the program's name and its arguments, each
// an atom, as a finished value. Empty arguments are left out, as a blank
// list drops empty elements.
void setProgramArguments(const Invocation& invocation) {
    size_t count = 0;
    while (invocation.arguments[count]) ++count;
    Node* list = nullptr;
    for (size_t k = count; k-- > 0;) {
        if (!invocation.arguments[k][0]) continue;
        Node* atom = argumentAtom(invocation.arguments[k]);
        list = list ? newOperator(OpBlank, F_TRUE | F_DONE, atom, list) : atom;
    }
    Node* name = argumentAtom(invocation.text);
    list = list ? newOperator(OpBlank, F_TRUE | F_DONE, name, list) : name;
    assign(argAtom, list);
    releaseTree(list);
}

}  // namespace

FILE* openProgramFile(const char* name) {
    FILE* f = fopen(name, "re");  // held while the program runs: not inherited by sys$ commands
    struct stat info;
    if (f && fstat(fileno(f), &info) == 0 && S_ISDIR(info.st_mode)) {
        fclose(f);
        f = nullptr;
        errno = EISDIR;
    }
    if (!f) fprintf(stderr, "cannot read the program file %s: %s\n", name, strerror(errno));
    return f;
}

int runProgram(const Invocation& invocation, FILE* stream) {
    bool fromStdin = invocation.kind == RUN_STDIN;
    readerState.askForErrorFile = false;
    setProgramArguments(invocation);
    NamedSource named{stream, fromStdin ? "<stdin>" : invocation.text, 1, 0, 0};
    skipByteOrderMark(stream);
    if (skipScriptLine(stream)) named.line = 2;
    readerState.namedSource = &named;
    int status = 0;
    for (;;) {
        // Emptied first, so that an input with nothing more is seen as such.
        releaseTree(startupState.resultSlot);
        startupState.resultSlot = nullptr;
        int error = 0;
        // Standard input read as a program is not the console: newlines do
        // not end expressions there. What the program itself reads from the
        // console comes from the same stream, after the expression.
        FILE* console = readerState.consoleStream;
        if (fromStdin) readerState.consoleStream = nullptr;
        int more = readExpression(stream, &startupState.resultSlot, 0, &error);
        readerState.consoleStream = console;
        if (baseState.abandonReason != ABANDON_NONE) break;
        if (error) {
            status = 1;
            break;
        }
        if (!startupState.resultSlot) break;
        evaluate(&startupState.resultSlot);
        if (!more || baseState.abandonReason != ABANDON_NONE) break;
    }
    readerState.namedSource = nullptr;
    if (!fromStdin) fclose(stream);
    return status;
}
