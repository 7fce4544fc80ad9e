// Comparison of a subject with an atom pattern: numbers by value, other
// atoms by their bytes (case-insensitively under «~<>», the Latin-1 fold of
// compareIso, here on pieces of text that need not end in a NUL),
// then the pattern's '<', '>' and '~' decide. The text form also says
// whether a longer text could still satisfy the pattern (M_STOP).
//
// An atom's minus mark is part of its text here: «-x» is the text "-x",
// just as it is printed, so -x does not match x.
#include <cstring>
#include <string>

#include "algebra/number.h"
#include "base/codepage.h"
#include "base/utf8.h"
#include "match/match.h"
#include "match/match_steps.h"

using namespace matching;

namespace {

// An atom's text as written: the minus mark in front of the stored bytes.
struct SignedText {
    bool minus;
    const unsigned char* bytes;
    size_t length;
    size_t size() const { return length + minus; }
    unsigned char at(size_t i) const { return minus ? (i == 0 ? '-' : bytes[i - 1]) : bytes[i]; }
};

inline SignedText signedTextOf(const Node* atom) {
    const char* t = textOf(atom);
    return {bool(atom->kind & K_NEGATIVE), reinterpret_cast<const unsigned char*>(t), strlen(t)};
}

struct Order {
    int sign;     // of a - b
    bool prefix;  // a ended first with every byte equal: a proper prefix of b
};

// The texts as written, for the Unicode fold.
std::string writtenText(const SignedText& a) {
    std::string w(a.minus ? "-" : "");
    w.append(reinterpret_cast<const char*>(a.bytes), a.length);
    return w;
}

Order orderTexts(const SignedText& a, const SignedText& b, bool fold) {
    if (fold && matchState.utf8Texts) {
        std::string x = writtenText(a), y = writtenText(b);
        utf8::FoldedOrder o = utf8::compareFolded(x.data(), x.size(), y.data(), y.size());
        return {o.sign, o.prefix};
    }
    size_t an = a.size(), bn = b.size();
    for (size_t i = 0;; ++i) {
        if (i == an) return {i == bn ? 0 : -1, i != bn};
        if (i == bn) return {1, false};
        unsigned char x = a.at(i), y = b.at(i);
        if (fold) {
            x = foldIso(x);
            y = foldIso(y);
        }
        if (x != y) return {x < y ? -1 : 1, false};
    }
}

// The sign of numberCompare(x, y).
inline int numberOrder(const Node* x, const Node* y) {
    uint16_t c = numberCompare(x, y);
    return (c & K_NEGATIVE) ? -1 : (c & K_ZERO) ? 0 : 1;
}

// Magnitudes of two digit strings without '/', leading zeros ignored.
int compareDigits(const char* a, size_t an, const char* b, size_t bn) {
    while (an > 1 && *a == '0') ++a, --an;
    while (bn > 1 && *b == '0') ++b, --bn;
    if (an != bn) return an < bn ? -1 : 1;
    int c = memcmp(a, b, an);
    return (c > 0) - (c < 0);
}

inline bool allZero(const char* d, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (d[i] != '0') return false;
    return true;
}

// The value of a number text (class cls) against the number atom p.
// Integers are compared digit by digit in place; a fraction on either side
// goes through the rational comparison on a temporary atom.
int compareNumberText(TextRange t, uint16_t cls, const Node* p) {
    bool minus = cls & K_NEGATIVE;
    const char* digits = t.text + minus;
    size_t n = t.length - minus;
    const char* pt = textOf(p);
    if (!(cls & K_FRACTION) && !(p->kind & K_FRACTION)) {
        size_t pn = strlen(pt);
        bool tNeg = minus && !allZero(digits, n);
        bool pNeg = (p->kind & K_NEGATIVE) && !allZero(pt, pn);
        if (tNeg != pNeg) return tNeg ? -1 : 1;
        int m = compareDigits(digits, n, pt, pn);
        return tNeg ? -m : m;
    }
    Node* value = newAtom(digits, n, F_TRUE | F_DONE, uint16_t(cls));
    int order = numberOrder(value, p);
    releaseTree(value);
    return order;
}

enum Row { ROW_EQUAL, ROW_UNEQUAL, ROW_GREATER, ROW_NOT_GREATER, ROW_LESS, ROW_NOT_LESS };

// The comparison a pattern's '~', '<' and '>' ask for. «~<>» (equal,
// ignoring case) counts as equal.
Row rowOf(bool tilde, uint16_t lessGreater) {
    bool less = lessGreater & F_LESS, greater = lessGreater & F_GREATER;
    if (less && greater) return tilde ? ROW_EQUAL : ROW_UNEQUAL;
    if (less) return tilde ? ROW_NOT_LESS : ROW_LESS;
    if (greater) return tilde ? ROW_NOT_GREATER : ROW_GREATER;
    return tilde ? ROW_UNEQUAL : ROW_EQUAL;
}

constexpr uint8_t MS = M_MATCHED | M_STOP;

// A number text against a number pattern. Appending digits makes a
// positive text greater and a negative one smaller, which decides M_STOP.
uint8_t compareNumberRow(Row row, int order, bool neg, bool patternNeg) {
    switch (row) {
    case ROW_EQUAL:
        if (order > 0) return (neg || patternNeg) ? 0 : M_STOP;
        if (order == 0) return MS;
        return neg ? M_STOP : 0;
    case ROW_UNEQUAL: return order == 0 ? 0 : M_MATCHED;
    case ROW_GREATER:
        if (order > 0) return M_MATCHED;
        return neg ? M_STOP : 0;
    case ROW_NOT_GREATER:
        if (order > 0) return neg ? 0 : M_STOP;
        if (order == 0) return neg ? M_MATCHED : MS;
        return M_MATCHED;
    case ROW_LESS:
        if (order < 0) return M_MATCHED;
        return neg ? 0 : M_STOP;
    case ROW_NOT_LESS:
        if (order > 0) return M_MATCHED;
        if (order == 0) return neg ? MS : M_MATCHED;
        return neg ? M_STOP : 0;
    }
    return 0;
}

// Any other text against an atom pattern, byte order: once the text is
// greater than the pattern, or less without being a prefix of it, every
// longer text is too.
uint8_t compareTextRow(Row row, Order o) {
    bool greater = o.sign > 0, equal = o.sign == 0, prefix = o.sign < 0 && o.prefix;
    switch (row) {
    case ROW_EQUAL: return equal ? MS : prefix ? 0 : M_STOP;
    case ROW_UNEQUAL: return equal ? 0 : M_MATCHED;
    case ROW_GREATER: return greater ? M_MATCHED : (equal || prefix) ? 0 : M_STOP;
    case ROW_NOT_GREATER: return greater ? M_STOP : equal ? MS : M_MATCHED;
    case ROW_LESS: return (greater || equal) ? M_STOP : M_MATCHED;
    case ROW_NOT_LESS: return (greater || equal) ? M_MATCHED : prefix ? 0 : M_STOP;
    }
    return M_STOP;
}

constexpr uint16_t UNCOMPARABLE_NUMBER = F_QUERY | F_BACKQUOTE | F_BANG | F_BANG2;

inline bool ignoresCase(uint16_t f) {
    return (f & (F_TILDE | F_LESS | F_GREATER | F_HASH | F_SLASH)) == (F_TILDE | F_LESS | F_GREATER);
}

}  // namespace

