// String matching: the text of an atom against a pattern, the blank
// operator concatenating pieces of text. Pieces are ranges of the subject's
// text; only the final bindings make new atoms. Split points are chosen by
// the fixed length of a literal left part, by whether a concrete right part
// may match the rest (mayMatch; a right part that starts with a literal is
// looked for with memchr/memmem instead of at every position), and end
// early on M_STOP.
#include <cstring>
#include <string>

#include "base/abandon.h"
#include "base/message.h"
#include "base/utf8.h"
#include "casemap/casemap.h"
#include "match/match.h"
#include "match/match_steps.h"

using namespace matching;

namespace {

constexpr uint16_t KIND_TESTS = F_PERCENT | F_AT | F_SLASH | F_HASH;

inline TextRange front(TextRange t, size_t k) { return {t.text, k}; }
inline TextRange rest(TextRange t, size_t k) { return {t.text + k, t.length - k}; }
constexpr TextRange EMPTY_TEXT{"", 0};

// Whether a text may be cut at k: anywhere in the usual regime, only
// between characters in the UTF regime.
inline bool mayCutAt(TextRange t, size_t k) {
    return !matchState.utf8Texts || utf8::isBoundary(t.text, t.length, k);
}

// Whether a text has at most one character.
inline bool atMostOneCharacter(TextRange t) {
    if (!matchState.utf8Texts) return t.length <= 1;
    return t.length == utf8::firstCharLength(t.text, t.length);
}

// The last step of every path (but a concatenation split, which finishes
// itself): the left part's stop and fence bits, the pattern's fence, and
// the negation of an operator pattern.
inline uint8_t finish(uint8_t r, uint8_t left, uint16_t f, bool invertible) {
    r |= left & (M_STOP | M_FENCE);
    if (f & F_BACKQUOTE) r |= M_FENCE | M_STOP;
    if (f & F_STATIC) r |= M_STOP;
    if (invertible && isNegated(f)) r ^= M_MATCHED;
    return r;
}

bool passesKindTests(TextRange t, uint16_t f) {
    if ((f & F_PERCENT) && !kindTestPasses(f, F_PERCENT, t.length != 0)) return false;
    if ((f & F_AT) && !kindTestPasses(f, F_AT, atMostOneCharacter(t))) return false;
    if (f & (F_SLASH | F_HASH)) {
        uint16_t cls = classifyText(t);
        if ((f & F_SLASH) && !kindTestPasses(f, F_SLASH, cls & K_FRACTION)) return false;
        if ((f & F_HASH) && !kindTestPasses(f, F_HASH, cls != 0)) return false;
    }
    return true;
}

// compareText for an atom pattern compared by its bytes alone (no '~', '<'
// or '>', not a number, no minus mark): equal is a match, a proper prefix
// of the pattern may still grow into one, anything else never will.
inline uint8_t compareTextAtom(TextRange t, const Node* p) {
    if ((p->flags & (F_TILDE | F_LESS | F_GREATER)) || (p->kind & (K_NUMBER | K_NEGATIVE)))
        return compareText(t, p);
    // The pattern's text ends in a NUL, which no piece of text holds, so
    // the walk stops at the first difference or at the end of either.
    const char* text = textOf(p);
    size_t i = 0;
    while (i < t.length && t.text[i] == text[i]) ++i;
    if (i < t.length) return M_STOP;          // a difference, or the pattern ended first
    return text[i] ? 0 : M_MATCHED | M_STOP;  // a proper prefix, or equal
}

struct TextSubject {
    TextRange t;
    bool isEmptyText() const { return t.length == 0; }
    int bind(Node* target) const { return bindText(target, t.text, t.length); }
    uint8_t matchAgainst(Node* p) const { return matchText(t, p); }
};

// The length of text a pattern takes, when it takes a fixed one: a literal
// atom's written length, the first known length of the sides of a ':'.
size_t fixedLength(const Node* p) {
    if (isOp(p, OpMatch)) {
        if (stackExhausted()) return 0;
        size_t n = fixedLength(leftOf(p));
        return n ? n : fixedLength(rightOf(p));
    }
    if (isOperator(p) || textOf(p)[0] == 0) return 0;
    if (p->flags & (F_QUERY | F_LESS | F_GREATER | F_BANG | F_BANG2)) return 0;
    if (isNegated(p->flags)) return 0;
    return strlen(textOf(p)) + ((p->kind & K_NEGATIVE) ? 1 : 0);
}

// A pattern that pins down some of the text it matches: the walk, along
// the right operands of blanks.
bool isConcreteWalk(const Node* p) {
    for (;;) {
        uint16_t f = p->flags;
        if (f & F_TILDE) return false;
        if (f & (F_AT | F_HASH | F_SLASH | F_STATIC)) return true;
        if (f & VARIABLE_PREFIXES) return false;
        if (!isOp(p, OpBlank)) return true;
        if (stackExhausted() || isConcreteWalk(leftOf(p))) return true;
        p = rightOf(p);
    }
}

// isConcreteWalk with a pattern that is not a blank without prefixes
// decided inline.
inline bool isConcrete(const Node* p) {
    uint16_t f = p->flags;
    if (f & F_TILDE) return false;
    if (f & (F_AT | F_HASH | F_SLASH | F_STATIC)) return true;
    if (f & VARIABLE_PREFIXES) return false;
    if (!isOp(p, OpBlank)) return true;
    return isConcreteWalk(p);
}

// A literal atom that matches exactly its own bytes: no prefix, no number
// (numbers compare by value), no minus mark.
bool isPlainLiteral(const Node* p) {
    return isAtom(p) && !(p->flags & (F_PREFIXES | F_STATIC)) && !(p->kind & (K_NUMBER | K_NEGATIVE)) &&
           textOf(p)[0] != 0;
}

// The literal that every text R may match starts with (R a plain literal,
// or a plain concatenation whose left part is one), so that a split loop
// can jump to where it occurs instead of asking mayMatch at every position.
// `whole` is set when R is the literal itself. Empty when R has no such
// literal.
struct LeadingLiteral {
    const char* text = nullptr;
    size_t length = 0;
    bool whole = false;
};

[[gnu::always_inline]] inline LeadingLiteral leadingLiteralOf(const Node* r) {
    LeadingLiteral lit;
    if (isPlainLiteral(r)) {
        lit.whole = true;
    } else if (isOp(r, OpBlank) && !(r->flags & (F_PREFIXES | F_STATIC)) && isPlainLiteral(leftOf(r))) {
        r = leftOf(r);
    } else {
        return lit;
    }
    lit.text = textOf(r);
    lit.length = lit.text[1] == 0 ? 1 : strlen(lit.text);
    return lit;
}

// The first position of byte c in [from, end), or end. Eight bytes at a
// time while eight are left (the lowest flagged byte of the zero test is a
// true match), then byte by byte; memchr past the first few words.
inline const char* findByte(const char* from, const char* end, char c) {
    constexpr uint64_t ONES = 0x0101010101010101ull;
    constexpr uint64_t HIGHS = 0x8080808080808080ull;
    const uint64_t pattern = ONES * uint8_t(c);
    const char* p = from;
    for (int words = 0; end - p >= 8; p += 8) {
        if (++words > 4) {
            const void* hit = memchr(p, c, size_t(end - p));
            return hit ? static_cast<const char*>(hit) : end;
        }
        uint64_t w;
        memcpy(&w, p, 8);
        w ^= pattern;
        uint64_t zero = (w - ONES) & ~w & HIGHS;
        if (zero) return p + (__builtin_ctzll(zero) >> 3);
    }
    for (; p < end; ++p)
        if (*p == c) return p;
    return end;
}

// The first position k' >= k at which mayMatch(rest(t, k'), R) can be
// non-zero, or t.length + 1 when there is none; k itself when R has no
// leading literal. mayMatch gives 0 at every position skipped: the
// literal's bytes are not there (a rest of exactly the literal's length
// is not compared by mayMatch for a concatenation, so that one is kept).
inline size_t nextCandidate(TextRange t, size_t k, const LeadingLiteral& lit) {
    if (!lit.text) return k;
    size_t n = lit.length;
    if (t.length < n || k > t.length - n) return t.length + 1;
    size_t last = t.length - n;  // the rest there is exactly the literal's length
    if (lit.whole) return last;
    if (k < last) {
        if (n == 1) return size_t(findByte(t.text + k, t.text + last, lit.text[0]) - t.text);
        const void* hit = memmem(t.text + k, last - k + n - 1, lit.text, n);
        if (hit) return size_t(static_cast<const char*>(hit) - t.text);
    }
    return last;
}

// At a position nextCandidate gave: whether the leading literal of a
// concatenation R was found there with more text after it (any position but
// the last). R then takes the literal in one fixed-length split, and what
// is left to decide is R's right part on the text after the literal.
inline bool literalFoundBefore(TextRange t, size_t k, const LeadingLiteral& lit) {
    return lit.text && !lit.whole && k + lit.length < t.length;
}

// mayMatch, its answer for a prefixed pattern and an operator other than
// a blank given without a call.
inline int mayMatchHere(TextRange t, const Node* p) {
    if (((p->flags & (F_PREFIXES | F_STATIC)) || (isOperator(p) && codeOf(p) != OpBlank)) && !abandoning())
        return 1;
    return mayMatch(t, p);
}

// mayMatch(rest(t, k), R) at a position nextCandidate gave.
inline int candidateMayMatch(TextRange t, size_t k, const Node* r, const LeadingLiteral& lit) {
    if (literalFoundBefore(t, k, lit)) return mayMatchHere(rest(t, k + lit.length), rightOf(r));
    return mayMatchHere(rest(t, k), r);
}

// The finishing of a concatenation that ended inside a split loop.
inline uint8_t finishSplit(uint8_t r, uint16_t f) {
    if (f & F_BACKQUOTE) r |= M_FENCE;
    if (f & (F_BACKQUOTE | F_STATIC | F_AT)) r |= M_STOP;
    if (isNegated(f)) r ^= M_MATCHED;
    return r;
}

// matchText for the operand of a concatenation, which is often a plain
// literal, a bare '?' or a plain «?name» or «%?name»: those are decided in
// place (matchText would come to the same byte comparison, match or binding
// after the same kind test, with nothing for finish to add).
uint8_t matchConcatenation(TextRange t, Node* p);

inline bool hasNoPrefix(const Node* p) { return !(p->flags & (F_PREFIXES | F_STATIC)); }

// matchText for a concatenation without prefixes: matchConcatenation after
// the abandonment check, the only one of matchText's that applies.
inline uint8_t matchPlainConcatenation(TextRange t, Node* p) {
    if (abandoning()) return M_STOP | M_FENCE;
    return matchConcatenation(t, p);
}

// matchText for an operator pattern, with the commonest ones without
// prefixes taken directly: a concatenation, and a condition «L&C», which
// finishes with only L's stop and fence bits added.
inline uint8_t matchOperatorOperand(TextRange t, Node* p) {
    if (FAST_MATCH_ENTRY && hasNoPrefix(p)) {
        if (codeOf(p) == OpBlank) return matchPlainConcatenation(t, p);
        if (codeOf(p) == OpAnd && !abandoning()) {
            Node* l = leftOf(p);
            uint8_t r1 = isOp(l, OpBlank) && hasNoPrefix(l) ? matchPlainConcatenation(t, l) : matchText(t, l);
            uint8_t r = (r1 & M_MATCHED) ? evaluateCondition(rightOf(p)) : 0;
            return r | (r1 & (M_STOP | M_FENCE));
        }
    }
    return matchText(t, p);
}

[[gnu::always_inline]] inline uint8_t matchOperand(TextRange t, Node* p) {
    if (!FAST_MATCH_ENTRY) return matchText(t, p);
    if (isOperator(p)) return matchOperatorOperand(t, p);
    uint16_t prefixes = p->flags & (F_PREFIXES | F_STATIC);
    bool named = textOf(p)[0] != 0;
    if (prefixes == 0 && named && !(p->kind & (K_NUMBER | K_NEGATIVE))) {
        if (abandoning()) return M_STOP | M_FENCE;
        return compareTextAtom(t, p);  // a plain literal
    }
    if (prefixes == F_QUERY && !named) return abandoning() ? uint8_t(M_STOP | M_FENCE) : uint8_t(M_MATCHED);
    if ((prefixes == F_QUERY || prefixes == (F_QUERY | F_PERCENT)) && named) {
        if (abandoning()) return M_STOP | M_FENCE;
        if ((prefixes & F_PERCENT) && t.length == 0) return 0;
        return bindText(p, t.text, t.length) ? M_MATCHED : 0;
    }
    return matchText(t, p);
}

// One split of a concatenation: L takes the first k characters, R the rest.
// True when the split loop ends here, with the result in *r.
inline bool trySplit(TextRange t, size_t k, Node* l, Node* rp, uint8_t* r) {
    uint8_t r1 = matchOperand(front(t, k), l);
    uint8_t r2 = (r1 & M_MATCHED) ? uint8_t(matchOperand(rest(t, k), rp) & ~M_STOP) : 0;
    *r = r2;
    return (r2 & M_MATCHED) || (r1 & M_STOP);
}

// trySplit where the rest starts with R's leading literal and goes on past
// it. R, a concatenation without prefixes, would match the literal with
// M_STOP and then its right part on the text after it; the M_STOP is
// cleared here all the same, so R's right part alone decides.
inline bool trySplitAfterLiteral(TextRange t, size_t k, Node* l, Node* rp, size_t literalLength, uint8_t* r) {
    uint8_t r1 = matchOperand(front(t, k), l);
    uint8_t r2 =
        (r1 & M_MATCHED) ? uint8_t(matchOperand(rest(t, k + literalLength), rightOf(rp)) & ~M_STOP) : 0;
    *r = r2;
    return (r2 & M_MATCHED) || (r1 & M_STOP);
}

// False for a pattern that fails on the empty text in its first kind test,
// with nothing evaluated: a '%' without a tilde.
inline bool mayTakeEmptyText(const Node* p) { return (p->flags & (F_PERCENT | F_TILDE)) != F_PERCENT; }

// Blank patterns: L against the empty text, then the split points from left
// to right, then L against the whole text. Returns the finished result.
uint8_t matchConcatenation(TextRange t, Node* p) {
    Node* l = leftOf(p);
    Node* r = rightOf(p);
    uint16_t f = p->flags;
    if (mayTakeEmptyText(l) && (matchOperand(EMPTY_TEXT, l) & M_MATCHED) && (matchOperand(t, r) & M_MATCHED))
        return finish(M_MATCHED, 0, f, true);
    if (t.length == 0) return finish(0, 0, f, true);
    uint8_t res;
    // A right part with a leading literal is concrete (see isConcrete).
    LeadingLiteral lit;
    bool concreteLeft = isConcrete(l);
    // (The jump to a leading literal is for bytes: it may land inside a
    // character, so the UTF regime tries the positions one by one.)
    if (!concreteLeft && !matchState.utf8Texts) lit = leadingLiteralOf(r);
    if (concreteLeft || (!lit.text && !isConcrete(r))) {
        size_t n = fixedLength(l);
        if (n > 0) {
            if (n > 1 && (f & F_AT) && !matchState.utf8Texts) return finish(M_STOP, 0, f, true);
            if (t.length < n) return finish(M_STOP, 0, f, true);
            // A literal that would end inside a character takes no part of it.
            if (!mayCutAt(t, n)) return finish(0, M_STOP, f, true);
            if (t.length > n) {
                // A literal left part: the only split worth trying.
                uint8_t r1 = matchOperand(front(t, n), l);
                res = (r1 & M_MATCHED) ? uint8_t(matchOperand(rest(t, n), r) & ~M_STOP) : 0;
                return finish(res, r1, f, true);
            }
        } else {
            for (size_t k = 1; k < t.length; ++k)
                if (mayCutAt(t, k) && trySplit(t, k, l, r, &res)) return finishSplit(res, f);
        }
    } else {
        for (size_t k = nextCandidate(t, 1, lit); k < t.length; k = nextCandidate(t, k + 1, lit)) {
            if (!mayCutAt(t, k)) continue;
            bool afterLiteral = literalFoundBefore(t, k, lit);
            if (afterLiteral ? !mayMatchHere(rest(t, k + lit.length), rightOf(r))
                             : !mayMatchHere(rest(t, k), r))
                continue;
            bool ends = afterLiteral ? trySplitAfterLiteral(t, k, l, r, lit.length, &res)
                                     : trySplit(t, k, l, r, &res);
            if (ends) return finishSplit(res, f);
        }
    }
    if (matchOperand(t, l) & M_MATCHED) {
        res = matchOperand(EMPTY_TEXT, r) & ~M_STOP;
        if (res & M_MATCHED) return finish(res, 0, f, true);
    }
    return finish(0, 0, f, true);
}

// '_' on a text: the first character against L, the rest against R; '_'
// then evaluates as blank.
uint8_t matchUnderscore(TextRange t, Node* p) {
    uint16_t f = p->flags;
    if (t.length < 2) return finish(0, 0, f, true);
    size_t first = matchState.utf8Texts ? utf8::firstCharLength(t.text, t.length) : 1;
    if (first == t.length) return finish(0, 0, f, true);
    uint8_t r1 = matchText(front(t, first), leftOf(p));
    uint8_t r = 0;
    if (r1 & M_MATCHED) {
        r = matchText(rest(t, first), rightOf(p));
        if (r & M_MATCHED) {
            evalState.underscoreOperator = OpBlank;
            evalState.underscoreFlags = 0;
        }
    }
    return finish(r, r1, f, true);
}

uint8_t matchOperatorPattern(TextRange t, Node* p) {
    uint16_t f = p->flags;
    Node* l = leftOf(p);
    Node* r = rightOf(p);
    unsigned code = codeOf(p);
    // The two commonest first: concatenations and conditions.
    if (code == OpBlank) return matchConcatenation(t, p);
    if (code == OpAnd) {
        uint8_t r1 = matchText(t, l);
        return finish((r1 & M_MATCHED) ? evaluateCondition(r) : 0, r1, f, true);
    }
    switch (code) {
    case OpOr: {
        uint8_t r1 = matchText(t, l) & ~M_STOP;
        uint8_t res = (r1 & (M_MATCHED | M_FENCE)) ? uint8_t(r1 & M_MATCHED) : matchText(t, r);
        return finish(res, 0, f, true);
    }
    case OpMatch: {
        uint8_t r1 = matchText(t, l);
        uint8_t res = (r1 & M_MATCHED) ? uint8_t(matchText(t, r) & M_MATCHED) : 0;
        return finish(res, r1, f, true);
    }
    case OpUnderscore: return matchUnderscore(t, p);
    case OpApply:
    case OpQuote: {
        uint8_t res;
        if (matchComputed(TextSubject{t}, p, &res)) return finish(res, 0, f, true);
        return finish(0, 0, f, true);
    }
    default: return finish(0, 0, f, true);  // '+', '*' and the rest never match a text
    }
}

// «exists a suffix of t that R may match», for R a concatenation whose left
// part has no fixed length and whose right part is concrete. Such an answer
// for a text covers every suffix of it, so a nested one is asked once.
bool anySuffixMayMatch(TextRange t, const Node* r) {
    if (isOp(r, OpBlank) && !(r->flags & (F_PREFIXES | F_STATIC)) && fixedLength(leftOf(r)) == 0 &&
        isConcrete(rightOf(r)))
        return mayMatch(t, r);
    LeadingLiteral lit = leadingLiteralOf(r);
    for (size_t k = nextCandidate(t, 0, lit); k <= t.length; k = nextCandidate(t, k + 1, lit))
        if (candidateMayMatch(t, k, r, lit)) return true;
    return false;
}

}  // namespace

