// The expression order: numbers by value (bounds ordered by their prefix)
// before all other atoms, which go by minus mark and text; operator nodes
// after atoms, higher operator codes first, then operands left to right.
#include "algebra/order.h"

#include <cstring>

#include "algebra/number.h"
#include "base/abandon.h"

namespace {

inline bool isPlainNumber(const Node* n) {
    return (n->kind & K_NUMBER) && !(n->flags & F_NON_ORDER_PREFIXES);
}

inline bool isBareNumber(const Node* n) { return (n->kind & K_NUMBER) && !(n->flags & F_PREFIXES); }

inline int sign(int x) { return (x > 0) - (x < 0); }

int compareAtoms(const Node* a, const Node* b) {
    bool numberA = a->kind & K_NUMBER;
    bool numberB = b->kind & K_NUMBER;
    if (numberA && numberB) {
        uint16_t c = numberCompare(a, b);
        if (c & K_NEGATIVE) return -1;
        if (!(c & K_ZERO)) return 1;
        if (!isPlainNumber(a) || !isPlainNumber(b) || isBareNumber(a) || isBareNumber(b)) return 0;
        return sign(prefixRank(a) - prefixRank(b));
    }
    bool negA = a->kind & K_NEGATIVE;
    bool negB = b->kind & K_NEGATIVE;
    // Numbers, in the order of their values, come before every other atom:
    // compared by text, 2 < x < -1 < 2 would go round in a circle.
    if (numberA != numberB) return numberA ? -1 : 1;
    if (negA != negB) return negA ? 1 : -1;
    return sign(strcmp(textOf(a), textOf(b)));  // strcmp compares unsigned bytes
}

}  // namespace

int prefixRank(const Node* n) {
    switch (n->flags & F_PREFIXES) {
    case F_LESS: return -2;
    case F_GREATER | F_TILDE: return -1;
    case F_LESS | F_TILDE: return 1;
    case F_GREATER: return 2;
    default: return 0;
    }
}

int compareTrees(const Node* a, const Node* b) {
    for (;;) {
        if (a == b) return 0;
        if (isOperator(a) && isOperator(b)) {
            int d = int(codeOf(b)) - int(codeOf(a));
            if (d) return d;
            // An abandoned computation (Ctrl-C, or a left operand too deep
            // for the stack): the trees count as different until it
            // unwinds. Trees with shared parts can take exponential time.
            if (abandoning()) return 1;
            if (int r = compareTrees(leftOf(a), leftOf(b))) return r;
            a = rightOf(a);
            b = rightOf(b);
            continue;
        }
        if (isOperator(a)) return 1;
        if (isOperator(b)) return -1;
        return compareAtoms(a, b);
    }
}
