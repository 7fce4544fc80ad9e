// get$: expressions from a text in memory, the console or a file. Each
// expression followed by ';' is evaluated at once; the last one stays in
// the slot unevaluated, for the loop to evaluate as get$'s value.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/abandon.h"
#include "builtins/builtins.h"
#include "builtins/clock.h"
#include "builtins/files.h"
#include "builtins/json.h"
#include "builtins/readwrite.h"
#include "eval/eval.h"
#include "reader/console.h"
#include "reader/reader.h"
#include "writer/printer.h"

namespace {

int readModeOf(const Node* options) {
    int mode = 0;
    if (hasOptionWord(options, "ECH")) mode |= MODE_ECH;
    if (hasOptionWord(options, "MEM")) mode |= MODE_MEM;
    if (hasOptionWord(options, "VAP")) mode |= MODE_VAP;
    if (hasOptionWord(options, "STR")) mode |= MODE_STR;
    return mode;
}

// One read; true when it ended with ';' and no error, so that the
// expression is to be evaluated and another read follows.
bool readOne(FILE* source, Node** slot, int mode, int* error) {
    *error = 0;
    return readExpression(source, slot, mode, error) == 1 && !*error;
}
bool readOne(FILE* source, Node** slot, int mode) {
    int error;
    return readOne(source, slot, mode, &error);
}

// True when nothing but white space is left of a text. The reader would
// read that as the empty atom, since a text ends at its NUL like an
// expression at ';'; get$ instead treats it like the end of a file, which
// leaves the slot as it was.
bool onlyBlanksLeft(const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p > ' ') return false;
    return true;
}

// The source atom's text is the input. The call keeps its own reference to
// the atom, since the first read releases the application that holds it,
// and its own cursor, since the expressions it evaluates may read texts of
// their own through textCursor.
int readFromText(Node** slot, Node* source, int mode) {
    Node* held = shareNode(source);
    char* cursor = textOf(held);
    bool raw = mode & (MODE_STR | MODE_VAP);
    for (;;) {
        if (!raw && onlyBlanksLeft(cursor)) break;
        writerState.textCursor = cursor;
        bool more = readOne(nullptr, slot, mode);
        cursor = writerState.textCursor;
        if (!more) break;
        evaluate(slot);
    }
    releaseTree(held);
    return CALL_DONE;
}

// After an evaluation of console input: a computation abandoned by Ctrl-C,
// an exhausted stack or (in the interactive session) a value applied as a
// function is reported and the abandonment ends here. What it left in the
// slot is no result, even where its last step had succeeded (a print cut
// short, then an atom): it fails. An interrupt also drops the rest of a
// cell of input, as it ends the cell.
bool recoverFromAbandonment(Node** slot) {
    if (baseState.abandonReason != ABANDON_INTERRUPT && baseState.abandonReason != ABANDON_STACK &&
        baseState.abandonReason != ABANDON_NOT_FUNCTION)
        return false;
    if (reportAbandonment() == ABANDON_INTERRUPT) consoleDiscardText();
    ++builtinsState.consoleTally.abandoned;
    Node* left = makeWritable(*slot);
    setFlags(left, uint16_t((left->flags & ~F_TRUE) | F_DONE));
    *slot = left;
    return true;
}

// Evaluates one expression of console input and counts its outcome.
bool evaluateConsoleExpression(Node** slot) {
    int outcome = evaluate(slot);
    if (recoverFromAbandonment(slot)) return false;
    ++builtinsState.consoleTally.evaluated;
    if (outcome != EV_SUCCESS) ++builtinsState.consoleTally.failed;
    if (outcome == EV_FENCED) ++builtinsState.consoleTally.fenced;
    return true;
}

// One console line. The time spent waiting for it goes to clockBase, so
// that clk$ counts only the time the program worked.
int readFromConsole(Node** slot, int mode) {
    for (;;) {
        // The tree in the slot is held during the read, so that a new tree
        // cannot be given its block: an unchanged slot then means that
        // nothing was read (a last line without a line end is not lost).
        Node* before = shareNode(*slot);
        long started = elapsedMilliseconds();
        int error;
        bool more = readOne(readerState.consoleStream, slot, mode, &error);
        builtinsState.clockBase += elapsedMilliseconds() - started;
        if (error) ++builtinsState.consoleTally.readErrors;
        bool nothingRead = *slot == before;
        releaseTree(before);
        // Ctrl-C while waiting: the input is dropped, and the abandonment
        // goes on to whoever started the read (the session starts a new
        // round; a program ends).
        if (baseState.abandonReason == ABANDON_INPUT) return CALL_FAILED;
        if (nothingRead && consoleAtEnd()) {
            // Nothing more can be read: the session ends (after close-down).
            endSessionAtEndOfInput();
            return CALL_FAILED;
        }
        if (!more) break;
        if (!evaluateConsoleExpression(slot)) return CALL_DONE;
    }
    // The last expression is evaluated here rather than by the caller, so
    // that a computation abandoned by Ctrl-C or an exhausted stack ends
    // where it was read: the message is given and the session goes on.
    evaluateConsoleExpression(slot);
    return CALL_DONE;
}

