// Tree matching: kind tests, variables, alternatives and conditions, the
// '_' wildcard, computed patterns, operators matched operand by operand, and
// the associative matching of blank, '+' and '*' lists, whose splits are
// tried as (list, tail) segments without copying anything.
#include <cstdio>
#include <cstring>

#include "base/abandon.h"
#include "base/message.h"
#include "casemap/casemap.h"
#include "match/match.h"
#include "match/match_steps.h"

using namespace matching;

namespace {

constexpr uint16_t KIND_TESTS = F_PERCENT | F_AT | F_SLASH | F_HASH;
constexpr uint16_t STOPPING_PREFIXES = F_BACKQUOTE | F_AT | F_GREATER | F_LESS | F_HASH | F_SLASH | F_STATIC;

// The last step of every path: the left part's stop and fence bits, the
// pattern's own fence and pruning prefixes, and the negation of an operator
// pattern (atoms and variables apply their negation themselves).
inline uint8_t finish(uint8_t r, uint8_t left, uint16_t f, bool invertible) {
    r |= left & (M_STOP | M_FENCE);
    if (f & F_BACKQUOTE) r |= M_FENCE;
    if (f & STOPPING_PREFIXES) r |= M_STOP;
    if (invertible && isNegated(f)) r ^= M_MATCHED;
    return r;
}

bool passesKindTests(const Node* s, uint16_t f) {
    if ((f & F_PERCENT) && !kindTestPasses(f, F_PERCENT, !(s->flags & F_STATIC))) return false;
    if ((f & F_AT) && !kindTestPasses(f, F_AT, isAtom(s))) return false;
    if (f & F_SLASH) {
        bool fraction = isAtom(s) && (s->kind & (K_NUMBER | K_FRACTION)) == (K_NUMBER | K_FRACTION) &&
                        !(s->flags & F_PREFIXES);
        if (!kindTestPasses(f, F_SLASH, fraction)) return false;
    }
    if (f & F_HASH) {
        bool number = isAtom(s) && (s->kind & K_NUMBER) && !(s->flags & F_NON_ORDER_PREFIXES);
        if (!kindTestPasses(f, F_HASH, number)) return false;
    }
    return true;
}

// The operands of an '=' node can be replaced in place by an assignment
// that a pattern part runs while the match is inside them; for such a node
// the match holds references of its own. Other nodes are kept alive by
// their parents and never change while shared.
struct Operands {
    Node* left;
    Node* right;
    bool held;
    explicit Operands(Node* n) : left(leftOf(n)), right(rightOf(n)), held(isDefineNode(n)) {
        if (held) {
            left = shareNode(left);
            right = shareNode(right);
        }
    }
    ~Operands() {
        if (held) {
            releaseTree(left);
            releaseTree(right);
        }
    }
    Operands(const Operands&) = delete;
    Operands& operator=(const Operands&) = delete;
};

// A tree subject for the steps shared with string matching: a whole tree,
// or with a tail the segment of a list in front of that tail.
struct TreeSubject {
    Node* subject;
    Node* tail;
    bool isEmptyText() const { return isAtom(subject) && textOf(subject)[0] == 0; }
    int bind(Node* target) const { return bindPatternVariable(target, subject, tail); }
    uint8_t matchAgainst(Node* p) const { return match(subject, p, tail); }
};

// '@' inside a tree pattern: the subject's text against the pattern. An
// operator subject (possible only under «~@») has no text and never matches.
uint8_t matchSubjectText(Node* s, Node* pattern) {
    if (isOperator(s)) return 0;
    return matchString(s, pattern) ? M_MATCHED : 0;
}

inline Node* neutralOf(unsigned op) {
    return op == OpBlank ? constEmpty : op == OpPlus ? constZero : constOne;
}

// The neutral element written out: an atom without prefix or minus mark
// whose text is the neutral element's.
inline bool isWrittenNeutral(const Node* s, const Node* neutral) {
    return isAtom(s) && !(s->flags & F_PREFIXES) && !(s->kind & K_NEGATIVE) &&
           strcmp(textOf(s), textOf(neutral)) == 0;
}

// Blank, '+' and '*' patterns. The list «L op R» is split every way in
// order: L the neutral element, L growing segments of a list subject of the
// same operator, L the whole subject with R the neutral element. Returns the
// finished result.
uint8_t matchList(Node* s, Node* p, Node* tail) {
    unsigned op = codeOf(p);
    Node* neutral = neutralOf(op);
    Node* l = leftOf(p);
    Node* r = rightOf(p);
    uint16_t f = p->flags;
    bool written = isWrittenNeutral(s, neutral);
    if (written) {
        if ((match(neutral, l, nullptr) & M_MATCHED) && (match(neutral, r, nullptr) & M_MATCHED))
            return finish(M_MATCHED, 0, f, true);
    } else if ((match(neutral, l, nullptr) & M_MATCHED) && (match(s, r, tail) & M_MATCHED)) {
        return finish(M_MATCHED, 0, f, true);
    }
    if (isOp(s, op) && rightOf(s) != tail) {
        for (Node* cur = rightOf(s);; cur = rightOf(cur)) {
            uint8_t r1 = match(s, l, cur);
            uint8_t r2 = (r1 & M_MATCHED) ? uint8_t(match(cur, r, tail) & ~M_STOP) : 0;
            if ((r2 & M_MATCHED) || (r1 & M_STOP)) return finish(r2, 0, f, true);
            if (!isOp(cur, op) || rightOf(cur) == tail) break;
        }
    }
    if (!written && (match(s, l, tail) & M_MATCHED)) {
        uint8_t r2 = match(neutral, r, nullptr) & ~M_STOP;
        if (r2 & M_MATCHED) return finish(r2, 0, f, true);
    }
    return finish(0, 0, f, true);
}

// '_': any operator node; on a match the evaluator's '_' becomes that
// operator with the subject's prefixes.
uint8_t matchUnderscore(Node* s, Node* p, Node* tail) {
    uint16_t f = p->flags;
    if (isAtom(s)) return finish(0, 0, f, true);
    if (isDefineNode(s) && (asOp(s)->objectWord & OBJ_BUILTIN)) {
        fputs("You cannot match an object '=' with '_' if the object is built-in\n", stdout);
        return finish(M_STOP, 0, f, true);
    }
    Operands so(s);
    uint8_t r1 = match(so.left, leftOf(p), nullptr);
    uint8_t r = 0;
    if (r1 & M_MATCHED) {
        r = match(so.right, rightOf(p), tail);
        if (r & M_MATCHED) {
            evalState.underscoreOperator = uint16_t(codeOf(s));
            evalState.underscoreFlags = uint16_t(s->flags & F_PREFIXES);
        }
    }
    return finish(r, r1, f, true);
}

// Any other operator: the same operator, operands matched left then right.
uint8_t matchSameOperator(Node* s, Node* p) {
    uint16_t f = p->flags;
    if (!isOperator(s) || codeOf(s) != codeOf(p)) return finish(0, 0, f, true);
    Operands so(s);
    Operands po(p);
    uint8_t r1 = match(so.left, po.left, nullptr);
    uint8_t r = (r1 & M_MATCHED) ? match(so.right, po.right, nullptr) : 0;
    return finish(r, r1, f, true);
}

// «=E», the value a macro yields, used as a pattern: a subject that is not
// an object itself is matched against E, so a pattern built with «()'(...)»
// and stored can be used as it comes («!x:!p»). An object subject, and an
// '=' pattern with a name on its left, are matched operand by operand. A
// fence written before the '=' («`=E») sits on the empty left operand and
// fences the whole pattern.
uint8_t matchQuotedPattern(Node* s, Node* p, Node* tail) {
    Node* l = leftOf(p);
    if (isDefineNode(s) || !isAtom(l) || textOf(l)[0] != 0 || (l->kind & K_NEGATIVE) ||
        (l->flags & F_PREFIXES & ~F_BACKQUOTE))
        return matchSameOperator(s, p);
    // A binding made while E is matched may give the '=' node new content
    // («?!x» with x holding this node) and release E: the operands are held
    // meanwhile, as wherever the matcher goes inside an '=' node.
    uint16_t f = uint16_t(p->flags | (l->flags & F_BACKQUOTE));
    Operands po(p);
    uint8_t r = match(s, po.right, tail);
    return finish(r & M_MATCHED, r, f, true);
}

uint8_t matchOperatorPattern(Node* s, Node* p, Node* tail) {
    uint16_t f = p->flags;
    Node* l = leftOf(p);
    Node* r = rightOf(p);
    switch (codeOf(p)) {
    case OpOr: {
        uint8_t r1 = match(s, l, tail) & ~M_STOP;
        uint8_t res = (r1 & (M_MATCHED | M_FENCE)) ? uint8_t(r1 & M_MATCHED) : match(s, r, tail);
        return finish(res, 0, f, true);
    }
    case OpAnd: {
        uint8_t r1 = match(s, l, tail);
        return finish((r1 & M_MATCHED) ? evaluateCondition(r) : 0, r1, f, true);
    }
    case OpMatch: {
        uint8_t r1 = match(s, l, tail);
        uint8_t res = 0;
        if (r1 & M_MATCHED) res = ((f & F_AT) ? matchSubjectText(s, r) : match(s, r, tail)) & M_MATCHED;
        return finish(res, r1, f, true);
    }
    case OpBlank:
    case OpPlus:
    case OpTimes: return matchList(s, p, tail);
    case OpUnderscore: return matchUnderscore(s, p, tail);
    case OpDefine: return matchQuotedPattern(s, p, tail);
    case OpApply:
    case OpQuote: {
        uint8_t res;
        if (matchComputed(TreeSubject{s, tail}, p, &res)) return finish(res, 0, f, true);
        return matchSameOperator(s, p);
    }
    default: return matchSameOperator(s, p);
    }
}

}  // namespace

