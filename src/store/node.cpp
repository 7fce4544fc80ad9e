// Node classification, the priority table and the start-up constants.
#include "store/store.h"

#include <cstdlib>

#include "base/abandon.h"

int16_t priorityTable[256];
const char operatorChars[17] = "=.,|&: +*^\x0e\x0f'$_?";

// Takes unsigned text only: digits with at most one slash, so "12/5" gives K_NUMBER with
// K_FRACTION, while empty text, a sign or a second slash gives 0. K_ZERO is decided by the first
// character alone.
uint16_t classifyNumberText(const char* text) {
    if (text[0] < '0' || text[0] > '9') return 0;
    uint16_t cls = K_NUMBER;
    if (text[0] == '0') cls |= K_ZERO;
    for (const char* p = text + 1; *p; ++p) {
        if (*p >= '0' && *p <= '9') continue;
        if (*p == '/' && !(cls & K_FRACTION)) {
            cls |= K_FRACTION;
            continue;
        }
        return 0;
    }
    return cls;
}

// The minus is stripped before classifying, so a lone "-" leaves empty text and gives 0, not
// K_NEGATIVE by itself.
uint16_t classifySignedNumberText(const char* text) {
    if (text[0] != '-') return classifyNumberText(text);
    uint16_t cls = classifyNumberText(text + 1);
    return cls ? cls | K_NEGATIVE : 0;
}

// The sign is read from the kind bits, not the text. strtol stops at a slash, so a fraction yields
// its numerator, and it clamps magnitudes too big for a long.
long atomToLong(const Node* atom) {
    long v = strtol(textOf(atom), nullptr, 10);
    return (atom->kind & K_NEGATIVE) ? -v : v;
}

int constantClass(const Node* atom) {
    if ((atom->kind & 0x3) == K_NUMBER && !(atom->flags & F_NON_ORDER_PREFIXES)) return 4;
    const char* t = textOf(atom);
    if (t[0] == 'e' && t[1] == 0) return 1;
    if (t[0] == 'i' && t[1] == 0) return 3;
    if (t[0] == 'p' && t[1] == 'i' && t[2] == 0) return 2;
    return 0;
}

// Recurses on left operands and loops along right ones, so only left depth uses machine stack.
// Running out of stack answers 0, as for a non-constant; otherwise the result is the class of the
// rightmost leaf.
int isConstantTree(const Node* tree) {
    while (isOperator(tree)) {
        if (stackExhausted() || !isConstantTree(leftOf(tree))) return 0;
        tree = rightOf(tree);
    }
    return constantClass(tree);
}

void buildPriorityTable() {
    for (int c = 0; c < 256; ++c) priorityTable[c] = c <= 32 ? 13 : 32;
    priorityTable[0] = -1;
    priorityTable[(unsigned char)')'] = -1;
    static const char ops[] = "=.,|&: +*^\x0e\x0f'$_";
    // Operators get odd codes in string order: '=' 1, '.' 3, up to '_' 29. This must follow the
    // fill above, which gave \x0e and \x0f the 13 of blanks; they become 21 and 23. The space,
    // seventh, would get the 13 it already has.
    for (int code = 1; ops[(code - 1) / 2]; code += 2) {
        char ch = ops[(code - 1) / 2];
        if (ch != ' ') priorityTable[(unsigned char)ch] = code;
    }
}

// Static storage for the ten start-up constants: header plus a short text.
namespace {
// Cast to Node by makeStatic, so the fields must keep a node's header layout. The text has room
// for 11 characters and the terminator.
struct StaticAtom {
    uint16_t flags;
    uint16_t kind;
    char text[12];
};
StaticAtom staticAtoms[10];

Node* makeStatic(int i, uint16_t flags, uint16_t kind, const char* text) {
    StaticAtom& a = staticAtoms[i];
    a.flags = flags;
    a.kind = kind;
    memset(a.text, 0, sizeof a.text);
    strcpy(a.text, text);
    return reinterpret_cast<Node*>(&a);
}
}  // namespace

// One unsigned comparison: an address below the array wraps around to a
// large offset.
bool isStartupConstant(const Node* n) {
    return reinterpret_cast<uintptr_t>(n) - reinterpret_cast<uintptr_t>(staticAtoms) < sizeof staticAtoms;
}

Node* constEmpty;
Node* constZero;
Node* constOne;
Node* constMinusOne;
Node* constMinusTwo;
Node* constTwo;
Node* constFour;
Node* argAtom;
Node* itsAtom;
Node* ItsAtom;

void buildStartupConstants() {
    const uint16_t done = F_TRUE | F_DONE;
    argAtom = makeStatic(0, done, 0, "arg");
    itsAtom = makeStatic(1, done, 0, "its");
    ItsAtom = makeStatic(2, done, 0, "Its");
    constEmpty = makeStatic(3, done | F_STATIC, 0, "");
    constZero = makeStatic(4, done | F_STATIC, K_NUMBER | K_ZERO, "0");
    constOne = makeStatic(5, done | F_STATIC, K_NUMBER, "1");
    // Negative constants hold only their digits as text; K_NEGATIVE carries the sign.
    constMinusTwo = makeStatic(6, done, K_NUMBER | K_NEGATIVE, "2");
    constMinusOne = makeStatic(7, done, K_NUMBER | K_NEGATIVE, "1");
    constTwo = makeStatic(8, done, K_NUMBER, "2");
    constFour = makeStatic(9, done, K_NUMBER, "4");
}
