// Products and powers: the rule steps behind normaliseProduct and
// normalisePower, and the small readers of factors they share.
//
// Every step takes the slot of a private node that has F_DONE, reads the
// operands in place, and either declines (false, slot untouched) or
// replaces the node (true). A replacement consumes the old node: templates
// share the subtrees they reuse, then release it.
#pragma once

#include <cstring>
#include <string>

#include "store/store.h"

// Product steps, tried in this order after re-association.
bool productNumbers(Node** slot);
bool productOrder(Node** slot);

// Power steps, tried in this order.
bool powerOfPower(Node** slot);
bool powerSpecial(Node** slot);
bool powerOfProduct(Node** slot);
bool powerNumeric(Node** slot);
// B^E with B a plain number and E a bare fraction: exact roots through
// prime factorisation of B. Always handled (true).
bool rootPower(Node** slot);
// Appends to `out` the template text of the prime powers of the decimal
// `digits` (length given), each p^k written p^(k*\x01), joined by '*'.
// False, with `out` untouched, when the value is prime, below 2, or does
// not fit a signed 32-bit integer.
bool factorise(const char* digits, size_t length, std::string& out);

namespace factor {

inline bool isPlainNumber(const Node* n) {
    return (n->kind & (K_OPERATOR | K_NUMBER)) == K_NUMBER && !(n->flags & F_NON_ORDER_PREFIXES);
}
inline bool isBareNumber(const Node* n) {
    return (n->kind & (K_OPERATOR | K_NUMBER)) == K_NUMBER && !(n->flags & F_PREFIXES);
}
// The zero atom without any prefix: absorbing in products, 0 in powers.
inline bool isBareZero(const Node* n) {
    return (n->kind & (K_OPERATOR | K_ZERO)) == K_ZERO && !(n->flags & F_PREFIXES);
}
// An atom whose text is exactly `text` (flags and minus mark ignored), a
// short one: an atom in limb form has a longer text, which is not written
// to find that out.
inline bool hasText(const Node* n, const char* text) {
    return isAtom(n) && !isLimbForm(n) && strcmp(textOf(n), text) == 0;
}
// The number 1 without minus mark and without prefix.
inline bool isBareOne(const Node* n) {
    return hasText(n, "1") && !(n->kind & K_NEGATIVE) && !(n->flags & F_PREFIXES);
}
inline bool isImaginaryUnit(const Node* n) { return hasText(n, "i"); }

// 0^E for a negative number E: a power without value, which no rule may
// turn into a number.
inline bool isZeroToNegative(const Node* f) {
    if (!isOp(f, OpPower)) return false;
    const Node* e = rightOf(f);
    return isBareZero(leftOf(f)) && isPlainNumber(e) && (e->kind & K_NEGATIVE);
}

// The base of a factor: a power's left operand, otherwise the factor.
inline Node* baseOf(Node* f) { return isOp(f, OpPower) ? leftOf(f) : f; }
// Precedence of a base among the factors: 4 plain number, 3 i, 2 pi,
// 1 e, 0 anything else (operator nodes included).
inline int classOf(const Node* base) { return isAtom(base) ? constantClass(base) : 0; }

// Replaces the node in *slot by the template built from the null-ended
// fragments (placeholders set in templateArgs beforehand); the old node's
// flags go to the new root and the old node is released.
void rebuild(Node** slot, const char* const* fragments);
void rebuildText(Node** slot, const char* text);
// Replaces the node in *slot by a fresh copy of a start-up constant,
// keeping the old node's polarity, fence and bound prefixes.
void replaceByConstant(Node** slot, const Node* constant);

}  // namespace factor
