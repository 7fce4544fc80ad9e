// UTF-8 structure, read without any table: the length of the character at
// a place, whether a place lies between two characters, and the case fold
// of the UTF regimes (through casemap). A byte that does not begin a
// well-formed sequence counts as one character of its own, so every text
// is a sequence of characters, valid UTF-8 or not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace utf8 {

// The length of the well-formed sequence that starts at p (at most `avail`
// bytes are there), or 1 when none starts there: overlong forms, surrogates
// and code points above U+10FFFF are not well-formed.
inline size_t sequenceLength(const unsigned char* p, size_t avail) {
    unsigned char b = p[0];
    if (b < 0x80) return 1;
    size_t n;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return 1;
    }
    if (avail < n || p[1] < low || p[1] > high) return 1;
    for (size_t i = 2; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80) return 1;
    return n;
}

// The code point of a well-formed sequence of length n at p.
inline uint32_t decode(const unsigned char* p, size_t n) {
    if (n == 1) return p[0];
    uint32_t c = p[0] & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) c = (c << 6) | (p[i] & 0x3F);
    return c;
}

// Whether position k of the text (0 to length) lies between two
// characters: not inside a well-formed sequence that starts before it.
inline bool isBoundary(const char* text, size_t length, size_t k) {
    if (k == 0 || k >= length) return true;
    const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
    if ((t[k] & 0xC0) != 0x80) return true;
    for (size_t back = 1; back <= 3 && back <= k; ++back) {
        unsigned char b = t[k - back];
        if ((b & 0xC0) == 0x80) continue;
        return sequenceLength(t + k - back, length - (k - back)) <= back;
    }
    return true;
}

// The number of bytes of the first character of a text (0 for an empty one).
inline size_t firstCharLength(const char* text, size_t length) {
    if (length == 0) return 0;
    return sequenceLength(reinterpret_cast<const unsigned char*>(text), length);
}

// The full Unicode case fold of a text (ill-formed bytes kept), for the
// case-insensitive comparisons of the UTF regimes. Only called where the
// Unicode library is present.
std::string fold(const char* text, size_t length);

// The order of two texts under the fold: the sign of the first difference
// of their folds, and whether a's fold is a proper prefix of b's.
struct FoldedOrder {
    int sign;
    bool prefix;
};
FoldedOrder compareFolded(const char* a, size_t an, const char* b, size_t bn);

}  // namespace utf8
