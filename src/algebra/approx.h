// Approximate values of constant trees: trees built from plain numbers, i,
// pi and e with sums, products, powers and logarithms. The exact rules
// cannot tell the sign of 2+-1*pi or whether a rewrite such as
// (a*b)^c = a^c*b^c keeps the principal value; a complex approximation
// with a bound on its error can, wherever the value is not too close to
// the edge in question. Every routine reads its trees and changes nothing.
#pragma once

#include <complex>

#include "store/store.h"

struct Approximation {
    std::complex<long double> value;
    long double error;  // a bound on the distance from the exact value
};

// The approximate value of a constant tree. False when the tree holds
// anything else (a word, a prefix, another operator), when it has no value
// (0^-1, a logarithm of 0) or when its value is out of range.
bool approximate(const Node* tree, Approximation& out);

// The sign of a constant tree whose value is a real number far enough
// from 0 for its sign to be sure: -1 or 1. 0 in every other case.
int realSign(const Node* tree);

// The argument (angle) of the value of a constant tree, in (-pi, pi], with
// its uncertainty. False when the tree is not constant or its value is too
// close to 0 for its angle to be known.
bool argumentOf(const Node* tree, long double& angle, long double& uncertainty);

// Whether a tree is a positive number for every positive value of its
// symbols (the words other than i, pi and e): a positive constant, a word
// without minus mark, sums and products of such, and their powers with
// real exponents. realForSymbols: whether it is a real number for every
// positive value of the symbols.
bool positiveForSymbols(const Node* t);
bool realForSymbols(const Node* t);

// The argument of a product chain, the same for every positive value of its
// symbols: the principal argument of the product of the constant factors,
// the other factors being positive. False when a factor is neither a
// constant of known angle nor positive for positive symbols.
bool chainArgument(const Node* chain, long double& angle, long double& uncertainty);

// Whether arg(x) + arg(y) is the principal argument of x*y for every
// positive value of the symbols, so that (x*y)^c = x^c*y^c and
// log(x*y) = log(x) + log(y) hold: one side is positive, or the angles of
// both are known and add up within the principal range.
bool anglesAdd(const Node* x, const Node* y);

// Whether (a^b)^c = a^(b*c) for every c: the principal logarithm of a^b
// is b times that of a. For constants decided by the approximation; with
// symbols, when a is positive and b real for every positive value of them.
bool exponentsMultiply(const Node* a, const Node* b);

// Whether two constant trees have values that are surely different. False
// when either is not constant or has no approximation.
bool valuesDiffer(const Node* x, const Node* y);
