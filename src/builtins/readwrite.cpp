// put$ and the routine that sends an expression to its destination (the
// current output, a file, or a new atom), shared with lst$; and the option
// words that select destinations and reading modes.
#include "builtins/readwrite.h"

#include <cstdio>
#include <cstring>

#include "base/abandon.h"
#include "builtins/builtins.h"
#include "builtins/files.h"
#include "builtins/json.h"
#include "eval/eval.h"
#include "reader/parser.h"
#include "writer/listing.h"
#include "writer/printer.h"

// APP, EXP, VAP, EXT and CON are accepted and change nothing; so is JSN
// for lst$.
const char* const outputOptionWords[] = {"APP", "NEW", "EXP", "VAP", "EXT",
                                         "MEM", "CON", "LIN", "JSN", nullptr};

namespace {

// Words are compared as the atom's first four text bytes, NUL and padding
// included, so longer texts and other cases never count.
inline bool atomIsWord(const Node* atom, const char* word) { return memcmp(textOf(atom), word, 4) == 0; }

bool isOneOf(const Node* atom, const char* const* words) {
    for (; *words; ++words)
        if (atomIsWord(atom, *words)) return true;
    return false;
}

// End of the atom being filled by a MEM capture. The second pass fills the
// atom the first pass measured; this bound keeps it inside the block even
// if the two passes were ever to differ.
char* captureEnd = nullptr;

void captureSink(int ch) {
    if (writerState.textCursor < captureEnd) *writerState.textCursor++ = static_cast<char>(ch);
}

// Writes x twice with the output stream cleared: once to count, once into a
// new atom of that size. The atom is flagged evaluated and successful with
// kind 0, so it is never a number whatever its text. Returns it (owned).
Node* captureInAtom(const Node* x, ExpressionWriter writer) {
    FILE* savedStream = writerState.outputStream;
    writerState.outputStream = nullptr;
    writerState.outputSink = countSink;
    writerState.sinkCount = 1;
    writer(x);
    // A count cut short by an abandonment is no size to allocate: the
    // atom stays empty, and the computation fails on.
    size_t textBytes = abandoning() ? 1 : static_cast<size_t>(writerState.sinkCount);
    Node* atom = static_cast<Node*>(allocateBlock(textBytes + 4));
    initHeader(atom, F_TRUE | F_DONE, 0);
    writerState.textCursor = textOf(atom);
    captureEnd = writerState.textCursor + textBytes - 1;
    writerState.outputSink = captureSink;
    writer(x);
    // The text ends zero-padded even when an abandonment stopped the
    // second pass short of the first.
    memset(writerState.textCursor, 0, size_t(captureEnd - writerState.textCursor) + 1);
    writerState.outputSink = streamSink;
    writerState.outputStream = savedStream;
    return atom;
}

// Writes x to the named file, appending or (newFile) from empty. The file
// is closed before returning; false after "cannot open" or a failed write.
bool writeToFile(const char* name, bool newFile, const Node* x, ExpressionWriter writer) {
#ifdef QUORVEL_FUZZ
    // The fuzzing build never touches the file system.
    (void)name, (void)newFile, (void)x, (void)writer;
    return false;
#else
    FILE* file = openReusingStreams(name, newFile ? "w" : "a");
    if (!file) {
        printMessage("cannot open %s\n", name);
        return false;
    }
    FILE* savedStream = writerState.outputStream;
    writerState.outputStream = file;
    writer(x);
    writerState.outputStream = savedStream;
    bool written = !ferror(file);
    if (fclose(file) != 0) written = false;
    if (!written) printMessage("cannot write %s\n", name);
    return written;
#endif
}

void printExpression(const Node* expression) { printTree(expression); }

// The expression put$ writes, when its options ask for JSN (alone, or
// after a file name), as writeWithOptions will find them; else null.
const Node* jsonValueOf(const Node* whole) {
    if (!isOp(whole, OpComma)) return nullptr;
    const Node* options = rightOf(whole);
    if (allOptionWords(options, outputOptionWords))
        return hasOptionWord(options, "JSN") ? leftOf(whole) : nullptr;
    if (isOp(options, OpComma) && isAtom(leftOf(options)) &&
        allOptionWords(rightOf(options), outputOptionWords))
        return hasOptionWord(rightOf(options), "JSN") ? leftOf(whole) : nullptr;
    return nullptr;
}

}  // namespace

bool hasOptionWord(const Node* expression, const char* word) {
    for (; isOperator(expression); expression = rightOf(expression))
        if (!stackExhausted() && hasOptionWord(leftOf(expression), word)) return true;
    return atomIsWord(expression, word);
}

bool allOptionWords(const Node* expression, const char* const* words) {
    for (; isOperator(expression); expression = rightOf(expression))
        if (stackExhausted() || !allOptionWords(leftOf(expression), words)) return false;
    return isOneOf(expression, words);
}

int writeWithOptions(Node** slot, ExpressionWriter writer) {
    Node* app = *slot;
    Node* whole = rightOf(app);
    if (!isOp(whole, OpComma)) {
        writer(whole);
        passThrough(slot);
        writerState.lineLayout = 1;
        return CALL_DONE;
    }
    Node* x = leftOf(whole);
    Node* options = rightOf(whole);
    writerState.lineLayout = hasOptionWord(options, "LIN") ? 0 : 1;
    Node* value = x;
    if (allOptionWords(options, outputOptionWords)) {
        if (hasOptionWord(options, "MEM")) {
            Node* atom = captureInAtom(x, writer);
            writerState.lineLayout = 1;
            releaseTree(app);
            *slot = atom;
            return CALL_DONE;
        }
        writer(x);
    } else if (isOp(options, OpComma) && isAtom(leftOf(options)) &&
               allOptionWords(rightOf(options), outputOptionWords)) {
        bool newFile = hasOptionWord(rightOf(options), "NEW");
        if (!writeToFile(textOf(leftOf(options)), newFile, x, writer)) {
            writerState.lineLayout = 1;
            return CALL_FAILED;
        }
    } else {
        // Not an option expression: the comma belongs to the value.
        writer(whole);
        value = whole;
    }
    replaceShared(slot, value);
    writerState.lineLayout = 1;
    return CALL_DONE;
}

// With JSN the value is written as a JSON document, after a check of the
// whole of it: a tree that is no JSON value fails with a message and
// writes nothing.
int builtinPut(Node** slot) {
    if (const Node* json = jsonValueOf(rightOf(*slot))) {
        if (!checkJsonTree(json)) {
            writerState.lineLayout = 1;
            return CALL_FAILED;
        }
        return writeWithOptions(slot, printJson);
    }
    return writeWithOptions(slot, printExpression);
}

// lst$ hands the writer's listing routine to the same options as put$.
int builtinLst(Node** slot) { return writeWithOptions(slot, listVariables); }
