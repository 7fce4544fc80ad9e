// Pattern matching of trees and of texts: the ':' operator, string matching
// under '@', and the atom comparisons both matchers share.
//
// Neither subject nor pattern is consumed: the matchers take and release
// their own shares. Side effects are the bindings of pattern variables, the
// evaluation of pattern parts ('&' conditions, '$'/'\'' computed patterns,
// operator variables) and the two underscore globals of the evaluator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "algebra/number.h"
#include "eval/variables.h"
#include "match/state.h"
#include "store/fast_paths.h"
#include "store/store.h"

// Match result bits. Callers outside the matchers look only at M_MATCHED.
constexpr uint8_t M_MATCHED = 0x01;  // the subject fits the pattern
constexpr uint8_t M_STOP = 0x10;     // a longer piece of the subject cannot fit this pattern either
constexpr uint8_t M_FENCE = 0x40;    // a fence was met: '|' tries no further alternative

// Tree matching. With a tail, the subject is the segment of the list subject
// from its first element up to (not including) the spine node tail.
uint8_t match(Node* subject, Node* pattern, Node* tail);
// 1 when the subject satisfies the comparison of the atom pattern, else 0.
int compareAtoms(const Node* subject, const Node* pattern);
// The same with patternFlags read in place of the pattern's own flags (its
// text and kind still decide the value). compareAtomsAsGeneral takes every
// case; compareAtomsAs decides inline a number subject without a prefix of
// its own against a number pattern, the comparison of counting loops and
// recursions, with the rows of the general table for such a subject.
int compareAtomsAsGeneral(const Node* subject, const Node* pattern, uint16_t patternFlags);
inline int compareAtomsAs(const Node* s, const Node* p, uint16_t pf) {
    constexpr uint16_t SUBJECT_PREFIXES = F_NON_ORDER_PREFIXES | F_LESS | F_GREATER;
    constexpr uint16_t UNCOMPARABLE_NUMBER = F_QUERY | F_BACKQUOTE | F_BANG | F_BANG2;
    if (!FAST_INLINE_COMPARISONS || (s->kind & (K_OPERATOR | K_NUMBER)) != K_NUMBER ||
        (s->flags & SUBJECT_PREFIXES) || !(p->kind & K_NUMBER) || (pf & UNCOMPARABLE_NUMBER))
        return compareAtomsAsGeneral(s, p, pf);
    uint16_t order = numberCompare(s, p);  // K_NEGATIVE: s < p, K_ZERO: equal
    bool r = (order & K_NEGATIVE) ? (pf & F_LESS)
             : (order & K_ZERO)   ? !(pf & (F_LESS | F_GREATER))
                                  : (pf & F_GREATER);
    bool negated = (pf & F_TILDE) && !(pf & (F_HASH | F_SLASH));
    return r != negated;
}

// The text regime of the matchers is matchState.utf8Texts (match/state.h).
struct TextRegime {
    bool saved;
    explicit TextRegime(bool utf8) : saved(matchState.utf8Texts) { matchState.utf8Texts = utf8; }
    ~TextRegime() { matchState.utf8Texts = saved; }
    TextRegime(const TextRegime&) = delete;
    TextRegime& operator=(const TextRegime&) = delete;
};
// «@(P,UTF)»: a ',' pattern with '@' as its only prefix and the plain word
// UTF on its right. (No such pattern matched anything before: '@' asks for
// an atom, ',' for an operator.)
bool isUtf8Pattern(const Node* p);
// The result of P matched in the UTF regime; without the Unicode library a
// message and no match.
uint8_t matchUtf8Pattern(Node* subject, Node* pattern, Node* tail);

// A piece of text: the matchers cut texts as ranges, never by writing into
// them, so the subject atom reads the same to everything during a match.
struct TextRange {
    const char* text;
    size_t length;
};

// String matching of a piece of text against a pattern.
uint8_t matchText(TextRange text, Node* pattern);
// The text form of matchUtf8Pattern.
uint8_t matchTextUtf8Pattern(TextRange text, Node* pattern);
// Whether the whole text satisfies the atom pattern (M_MATCHED) and whether
// a longer text starting with it cannot (M_STOP).
uint8_t compareText(TextRange text, const Node* pattern);
// 0 when the pattern certainly cannot match the text; a pruning test only.
int mayMatch(TextRange text, const Node* pattern);

// A plain «?name» pattern: no other prefix, a name that is not empty. It
// binds the subject and matches (a member target that is not found fails).
inline bool isPlainBind(const Node* p) {
    return (p->flags & (F_PREFIXES | F_STATIC)) == F_QUERY && isAtom(p) && textOf(p)[0] != 0;
}

// An atom pattern that is a plain comparison («<2», «~>x», «abc»): no kind
// test, no variable prefix. The subject matches when compareAtoms says so.
inline bool isPlainComparison(const Node* p) {
    constexpr uint16_t NOT_A_COMPARISON =
        F_PERCENT | F_AT | F_SLASH | F_HASH | F_QUERY | F_BANG | F_BANG2 | F_STATIC;
    return isAtom(p) && !(p->flags & NOT_A_COMPARISON);
}

// A referring atom pattern with comparison prefixes at most («!N», «<!N»,
// «~>!N», «`<>!N»).
inline bool isReferringComparison(const Node* p) {
    constexpr uint16_t ALLOWED = F_BANG | F_LESS | F_GREATER | F_TILDE | F_BACKQUOTE;
    return isAtom(p) && (p->flags & F_BANG) && !(p->flags & ~ALLOWED & (F_PREFIXES | F_STATIC));
}
// Such a pattern decided directly when its variable holds an atom without
// prefixes, as in loops and recursions: the subject compared with that atom
// under the flags lookup would give its copy (the pattern's '<', '>', '`'
// and a comparison '~'), without making the copy. *result receives the
// match result bits, the ones the general steps give. False (nothing done)
// when the general path has to decide. Inline: the loop condition «:<!N»
// of a stored body comes here on every round.
// matchReferredAtomIn takes the record of the pattern's name (null: none),
// found by the caller.
[[gnu::always_inline]] inline bool matchReferredAtomIn(Variable* v, Node* s, Node* p, uint8_t* result) {
    if (!FAST_INLINE_COMPARISONS) return false;
    uint16_t f = p->flags;
    if (!v || v->current > v->top) return false;
    Node* value = readValue(v, v->current);
    if (isOperator(value) || (value->flags & (F_PREFIXES | F_STATIC))) return false;
    bool comparison = f & (F_LESS | F_GREATER);
    uint16_t pf = uint16_t(value->flags | (f & (F_BACKQUOTE | F_LESS | F_GREATER)) |
                           ((comparison && (f & F_TILDE)) ? F_TILDE : 0));
    // The pattern's fence is in pf and M_STOP is set, so the finishing step
    // of a comparison would add nothing more.
    uint8_t r = uint8_t(compareAtomsAs(s, value, pf) | M_STOP);
    if (pf & F_BACKQUOTE) r |= M_FENCE;
    if (!comparison && (f & F_TILDE)) r ^= M_MATCHED;
    *result = r;
    return true;
}
[[gnu::always_inline]] inline bool matchReferredAtom(Node* s, Node* p, uint8_t* result) {
    return FAST_INLINE_COMPARISONS && matchReferredAtomIn(findVariableOf(p), s, p, result);
}

// The entries of the ':' operator: the evaluated subject against the
// unevaluated pattern, both borrowed. True on a match.
bool matchTree(Node* subject, Node* pattern);
// The '@' form: the text of the atom subject against the pattern.
bool matchString(Node* subject, Node* pattern);
