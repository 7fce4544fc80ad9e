// Text built-ins: asc$ (code of the first character), chr$ (a one-character
// atom from a code) and str$ (an expression's printed text as one atom).
#include <cstdio>
#include <cstring>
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

// The text collectSink gathers while str$ prints its argument: `used`
// bytes at `data`, in `local` until it is full, then in `heap`, which
// doubles as needed.
struct PrintedText {
    char local[128];
    char* data = local;
    size_t capacity = sizeof local;
    size_t used = 0;
    std::string heap;
};
PrintedText* collected = nullptr;

void growPrintedText(PrintedText& p) {
    std::string bigger(2 * p.capacity, '\0');
    memcpy(bigger.data(), p.data, p.used);
    p.heap = std::move(bigger);
    p.data = p.heap.data();
    p.capacity = p.heap.size();
}

void collectSink(int ch) {
    PrintedText& p = *collected;
    if (p.used == p.capacity) growPrintedText(p);
    p.data[p.used++] = char(ch);
}

}  // namespace

// Prints the argument once into a buffer, then unquotes the buffer in place
// (unquoting only ever drops or merges characters, so the write position
// never passes the read position) and makes the atom from what is left. The
// atom is a new node: the application's flags stay behind.
int builtinStr(Node** slot) {
    const Node* arg = rightOf(*slot);
    PrintedText printed;
    collected = &printed;
    printQuotedThrough(arg, collectSink);
    collected = nullptr;
    char* text = printed.data;
    textCursor = text;
    for (size_t i = 0; i < printed.used; ++i) unquoteSink(static_cast<unsigned char>(text[i]));
    size_t length = size_t(textCursor - text);
    rawAtoms = 1;
    lineLayout = 1;
    outputSink = streamSink;
    Node* atom = newAtom(text, length, F_TRUE | F_DONE, 0);
    atom->kind = classifyNumberText(textOf(atom));
    deliverNew(slot, atom);
    return CALL_DONE;
}
