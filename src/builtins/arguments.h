// Argument shapes the built-in functions test, and the small readers and
// delivery steps they share. Nothing here takes or gives references except
// deliverText and deliverNew, which consume the application node.
#pragma once

#include <cstdint>

#include "reader/parser.h"
#include "store/store.h"

// An atom without any prefix flag (status bits are ignored).
inline bool isPlainAtom(const Node* n) { return isAtom(n) && !(n->flags & F_PREFIXES); }

inline bool isPlainNumber(const Node* n) { return isPlainAtom(n) && (n->kind & K_NUMBER); }

// Plain integer, sign allowed.
inline bool isIntegerArg(const Node* n) { return isPlainNumber(n) && !(n->kind & K_FRACTION); }

// Plain integer, zero allowed, no sign.
inline bool isNonNegativeIntegerArg(const Node* n) { return isIntegerArg(n) && !(n->kind & K_NEGATIVE); }

// Plain integer above zero.
inline bool isPositiveIntegerArg(const Node* n) { return isNonNegativeIntegerArg(n) && !(n->kind & K_ZERO); }

// The digits of a number atom's text read modulo 2^32: exactly the low 32
// bits of the integer part, however long the text.
inline uint32_t lowBitsOf(const Node* number) {
    uint32_t v = 0;
    for (const char* p = textOf(number); *p >= '0' && *p <= '9'; ++p) v = v * 10u + uint32_t(*p - '0');
    return v;
}

// The integer part of a number atom's text when it is at most `limit`;
// otherwise `limit` + 1 (so callers can reject it). Never overflows.
inline uint32_t boundedValueOf(const Node* number, uint32_t limit) {
    uint64_t v = 0;
    for (const char* p = textOf(number); *p >= '0' && *p <= '9'; ++p) {
        v = v * 10u + uint64_t(*p - '0');
        if (v > limit) return limit + 1;
    }
    return uint32_t(v);
}

// Text value: the application node in *slot (consumed) is replaced by the
// tree parsed from text, which takes over its polarity, fence and order
// prefixes.
inline void deliverText(Node** slot, const char* text) { *slot = parseTemplateText(*slot, text); }

// New node: the application node in *slot is released and value (owned)
// takes its place with no flags carried over.
inline void deliverNew(Node** slot, Node* value) {
    Node* app = *slot;
    *slot = value;
    releaseTree(app);
}
