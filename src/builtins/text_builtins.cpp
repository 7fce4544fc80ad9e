// Text built-ins: asc$ (code of the first character), chr$ (a one-character
// atom from a code) and str$ (an expression's printed text as one atom).
#include <cstdio>

#include "builtins/arguments.h"
#include "builtins/builtins.h"
#include "eval/eval.h"
#include "writer/printer.h"

int builtinAsc(Node** slot) {
    Node* arg = rightOf(*slot);
    if (isOperator(arg)) return CALL_FAILED;
    char text[8];
    snprintf(text, sizeof text, "%d", int((unsigned char)textOf(arg)[0]));
    deliverText(slot, text);
    return CALL_DONE;
}

// The code is n modulo 256. A code of 0 fails: no atom text can hold it.
// The character is written literally so that digits and operator
// characters come out as a one-character atom too.
int builtinChr(Node** slot) {
    Node* arg = rightOf(*slot);
    if (!isPositiveIntegerArg(arg)) return CALL_FAILED;
    unsigned code = lowBitsOf(arg) & 0xFF;
    if (code == 0) return CALL_FAILED;
    char text[3] = {0, 0, 0};
    if (code < 0x80) {
        text[0] = char(LITERAL_BIT | code);
    } else {
        text[0] = char(ESCAPE_BYTE);
        text[1] = char(code);  // the parser keeps the high bit
    }
    deliverText(slot, text);
    return CALL_DONE;
}

namespace {

// Prints tree in quoted, one-line form through sink, the printer's modes
// set for it.
void printQuotedThrough(const Node* tree, Sink sink) {
    rawAtoms = 0;
    lineLayout = 0;
    resetUnquoteState();
    outputSink = sink;
    printTree(tree);
}

}  // namespace

// Counts the unquoted text first, then prints it into a new atom of exactly
// that size. The atom is a new node: the application's flags stay behind.
int builtinStr(Node** slot) {
    const Node* arg = rightOf(*slot);
    sinkCount = 1;  // room for the terminating NUL
    printQuotedThrough(arg, countUnquotedSink);
    long length = sinkCount - 1;
    Atom* atom = static_cast<Atom*>(allocateBlock(size_t(length) + 5));
    textCursor = atom->text;
    printQuotedThrough(arg, unquoteSink);
    *textCursor = 0;
    rawAtoms = 1;
    lineLayout = 1;
    outputSink = streamSink;
    atom->flags = F_TRUE | F_DONE;
    atom->kind = classifyNumberText(atom->text);
    deliverNew(slot, atom);
    return CALL_DONE;
}