// A whole file, held in inputStream for the duration of the call. A
// directory is refused as a file that cannot be opened.
int readFromFile(Node** slot, const char* name, int mode) {
#ifdef QUORVEL_FUZZ
    // The fuzzing build never touches the file system.
    (void)slot, (void)name, (void)mode;
    return CALL_FAILED;
#endif
    FILE* saved = builtinsState.inputStream;
    FILE* file = openReusingStreams(name, "r");
    if (!file) return CALL_FAILED;
    builtinsState.inputStream = file;
    // The name is kept apart: the first read releases the application.
    std::string kept = name;
    NamedSource named{file, kept.c_str(), 1, 0, 0};
    NamedSource* outer = readerState.namedSource;
    readerState.namedSource = &named;
    while (readOne(file, slot, mode)) evaluate(slot);
    readerState.namedSource = outer;
    fclose(file);
    builtinsState.inputStream = saved;
    return CALL_DONE;
}

// The whole of a file, for JSN; false on a read error.
bool readWhole(FILE* stream, std::string& out) {
    char chunk[1 << 16];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, stream)) > 0) out.append(chunk, n);
    return !ferror(stream);
}

// The console to its end, for JSN, read as every other console read is:
// a front end's cell, lines edited at a terminal (where one Ctrl-D on an
// empty line ends the document and the session goes on), or standard
// input, with the output flushed first. The wait is not counted by clk$.
// False when Ctrl-C dropped the input.
bool readConsoleToEnd(std::string& out) {
    FILE* console = readerState.consoleStream ? readerState.consoleStream : stdin;
    long started = elapsedMilliseconds();
    for (int ch = consoleGetc(console); ch != EOF; ch = consoleGetc(console)) out.push_back(char(ch));
    builtinsState.clockBase += elapsedMilliseconds() - started;
    return baseState.abandonReason == ABANDON_NONE;
}

// JSN: the source is one JSON document (a text with MEM, the console to
// its end, or a file), and its tree is the value. A file that cannot be
// opened fails silently, as for expressions; bad JSON fails after its
// message.
int readJsonDocument(Node** slot, Node* source, int mode) {
    Node* tree;
    if (mode & MODE_MEM) {
        tree = readJson(textOf(source), strlen(textOf(source)), nullptr);
    } else {
        const char* name = textOf(source);
        bool console = name[0] == 0 || strcmp(name, "stdin") == 0;
        std::string text;
#ifdef QUORVEL_FUZZ
        // The fuzzing build never touches the file system or the console.
        (void)console;
        return CALL_FAILED;
#endif
        bool read;
        if (console) {
            read = readConsoleToEnd(text);
        } else {
            FILE* stream = openReusingStreams(name, "rb");
            if (!stream) return CALL_FAILED;
            read = readWhole(stream, text);
            fclose(stream);
        }
        if (!read) return CALL_FAILED;
        tree = readJson(text.data(), text.size(), console ? nullptr : name);
    }
    if (!tree) return CALL_FAILED;
    Node* app = *slot;
    *slot = tree;
    releaseTree(app);
    return CALL_DONE;
}

}  // namespace

int builtinGet(Node** slot) {
    Node* arg = rightOf(*slot);
    Node* source = arg;
    int mode = 0;
    if (isOperator(arg)) {
        source = leftOf(arg);
        if (isOperator(source)) return CALL_FAILED;
        mode = readModeOf(rightOf(arg));
        if (hasOptionWord(rightOf(arg), "JSN")) return readJsonDocument(slot, source, mode);
    }
    if (mode & MODE_MEM) return readFromText(slot, source, mode);
    const char* name = textOf(source);
    if (name[0] == 0 || strcmp(name, "stdin") == 0) return readFromConsole(slot, mode | MODE_ECH);
    return readFromFile(slot, name, mode);
}
