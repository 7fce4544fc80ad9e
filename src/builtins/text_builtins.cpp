// Text built-ins: asc$ (code of the first character), chr$ (a one-character
// atom from a code) and str$ (an expression's printed text as one atom).
#include <cstdio>
#include <cstring>
#include <string>

#include "base/abandon.h"
#include "builtins/arguments.h"
#include "builtins/builtins.h"
#include "builtins/dispatch.h"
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

// The number class of a new atom's text; most texts start with a letter and
// are told at once.
inline uint16_t numberClassOfText(const char* text) {
    return (text[0] >= '0' && text[0] <= '9') ? classifyNumberText(text) : 0;
}

// Prints tree in quoted, one-line form through sink, the printer's modes
// set for it.
void printQuotedThrough(const Node* tree, Sink sink) {
    writerState.rawAtoms = 0;
    writerState.lineLayout = 0;
    resetUnquoteState();
    writerState.outputSink = sink;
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

// An atom the printer writes as its bare text, maybe after a minus sign: no
// prefix, and not empty (an empty one beside a blank prints as "()"). Its
// quotes and escapes, if any, are undone by unquoting, so its text comes
// back unchanged.
bool isPlainPrintedAtom(const Node* n) { return isAtom(n) && !hasPrefix(n) && textOf(n)[0]; }

// The printed text of a plain atom, whose text is `length` bytes long, at
// out: a minus sign first when it is negative. Returns the end.
char* writePlainPrinted(char* out, const Node* atom, size_t length) {
    if (atom->kind & K_NEGATIVE) *out++ = '-';
    memcpy(out, textOf(atom), length);
    return out + length;
}

// The text str$ gives for a plain atom, or for a chain «a b c» of them
// whose blank nodes carry no prefix (printed without parentheses, the
// blanks then dropped by unquoting): the atoms' texts run together. Made
// straight into a new atom, without printing; null for any other tree.
// The texts' lengths are measured once; a long chain's later ones again
// when they are written.
Node* plainChainText(const Node* arg) {
    if (isAtom(arg) && !hasPrefix(arg)) {
        size_t k = strlen(textOf(arg));
        Node* atom = static_cast<Node*>(allocateBlock(k + ((arg->kind & K_NEGATIVE) ? 1 : 0) + 5));
        *writePlainPrinted(textOf(atom), arg, k) = 0;
        return atom;
    }
    constexpr size_t KEPT_LENGTHS = 8;
    size_t lengths[KEPT_LENGTHS];
    size_t count = 0;
    size_t length = 0;
    const Node* n = arg;
    for (; isOp(n, OpBlank) && !hasPrefix(n); n = rightOf(n)) {
        const Node* element = leftOf(n);
        if (!isPlainPrintedAtom(element)) return nullptr;
        size_t k = strlen(textOf(element));
        if (count < KEPT_LENGTHS) lengths[count++] = k;
        length += k + ((element->kind & K_NEGATIVE) ? 1 : 0);
    }
    if (n == arg || !isPlainPrintedAtom(n)) return nullptr;
    size_t last = strlen(textOf(n));
    length += last + ((n->kind & K_NEGATIVE) ? 1 : 0);
    Node* atom = static_cast<Node*>(allocateBlock(length + 5));
    char* out = textOf(atom);
    size_t i = 0;
    for (n = arg; isOperator(n); n = rightOf(n), ++i)
        out = writePlainPrinted(out, leftOf(n), i < count ? lengths[i] : strlen(textOf(leftOf(n))));
    *writePlainPrinted(out, n, last) = 0;
    return atom;
}

#ifdef QUORVEL_FUZZ
// The fuzzing build charges the text str$ makes to the step budget, a step
// per 64 bytes as for printing, so that a recursion that doubles a text at
// every level is bounded like any other work.
void chargeMadeText(const Node* atom) { fuzzChargeSteps(long(strlen(textOf(atom)) / 64)); }
#else
inline void chargeMadeText(const Node*) {}
#endif

// The new atom (consumed) takes the application's place in the slot.
void deliverAtom(Node** slot, Node* atom) {
    Node* app = *slot;
    *slot = atom;
    releaseSpentApplication(app);
}

}  // namespace

// Prints the argument once into a buffer, then unquotes the buffer in place
// (unquoting only ever drops or merges characters, so the write position
// never passes the read position) and makes the atom from what is left. The
// atom is a new node: the application's flags stay behind.
int builtinStr(Node** slot) {
    const Node* arg = rightOf(*slot);
    if (Node* atom = plainChainText(arg)) {
        resetUnquoteState();
        writerState.rawAtoms = 1;
        writerState.lineLayout = 1;
        writerState.outputSink = streamSink;
        initHeader(atom, F_TRUE | F_DONE, numberClassOfText(textOf(atom)));
        chargeMadeText(atom);
        deliverAtom(slot, atom);
        return CALL_DONE;
    }
    PrintedText printed;
    collected = &printed;
    printQuotedThrough(arg, collectSink);
    collected = nullptr;
    // A print cut short by an abandonment is thrown away with the
    // computation, unread: it may be gigabytes.
    if (abandonRequested()) printed.used = 0;
    char* text = printed.data;
    writerState.textCursor = text;
    for (size_t i = 0; i < printed.used; ++i) unquoteSink(static_cast<unsigned char>(text[i]));
    size_t length = size_t(writerState.textCursor - text);
    writerState.rawAtoms = 1;
    writerState.lineLayout = 1;
    writerState.outputSink = streamSink;
    Node* atom = newAtom(text, length, F_TRUE | F_DONE, 0);
    setKind(atom, numberClassOfText(textOf(atom)));
    chargeMadeText(atom);
    deliverAtom(slot, atom);
    return CALL_DONE;
}