namespace {

// An operator pattern without prefixes that matchOperatorPattern hands to
// matchSameOperator: '.', ',', '^', '\L' and '\D' (p is an operator).
constexpr uint32_t OPERANDWISE_CODES =
    1u << OpDot | 1u << OpComma | 1u << OpPower | 1u << OpLog | 1u << OpDiff;

inline bool isPlainOperandwise(const Node* p) {
    return !(p->flags & (F_PREFIXES | F_STATIC)) && (OPERANDWISE_CODES >> codeOf(p) & 1);
}

// An operand of an operand-wise pattern: a plain «?name» or a bare '?' (the
// usual operands, as in «(?.?c)») decided as match would decide it, without
// entering it again; every other pattern goes to match.
inline uint8_t matchOperand(Node* s, Node* p) {
    if (isAtom(p) && (p->flags & (F_PREFIXES | F_STATIC)) == F_QUERY && !abandoning()) {
        if (textOf(p)[0] == 0) return M_MATCHED;
        return bindPatternVariable(p, s, nullptr) ? M_MATCHED : 0;
    }
    return match(s, p, nullptr);
}

// Everything past the entry's direct cases: kind tests, variables, operator
// patterns and the remaining atom patterns. f is the pattern's flags.
[[gnu::noinline]] uint8_t matchGeneral(Node* s, Node* p, Node* tail, uint16_t f) {
    if (f & KIND_TESTS) {
        if (isUtf8Pattern(p)) return matchUtf8Pattern(s, p, tail);
        if (!passesKindTests(s, f)) return finish(0, 0, f, isOperator(p));
    }
    if (f & VARIABLE_PREFIXES) {
        uint16_t finishFlags;
        uint8_t r = matchVariable(TreeSubject{s, tail}, p, &finishFlags);
        return finish(r, 0, finishFlags, false);
    }
    if (isOperator(p)) return matchOperatorPattern(s, p, tail);
    // The kind test was the whole pattern («#» matches any number).
    if (textOf(p)[0] == 0 && (f & (F_AT | F_PERCENT | F_HASH | F_SLASH | F_STATIC)))
        return finish(M_MATCHED, 0, f, false);
    return finish(uint8_t(compareAtomsAs(s, p, f) | M_STOP), 0, f, false);
}

}  // namespace

