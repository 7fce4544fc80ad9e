// upp$ and low$: case conversion of an atom's text under Latin-1 or, with
// the option word DOS, under code page 850.
#include <string>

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

Node* convertCase(const Node* atom, bool dos, bool toLower) {
    const unsigned char* text = reinterpret_cast<const unsigned char*>(textOf(atom));
    size_t length = 0, high = 0;
    for (const unsigned char* p = text; *p; ++p, ++length) high += *p >= 0x80;
    // Every character goes in as a literal: below 0x80 with the literal bit,
    // from 0x80 on as an escape pair.
    std::string lexical;
    lexical.reserve(length + high + 1);
    for (const unsigned char* p = text; *p; ++p) {
        unsigned char x = convertByte(*p, dos, toLower);
        if (x < 0x80) {
            lexical.push_back(static_cast<char>(x | LITERAL_BIT));
        } else {
            lexical.push_back(static_cast<char>(ESCAPE_BYTE));
            lexical.push_back(static_cast<char>(x));
        }
    }
    Node* result = parseTemplateText(nullptr, lexical.c_str());
    mergeResultFlags(&result, atom->flags);
    return result;
}

int builtinUpp(Node** slot) { return changeCase(slot, false); }
int builtinLow(Node** slot) { return changeCase(slot, true); }
