// Facts about sums of monomials that tell the factor search a list cannot
// be factored by grouping its terms, and value fingerprints of polynomial
// trees.
#pragma once

#include <cstdint>
#include <vector>

#include "store/store.h"

// A polynomial as a list of terms: each a rational coefficient (a number
// atom, borrowed; null for 1) and a dense vector of exponents, one per name.
struct TermList {
    std::vector<const Node*> names;  // borrowed name atoms; «-y» is another name than «y»
    std::vector<const Node*> coefficients;
    std::vector<std::vector<int>> exponents;
};

// Reads the elements as monomials: a number, a name or a name raised to a
// positive whole power, or a product of such with at most one number and
// each name once. Names other than the imaginary unit i only. False when an
// element is not one, or when two terms have the same exponents.
bool readTerms(const std::vector<Node*>& elements, TermList& terms);

// True when the sum of the terms certainly cannot be turned into one
// product by the factor search below depth 0: no name divides every term,
// and either the terms are not those of a product of two sums multiplied
// out without any terms meeting (tested at the lowest and highest term of a
// few weightings of the exponents), or the polynomial is irreducible over
// the rationals (shown on a line through it, modulo a few primes). False
// means the search has to look.
bool cannotFactorByGrouping(const TermList& terms);

// The value of a tree as a polynomial, taken at a fixed point modulo the
// prime 2^61-1: numbers, names, sums, products and powers with whole
// exponents. Equal values give equal fingerprints, so different
// fingerprints mean different trees. False when the tree is not such a
// polynomial (or a negative power of something whose fingerprint is 0).
bool valueFingerprint(const Node* tree, uint64_t* fingerprint);
// Sum of two fingerprints.
uint64_t addFingerprints(uint64_t a, uint64_t b);
