// Exact rational numbers on number atoms. A number atom's text is decimal
// digits with at most one '/'; the sign is K_NEGATIVE in its kind word.
// Every operation reads its operands without changing them and returns a
// new atom (share count 0) in normal form, owned by the caller.
#pragma once

#include "store/store.h"

Node* numberAdd(const Node* x, const Node* y);
// x + y written over x itself, for a private atom x (share count 0) that
// only its holder sees: true when x lies in the pools and both are nonzero integers of
// at most seven digits whose sum is nonzero and fits x's block; otherwise
// false with x unchanged, and numberAdd decides.
bool numberAddInPlace(Node* x, const Node* y);
Node* numberMultiply(const Node* x, const Node* y);
// x / y; the failing zero (flags F_DONE alone) when y is zero and x is not.
Node* numberDivide(const Node* x, const Node* y);
// Euclidean quotient: x = q*y + r, 0 <= r < |y|; the failing zero for y = 0.
Node* numberIntegerDivide(const Node* x, const Node* y);
// x - y*q with q the Euclidean quotient; x itself (normalised) for y = 0.
Node* numberModulo(const Node* x, const Node* y);
// The denominator as a positive integer atom; 1 for an integer.
Node* numberDenominator(const Node* x);
// A copy of any atom with K_NEGATIVE toggled and share count 0.
Node* negateAtom(const Node* a);
// The length of the text of x^e for a number x and a whole e >= 1 (a
// double, as e may be), to double precision: for sizes, before the power
// is computed.
double numberPowerTextLength(const Node* x, double e);
// K_NEGATIVE when x < y, K_ZERO when x == y, 0 when x > y.
uint16_t numberCompare(const Node* x, const Node* y);