// The entry decides the commonest patterns itself (a plain «?name», a bare
// '?', a referring «<!N», a comparison «<2», a plain atom, an operator
// matched operand by operand) and hands every other pattern to
// matchGeneral; the results are the ones the general steps give.
uint8_t match(Node* s, Node* p, Node* tail) {
    // An abandoned computation (interrupt, or a pattern nested too deep for
    // the stack) matches nothing, so every split loop ends at once.
    if (abandoning()) return M_STOP | M_FENCE;
    // A one-element segment is that element.
    if (tail && isOperator(s) && rightOf(s) == tail) {
        s = leftOf(s);
        tail = nullptr;
    }
    uint16_t f = p->flags;
    if (!FAST_MATCH_ENTRY) return matchGeneral(s, p, tail, f);
    if (isAtom(p)) {
        if (isPlainBind(p)) return bindPatternVariable(p, s, tail) ? M_MATCHED : 0;
        if ((f & (F_PREFIXES | F_STATIC)) == F_QUERY && textOf(p)[0] == 0) return M_MATCHED;  // a bare '?'
        if (isPlainComparison(p)) return finish(uint8_t(compareAtomsAs(s, p, f) | M_STOP), 0, f, false);
        if (isReferringComparison(p)) {
            uint8_t r;
            if (matchReferredAtom(s, p, &r)) return r;
        }
    } else if (isPlainOperandwise(p) && isOperator(s) && codeOf(s) == codeOf(p) && !isDefineNode(s)) {
        // matchSameOperator without the dispatch to it (an '=' subject needs
        // its operands held): with no prefix on the pattern, finishing only
        // adds the left operand's stop and fence bits.
        Node* right = rightOf(s);
        uint8_t r1 = matchOperand(leftOf(s), leftOf(p));
        uint8_t r = (r1 & M_MATCHED) ? matchOperand(right, rightOf(p)) : 0;
        return r | (r1 & (M_STOP | M_FENCE));
    }
    return matchGeneral(s, p, tail, f);
}

bool isUtf8Pattern(const Node* p) {
    if (!isOp(p, OpComma) || (p->flags & (F_PREFIXES | F_STATIC)) != F_AT) return false;
    const Node* word = rightOf(p);
    return isAtom(word) && !(word->flags & F_PREFIXES) && !(word->kind & K_NEGATIVE) &&
           strcmp(textOf(word), "UTF") == 0;
}

uint8_t matchUtf8Pattern(Node* s, Node* p, Node* tail) {
    if (!casemap::available()) {
        printMessage("%s", casemap::MISSING_MESSAGE);
        return M_STOP;
    }
    TextRegime utf8(true);
    return match(s, leftOf(p), tail);
}

bool matchTree(Node* subject, Node* pattern) { return match(subject, pattern, nullptr) & M_MATCHED; }