int mayMatch(TextRange t, const Node* p) {
    if (abandoning()) return 0;
    if (p->flags & (F_PREFIXES | F_STATIC)) return 1;
    if (isOp(p, OpBlank)) {
        const Node* l = leftOf(p);
        const Node* r = rightOf(p);
        size_t n = fixedLength(l);
        if (n > 0) {
            if (t.length < n) return 0;
            if (t.length == n) return 1;
            if (!mayCutAt(t, n)) return 0;
            return mayMatch(front(t, n), l) && mayMatch(rest(t, n), r);
        }
        if (isConcrete(r)) return anySuffixMayMatch(t, r);
        return 1;
    }
    if (isOperator(p) || textOf(p)[0] == 0) return 1;
    return compareTextAtom(t, p) & M_MATCHED;
}

uint8_t matchText(TextRange t, Node* p) {
    if (abandoning()) return M_STOP | M_FENCE;  // see match()
    uint16_t f = p->flags;
    if (f & KIND_TESTS) {
        if (isUtf8Pattern(p)) return matchTextUtf8Pattern(t, p);
        if (!passesKindTests(t, f)) return finish(0, 0, f, isOperator(p));
    }
    if (f & VARIABLE_PREFIXES) {
        uint16_t finishFlags;
        uint8_t r = matchVariable(TextSubject{t}, p, &finishFlags);
        return finish(r, 0, finishFlags, false);
    }
    if (isOperator(p)) return matchOperatorPattern(t, p);
    if (textOf(p)[0] == 0 && (f & (F_AT | F_PERCENT | F_HASH | F_SLASH | F_STATIC)))
        return finish(M_MATCHED, 0, f, false);
    return finish(compareTextAtom(t, p), 0, f, false);
}

uint8_t matchTextUtf8Pattern(TextRange t, Node* p) {
    if (!casemap::available()) {
        printMessage("%s", casemap::MISSING_MESSAGE);
        return M_STOP;
    }
    TextRegime utf8(true);
    return matchText(t, leftOf(p));
}

bool matchString(Node* subject, Node* pattern) {
    const char* text = textOf(subject);
    size_t length = strlen(text);
    if (!(subject->kind & K_NEGATIVE)) return matchText({text, length}, pattern) & M_MATCHED;
    // The minus mark is part of the text as written: "-3", not "3".
    std::string written = "-";
    written.append(text, length);
    return matchText({written.data(), written.size()}, pattern) & M_MATCHED;
}
