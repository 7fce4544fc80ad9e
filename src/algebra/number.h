// Exact rational numbers on number atoms. A number atom's text is decimal
// digits with at most one '/'; the sign is K_NEGATIVE in its kind word.
// Every operation reads its operands without changing them and returns a
// new atom (share count 0) in normal form, owned by the caller.
#pragma once

#include <cstdint>
#include <cstring>

#include "store/store.h"

Node* numberAdd(const Node* x, const Node* y);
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

// ---- short integers inline -------------------------------------------------
namespace number_detail {
// The text of a nonzero integer atom (a number without '/') of at most
// seven digits as one word: its bytes in text order, zero bytes after the
// last digit; `fits` is false for a longer text. An atom's text is
// zero-padded to a 4-byte boundary and a text of four or more characters
// lies in a block of 16 bytes or more, so the words read here are inside
// the block. The result is a value, not written through a pointer, so that
// an inlined caller keeps it in registers: recursive callers (the matcher)
// keep their frames small in the sanitizer build.
struct ShortText {
    uint64_t word;
    bool fits;
};
inline ShortText shortTextOf(const Node* atom) {
    const char* p = textOf(atom);
    if (p[3] == 0) {
        uint32_t low;
        memcpy(&low, p, 4);
        return {low, true};
    }
    if (p[7] != 0) return {0, false};
    uint64_t word;
    memcpy(&word, p, 8);
    return {word, true};
}
}  // namespace number_detail

// numberCompare for every case but two short integers of one sign.
uint16_t numberCompareGeneral(const Node* x, const Node* y);

// K_NEGATIVE when x < y, K_ZERO when x == y, 0 when x > y.
// Two nonzero integers of one sign and up to seven digits each, the
// comparison of counting loops and recursions, are decided inline: the
// longer text (its top bit higher) has the larger magnitude, texts of one
// length compare as words read first byte most significant; two negatives
// compare the other way round.
inline uint16_t numberCompare(const Node* x, const Node* y) {
    using namespace number_detail;
    uint16_t xKind = x->kind;
    ShortText sa, sb;
    if (((xKind ^ y->kind) & (K_OPERATOR | K_NUMBER | K_NEGATIVE | K_ZERO | K_FRACTION)) == 0 &&
        (xKind & (K_OPERATOR | K_NUMBER | K_FRACTION | K_ZERO)) == K_NUMBER && (sa = shortTextOf(x)).fits &&
        (sb = shortTextOf(y)).fits) {
        uint64_t a = sa.word, b = sb.word;
        if (a == b) return K_ZERO;
        bool smaller =
            __builtin_clzll(a) == __builtin_clzll(b) ? __builtin_bswap64(a) < __builtin_bswap64(b) : a < b;
        return uint16_t((uint16_t(smaller) << 2) ^ (xKind & K_NEGATIVE));
    }
    return numberCompareGeneral(x, y);
}
