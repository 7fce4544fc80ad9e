// Sums: reading a term as coefficient, imaginary unit and rest, expanding a
// product or power of sums inside a sum, and the small atom tests that the
// sum, logarithm and derivative rules share.
#pragma once

#include "store/store.h"

namespace sums {

// A number atom without the prefixes that matter to matching (it may carry
// ~, < and >).
inline bool isPlainNumber(const Node* n) {
    return isAtom(n) && (n->kind & K_NUMBER) && !(n->flags & F_NON_ORDER_PREFIXES);
}
// A number atom with no prefix at all.
inline bool isBareNumber(const Node* n) {
    return isAtom(n) && (n->kind & K_NUMBER) && !(n->flags & F_PREFIXES);
}
// The neutral term of a sum: a zero atom without matching prefixes.
inline bool isZeroTerm(const Node* n) {
    return isAtom(n) && (n->kind & K_ZERO) && !(n->flags & F_NON_ORDER_PREFIXES);
}
// The imaginary unit, recognised by its text; K_NEGATIVE makes it -i.
inline bool isImaginaryUnit(const Node* n) {
    return isAtom(n) && !isLimbForm(n) && textOf(n)[0] == 'i' && textOf(n)[1] == 0;
}
// The atom 1 itself: text "1", not negative, no prefix.
inline bool isBareOne(const Node* n) {
    return isAtom(n) && !isLimbForm(n) && textOf(n)[0] == '1' && textOf(n)[1] == 0 &&
           !(n->kind & K_NEGATIVE) && !(n->flags & F_PREFIXES);
}

// Replaces the node in *slot by a fresh copy of a constant atom (0 or 1),
// keeping the old node's negation, fence and comparison prefixes.
void replaceByConstant(Node** slot, const Node* constant);

}  // namespace sums

// The parts of a term of a sum, each borrowed from the term or null:
// coefficient (a plain number), imaginary unit (the atom i or -i) and rest.
struct TermParts {
    Node* coefficient;
    Node* unit;
    Node* rest;
};

// Reads a term (borrowed, unchanged) as coefficient * unit * rest.
TermParts splitTerm(Node* term);

// Expands a product or power in *slot that has a sum as a factor or a sum
// raised to an integer above 1. True when the operand was replaced; the new
// operand lacks F_DONE unless it is an atom.
bool expandOperand(Node** slot);
