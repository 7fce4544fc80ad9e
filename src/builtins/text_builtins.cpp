// Text built-ins: asc$ (code of the first character), chr$ (a one-character
// atom from a code) and str$ (an expression's printed text as one atom).
#include <cstdio>
#include <string>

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

// The text collectSink gathers while str$ prints its argument.
std::string* collected = nullptr;

void collectSink(int ch) { collected->push_back(char(ch)); }

}  // namespace

// Prints the argument once into a buffer, then unquotes the buffer in place
// (unquoting only ever drops or merges characters, so the write position
// never passes the read position) and makes the atom from what is left. The
// atom is a new node: the application's flags stay behind.
int builtinStr(Node** slot) {
    const Node* arg = rightOf(*slot);
    std::string text;
    collected = &text;
    printQuotedThrough(arg, collectSink);
    collected = nullptr;
    textCursor = text.data();
    for (char ch : text) unquoteSink(static_cast<unsigned char>(ch));
    size_t length = size_t(textCursor - text.data());
    rawAtoms = 1;
    lineLayout = 1;
    outputSink = streamSink;
    Node* atom = newAtom(text.data(), length, F_TRUE | F_DONE, 0);
    atom->kind = classifyNumberText(textOf(atom));
    deliverNew(slot, atom);
    return CALL_DONE;
}
