// What both matchers read off a pattern node (negation, the highest prefix,
// kind prefixes) and the steps they run alike on a tree or a text subject:
// variables, '&' conditions and computed patterns. A subject type supplies
//   bool isEmptyText() const       - the subject is an empty text
//   int bind(Node* target) const   - binds target to the subject
//   uint8_t matchAgainst(Node* p) const - matches the subject against p
// Private to the matchers.
#pragma once

#include <bit>

#include "algebra/order.h"
#include "eval/eval.h"
#include "eval/variables.h"
#include "match/match.h"

namespace matching {

// Prefixes that test the kind of the subject or compare it.
constexpr uint16_t KIND_PREFIXES = F_AT | F_PERCENT | F_GREATER | F_LESS | F_HASH | F_SLASH;
// The prefixes F_BANG .. F_SLASH, among which the highest one carries a '~'.
constexpr uint16_t RANKED_PREFIXES = 0x1FF0;
constexpr uint16_t VARIABLE_PREFIXES = F_QUERY | F_BANG | F_BANG2;
// What an evaluated copy of an operator variable keeps of the pattern's flags.
constexpr uint16_t STATUS_BITS = 0xC00E;

inline uint16_t highestPrefix(uint16_t f) { return std::bit_floor(uint16_t(f & RANKED_PREFIXES)); }
// A '~' that inverts the match (not one that qualifies a kind test or a comparison).
inline bool isNegated(uint16_t f) { return (f & F_TILDE) && !(f & KIND_PREFIXES); }
// A '~' that inverts an atom comparison ('#' and '/' claim their tilde).
inline bool isComparisonNegated(uint16_t f) { return (f & F_TILDE) && !(f & (F_HASH | F_SLASH)); }
// The '~' belongs to the kind prefix given.
inline bool tildeOn(uint16_t f, uint16_t prefix) { return (f & F_TILDE) && highestPrefix(f) == prefix; }
// A kind test passes when its requirement holds, or with a tilde on it when
// the requirement fails.
inline bool kindTestPasses(uint16_t f, uint16_t prefix, bool requirement) {
    return requirement != tildeOn(f, prefix);
}

// The number class of a piece of text (as classifySignedNumberText gives
// it for a whole text): 0, or K_NUMBER with K_ZERO, K_FRACTION, K_NEGATIVE.
uint16_t classifyText(TextRange t);

// An '&' condition: a share of it evaluated (it sees the bindings made so
// far). A fence on the evaluated condition ends the split loops above it.
inline uint8_t evaluateCondition(Node* condition) {
    Node* c = shareNode(condition);
    {
        TextRegime usual(false);
        evaluate(&c);
    }
    uint8_t r = (c->flags & F_TRUE) ? M_MATCHED : 0;
    if (c->flags & F_BACKQUOTE) r |= r ? M_STOP : uint8_t(M_STOP | M_FENCE);
    releaseTree(c);
    return r;
}

// The evaluated copy of an operator variable («?(a.b)», «!(f$x)»): owned,
// private, with the pattern's prefixes back on it. Null when the evaluation
// did not succeed; *outcome receives the evaluation's outcome.
inline Node* evaluateVariableOperator(Node* pattern, int* outcome) {
    Node* copy = copyNode(pattern);
    setFlags(copy, uint16_t((copy->flags & STATUS_BITS) | F_TRUE));
    {
        TextRegime usual(false);
        *outcome = evaluate(&copy);
    }
    if (*outcome != EV_SUCCESS) {
        releaseTree(copy);
        return nullptr;
    }
    if (isStartupConstant(copy)) {
        Node* plain = copyAtomPlain(copy);
        releaseTree(copy);
        copy = plain;
    } else {
        copy = makeWritable(copy);
    }
    addFlags(copy, pattern->flags & F_PREFIXES);
    return copy;
}

// «?!x», «?!!x»: the variable named by the value of x is bound. An object
// value is bound itself (its content replaced); any other value is
// evaluated and the name it yields is bound, even when that evaluation fails.
template <class Subject>
uint8_t bindIndirect(const Subject& s, Node* p) {
    Node* v;
    if (!lookup(p, &v)) return 0;
    if (isOp(v, OpDefine)) {
        uint8_t r = s.bind(v) ? M_MATCHED : 0;
        releaseTree(v);
        return r;
    }
    int outcome;
    {
        TextRegime usual(false);
        outcome = evaluate(&v);
    }
    int bound = s.bind(v);
    releaseTree(v);
    return bound ? uint8_t(outcome) : 0;
}

// Patterns with '?', '!' or '!!'. *finishFlags receives the flags that the
// finishing step reads: those of the evaluated copy for an operator variable.
// The negation of a variable pattern is applied here, once: the caller does
// not invert the result again.
template <class Subject>
uint8_t matchVariable(const Subject& s, Node* pattern, uint16_t* finishFlags) {
    Node* p = pattern;
    Node* evaluated = nullptr;
    if (isOperator(pattern)) {
        int outcome;
        evaluated = evaluateVariableOperator(pattern, &outcome);
        if (!evaluated) {
            *finishFlags = pattern->flags;
            return uint8_t(outcome);
        }
        p = evaluated;
    }
    uint16_t f = p->flags;
    *finishFlags = f;
    uint8_t r;
    if (f & F_QUERY) {
        if (isNegated(f) && s.isEmptyText())
            r = 0;  // «~?x» binds anything but the empty text
        else if (isAtom(p) && textOf(p)[0] == 0)
            r = M_MATCHED;  // a bare '?'
        else if (f & (F_BANG | F_BANG2))
            r = bindIndirect(s, p);
        else
            r = s.bind(p) ? M_MATCHED : 0;
    } else {
        Node* v;
        if (lookup(p, &v)) {
            r = s.matchAgainst(v);
            releaseTree(v);
            if (isNegated(f)) r ^= M_MATCHED;
        } else {
            r = isNegated(f) ? M_MATCHED : 0;
        }
    }
    if (evaluated) releaseTree(evaluated);
    return r;
}

// '$' and '\'' patterns compute the pattern: true when the evaluated pattern
// differs from the written one and was matched (result in *r); false when
// it evaluates to itself and is matched as an ordinary operator.
template <class Subject>
bool matchComputed(const Subject& s, Node* pattern, uint8_t* r) {
    *r = 0;
    Node* v = shareNode(pattern);
    {
        TextRegime usual(false);
        evaluate(&v);
    }
    bool computed = compareTrees(v, pattern) != 0;
    if (computed) *r = s.matchAgainst(v);
    releaseTree(v);
    return computed;
}

}  // namespace matching