uint16_t matching::classifyText(TextRange t) {
    size_t i = 0;
    uint16_t minus = 0;
    if (t.length && t.text[0] == '-') {
        minus = K_NEGATIVE;
        i = 1;
    }
    if (i == t.length || t.text[i] < '0' || t.text[i] > '9') return 0;
    uint16_t cls = K_NUMBER | (t.text[i] == '0' ? K_ZERO : 0);
    for (++i; i < t.length; ++i) {
        char c = t.text[i];
        if (c >= '0' && c <= '9') continue;
        if (c == '/' && !(cls & K_FRACTION)) {
            cls |= K_FRACTION;
            continue;
        }
        return 0;
    }
    return cls | minus;
}

int compareAtoms(const Node* s, const Node* p) { return compareAtomsAs(s, p, p->flags); }

namespace {

// The byte order of two atoms' texts (case folded under «~<>»). Out of
// line: the number comparisons of loops need none of its registers.
[[gnu::noinline]] int textOrder(const Node* s, const Node* p, uint16_t pf) {
    return orderTexts(signedTextOf(s), signedTextOf(p), ignoresCase(pf)).sign;
}

}  // namespace

int compareAtomsAsGeneral(const Node* s, const Node* p, uint16_t pf) {
    int order;
    if (isAtom(s) && (s->kind & K_NUMBER) && !(s->flags & F_NON_ORDER_PREFIXES) && (p->kind & K_NUMBER) &&
        !(pf & UNCOMPARABLE_NUMBER)) {
        order = numberOrder(s, p);
    } else if (isOperator(s)) {
        return isNegated(pf) ? 1 : 0;  // an operator never equals an atom
    } else {
        order = textOrder(s, p, pf);
    }
    bool pLess = pf & F_LESS, pGreater = pf & F_GREATER;
    bool sLess = s->flags & F_LESS, sGreater = s->flags & F_GREATER;
    bool r;
    if (order > 0) {
        if (sLess) return 0;
        r = pGreater;
    } else if (order < 0) {
        if (sGreater) return 0;
        r = pLess;
    } else if (sLess == sGreater) {
        r = sLess ? (pLess && pGreater) : (!pLess && !pGreater);
    } else {
        r = sGreater ? pGreater : pLess;
    }
    return r != isComparisonNegated(pf);
}

uint8_t compareText(TextRange t, const Node* p) {
    uint16_t f = p->flags;
    bool tilde = (f & F_TILDE) && !(f & (F_SLASH | F_HASH));
    Row row = rowOf(tilde, f & (F_LESS | F_GREATER));
    if ((p->kind & K_NUMBER) && !(f & UNCOMPARABLE_NUMBER)) {
        if (uint16_t cls = classifyText(t)) {
            int order = compareNumberText(t, cls, p);
            return compareNumberRow(row, order, cls & K_NEGATIVE, p->kind & K_NEGATIVE);
        }
        if (t.length == 1 && t.text[0] == '-') return 0;  // may still become a number
    }
    SignedText text{false, reinterpret_cast<const unsigned char*>(t.text), t.length};
    bool fold = tilde && (f & (F_LESS | F_GREATER)) == (F_LESS | F_GREATER);
    return compareTextRow(row, orderTexts(text, signedTextOf(p), fold));
}
