// upp$ and low$: case conversion of an atom's text under Latin-1 or, with
// the option word DOS, under code page 850.
#include <cstring>

#include "builtins/builtins.h"
#include "builtins/codepage.h"
#include "builtins/readwrite.h"
#include "eval/eval.h"
#include "reader/parser.h"

namespace {

unsigned char convertByte(unsigned char b, bool dos, bool toLower) {
    if (dos) return toLower ? foldDos(b) : foldDosUpper(b);
    return toLower ? foldIso(b) : foldIsoUpper(b);
}

// Shared body of upp$ and low$: the argument is an atom, or a pair whose
// left operand is the atom and whose right operand holds the options.
int changeCase(Node** slot, bool toLower) {
    Node* app = *slot;
    Node* arg = rightOf(app);
    bool dos = false;
    if (isOperator(arg)) {
        if (isOperator(leftOf(arg))) return CALL_FAILED;
        dos = hasOptionWord(rightOf(arg), "DOS");
        arg = leftOf(arg);
    }
    Node* converted = convertCase(arg, dos, toLower);
    releaseTree(app);
    *slot = converted;
    return CALL_DONE;
}

}  // namespace

// The converted bytes are written straight into the new atom's block: a text made
// only of literal characters reads back as exactly those bytes, a single
// atom with no prefix, classified as a number where it is one.
Node* convertCase(const Node* atom, bool dos, bool toLower) {
    const unsigned char* text = reinterpret_cast<const unsigned char*>(textOf(atom));
    size_t length = strlen(textOf(atom));
    Node* result = static_cast<Node*>(allocateBlock(length + 5));
    unsigned char* out = reinterpret_cast<unsigned char*>(textOf(result));
    if (dos) {
        for (size_t i = 0; i < length; ++i) out[i] = convertByte(text[i], true, toLower);
    } else {
        const ByteTable& table = toLower ? lowerIso : upperIso;
        for (size_t i = 0; i < length; ++i) out[i] = table[text[i]];
    }
    out[length] = 0;
    result->flags = F_TRUE | F_DONE;
    // The minus mark lives in the kind, not in the text: carry it over, or
    // «upp$(-5)» would come out as 5.
    result->kind = classifyNumberText(textOf(result)) | (atom->kind & K_NEGATIVE);
    mergeResultFlags(&result, atom->flags);
    return result;
}

int builtinUpp(Node** slot) { return changeCase(slot, false); }
int builtinLow(Node** slot) { return changeCase(slot, true); }
