// The search of the library's fct, done natively. fct's local Z matches the
// blank list of a sum's terms against one pattern: a first term 1 that may
// stay apart (E), a front part G whose sum has a factor x^t, later terms H,
// a term O with a factor x^u, and the rest P; the two are merged into
// x^u*f(...), and the search goes on with the new list (Z$!C), or, at depth
// 0, takes it as it is. The matcher tries every way of cutting the list and
// every factor, and re-solves the same lists again and again; here the same
// choices are walked in the same order, the library's own expressions do
// every computation (the sum of G, the merged list, the recursion, the sum
// at depth 0), and the outcome for each list is remembered for the rest of
// one factorisation. A list of anything but atoms, sums, products, powers
// and logarithms without prefixes is left to Z's pattern.
#include "builtins/factor_search.h"

#include <cstring>
#include <unordered_map>
#include <vector>

#include "algebra/grouping.h"
#include "algebra/number.h"
#include "base/abandon.h"
#include "eval/eval.h"
#include "eval/variables.h"
#include "reader/parser.h"
#include "store/census.h"

namespace {

// The names of Z's locals and of f's depth counter, which the search binds
// and reads as the pattern would (private names, as in the library).
struct SearchNames {
    Node *E, *G, *H, *O, *P, *p, *s, *q, *r, *x, *t, *u, *C, *S;
};
SearchNames names;
// The library's expressions the search evaluates, and the 1 that «1:?t»
// and «1:?u» bind.
Node* sumOfFront;   // b$!G
Node* mergedList;   // the list of the two merged terms and the others
Node* searchAgain;  // Z$!C
Node* sumOfList;    // b$!C
Node* oneAtom;

enum Step { GO_ON, FOUND, FALL_BACK };

// ---- trees the search handles --------------------------------------------

// The neutral element of a sum or product written out.
bool isNeutralOf(const Node* n, unsigned code) {
    return isAtom(n) && (n->kind & K_NUMBER) && !(n->kind & K_NEGATIVE) &&
           strcmp(textOf(n), code == OpPlus ? "0" : "1") == 0;
}

// Whether a tree is one the search walks as the matcher would: every node
// succeeded and without prefixes; atoms not static (a number may be);
// operators +, *, ^ and \L, sums and products nested
// to the right with no neutral element inside, no power of 1. For such
// trees a value used as a pattern («!x») matches exactly the trees equal
// to it.
bool isPlainTree(const Node* n) {
    for (;;) {
        // The lazy-prefix bit counts on operators only: on an atom it marks
        // a long number in limb form, a plain number like any other.
        if (!(n->flags & F_TRUE) || (n->flags & F_PREFIXES) ||
            (n->kind & (K_OPERATOR | K_LAZY_PREFIX)) == (K_OPERATOR | K_LAZY_PREFIX))
            return false;
        if (isAtom(n)) {
            if (n->kind & K_NUMBER) return true;
            return !(n->flags & F_STATIC);
        }
        unsigned code = codeOf(n);
        if (code != OpPlus && code != OpTimes && code != OpPower && code != OpLog) return false;
        const Node* l = leftOf(n);
        // A power of 1 would make x the number 1, which the neutral
        // element of a product matches.
        if (code == OpPower && isNeutralOf(l, OpTimes)) return false;
        if (code == OpPlus || code == OpTimes) {
            if (isOp(l, code)) return false;
            if (isNeutralOf(l, code) || isNeutralOf(rightOf(n), code)) return false;
        }
        if (stackExhausted() || !isPlainTree(l)) return false;
        n = rightOf(n);
    }
}

// Equality of plain trees as the matcher sees it when one is the value of
// «!x» and the other the subject: numbers by value, names by text with the
// minus mark («-y» matches only «-y»).
bool matchesValue(const Node* a, const Node* b) {
    for (;;) {
        if (a == b) return true;
        if (isAtom(a) || isAtom(b)) {
            if (!isAtom(a) || !isAtom(b)) return false;
            if ((a->kind & K_NUMBER) && (b->kind & K_NUMBER)) return numberCompare(a, b) == K_ZERO;
            return ((a->kind ^ b->kind) & K_NEGATIVE) == 0 && strcmp(textOf(a), textOf(b)) == 0;
        }
        if (codeOf(a) != codeOf(b) || !matchesValue(leftOf(a), leftOf(b))) return false;
        a = rightOf(a);
        b = rightOf(b);
    }
}

// The same tree, node for node (texts, flags and kinds): the lists whose
// searches are remembered are told apart this way.
bool sameTree(const Node* a, const Node* b) {
    for (;;) {
        if (a == b) return true;
        if (a->flags != b->flags || (a->kind & ~K_REFCOUNT) != (b->kind & ~K_REFCOUNT)) return false;
        if (isAtom(a)) return strcmp(textOf(a), textOf(b)) == 0;
        if (!sameTree(leftOf(a), leftOf(b))) return false;
        a = rightOf(a);
        b = rightOf(b);
    }
}

uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

uint64_t treeHash(const Node* n) {
    uint64_t h = 0;
    for (;;) {
        h = mix(h, n->flags | uint64_t(n->kind & ~K_REFCOUNT) << 16);
        if (isAtom(n)) {
            for (const char* c = textOf(n); *c; ++c) h = mix(h, uint8_t(*c));
            return h;
        }
        h = mix(h, treeHash(leftOf(n)));
        n = rightOf(n);
    }
}

// The value of a variable (a lazy front part expanded), or null.
Node* valueOf(Node* name) {
    Variable* v = findVariableOf(name);
    return v && v->current <= v->top ? readValue(v, v->current) : nullptr;
}

// Evaluates a share of a stored expression; the result is owned.
Node* evaluateExpression(Node* expression, int* outcome) {
    Node* slot = shareNode(expression);
    *outcome = evaluate(&slot);
    return slot;
}

bool isNumberAtom(const Node* n) { return isAtom(n) && (n->kind & K_NUMBER); }

// An unmarked atom written 1: the neutral element of a product written out.
bool isOneWrittenOut(const Node* n) {
    return isAtom(n) && !(n->flags & F_PREFIXES) && !(n->kind & K_NEGATIVE) && strcmp(textOf(n), "1") == 0;
}

// «~#%» holds: neither a neutral element put in by list matching nor a
// number.
bool isFactorCandidate(const Node* n) {
    return !(n->flags & F_STATIC) && !(isNumberAtom(n) && !(n->flags & F_NON_ORDER_PREFIXES));
}

// ---- remembered searches ----------------------------------------------------

struct Remembered {
    Node* list;  // a share
    bool depthZero;
    Node* result;  // a share; null when the search found nothing
};
std::unordered_multimap<uint64_t, Remembered> remembered;
int searchesUnderWay = 0;

const Remembered* recall(uint64_t hash, const Node* list, bool depthZero) {
    auto range = remembered.equal_range(hash);
    for (auto i = range.first; i != range.second; ++i)
        if (i->second.depthZero == depthZero && sameTree(i->second.list, list)) return &i->second;
    return nullptr;
}

void forgetAll() {
    for (auto& e : remembered) {
        releaseTree(e.second.list);
        if (e.second.result) releaseTree(e.second.result);
    }
    remembered.clear();
}

// ---- one search -------------------------------------------------------------

struct Search {
    std::vector<Node*> elements;  // borrowed from the list
    std::vector<Node*> spine;     // spine[i]: the list from element i on
    bool depthZero;
    // The elements' values are sums of distinct monomials, no monomial in
    // two of them: the list of a sum's terms, or a list merged from one.
    bool partition = false;
    // With a partition whose values have fingerprints: each element's, and
    // for each fingerprint of a factor or power base, the last element
    // holding it.
    std::vector<uint64_t> fingerprints;
    std::unordered_map<uint64_t, size_t> lastHolder;
    Node* result = nullptr;  // owned once found
};

// The merged list a search is about to hand to Z$!C: a partition when the
// list it came from was one.
const Node* expectedPartition = nullptr;

// Fingerprints of the elements and of the factors a sum could match; false
// (and nothing kept) when some tree is not a polynomial.
bool takeFingerprints(Search& s) {
    std::vector<uint64_t> own;
    std::unordered_map<uint64_t, size_t> holders;
    for (size_t j = 0; j < s.elements.size(); ++j) {
        Node* e = s.elements[j];
        uint64_t f;
        if (!valueFingerprint(e, &f)) return false;
        own.push_back(f);
        holders[f] = j;
        for (Node* n = e;; n = rightOf(n)) {
            Node* factor = isOp(n, OpTimes) ? leftOf(n) : n;
            if (!valueFingerprint(factor, &f)) return false;
            holders[f] = j;
            if (isOp(factor, OpPower)) {
                if (!valueFingerprint(leftOf(factor), &f)) return false;
                holders[f] = j;
            }
            if (!isOp(n, OpTimes)) break;
        }
    }
    s.fingerprints.swap(own);
    s.lastHolder.swap(holders);
    return true;
}

// Whether the front part [first, end) of a partition (two or more
// elements) certainly gives no candidate: its sum is a sum of several
// monomials, so its one factor is the sum itself, and no later element has
// a factor or power base of that value.
bool frontSumUnmatched(const Search& s, size_t first, size_t end) {
    if (s.fingerprints.empty()) return false;
    uint64_t f = 0;
    for (size_t i = first; i < end; ++i) f = addFingerprints(f, s.fingerprints[i]);
    auto it = s.lastHolder.find(f);
    return it == s.lastHolder.end() || it->second < end;
}

// Two or more elements that «% %» accepts: a cut of the list whose front
// and rest are both not neutral elements.
bool hasTwoParts(Node* list) {
    if (!isOp(list, OpBlank)) return false;
    for (Node* cut = list; isOp(cut, OpBlank); cut = rightOf(cut)) {
        bool frontPlain = cut != list || !(leftOf(list)->flags & F_STATIC);
        Node* rest = rightOf(cut);
        if (frontPlain && !(rest->flags & F_STATIC)) return true;
    }
    return false;
}

Step found(Search& s) {
    s.result = shareNode(valueOf(names.C));
    return FOUND;
}

// The condition after the factor of O: the merged list C when it is one
// element; else a search of C, and at depth 0 the sum of C.
Step tryMerge(Search& s) {
    if (abandoning()) return FALL_BACK;
    int outcome;
    Node* c = evaluateExpression(mergedList, &outcome);
    if (outcome == EV_SUCCESS) {
        assign(names.C, c);
        bool single = !hasTwoParts(c);
        releaseTree(c);
        if (single) return found(s);
    } else {
        releaseTree(c);
    }
    if (s.partition) expectedPartition = valueOf(names.C);
    Node* again = evaluateExpression(searchAgain, &outcome);
    expectedPartition = nullptr;
    if (outcome == EV_SUCCESS) assign(names.C, again);
    releaseTree(again);
    if (outcome == EV_SUCCESS) return found(s);
    if (outcome != EV_FAILURE || !s.depthZero) return GO_ON;  // a fenced failure ends the alternatives
    Node* sum = evaluateExpression(sumOfList, &outcome);
    if (outcome == EV_SUCCESS) assign(names.C, sum);
    releaseTree(sum);
    return outcome == EV_SUCCESS ? found(s) : GO_ON;
}

// «(!x^?u|`!x&1:?u)*(?r&...)» against the factors from y on, s bound.
Step otherFactorFrom(Search& s, Node* y, Node* xv) {
    if (isOneWrittenOut(y)) return GO_ON;
    if (!isOp(y, OpTimes)) {
        if (isOp(y, OpPower) && matchesValue(leftOf(y), xv)) {
            bindPatternVariable(names.u, rightOf(y), nullptr);
        } else if (matchesValue(y, xv)) {
            bindPatternVariable(names.u, oneAtom, nullptr);
        } else {
            return GO_ON;
        }
        bindPatternVariable(names.r, constOne, nullptr);
        return tryMerge(s);
    }
    Node* first = leftOf(y);
    Node* rest = rightOf(y);
    if (isOp(first, OpPower) && matchesValue(leftOf(first), xv)) {
        bindPatternVariable(names.u, rightOf(first), nullptr);
        bindPatternVariable(names.r, rest, nullptr);
        Step step = tryMerge(s);
        if (step != GO_ON) return step;
        if (isOp(rest, OpTimes)) {
            // The first two factors as one, when x is their product.
            if (!isOp(xv, OpTimes) || !matchesValue(first, leftOf(xv)) ||
                !matchesValue(leftOf(rest), rightOf(xv)))
                return GO_ON;
            bindPatternVariable(names.u, oneAtom, nullptr);
            bindPatternVariable(names.r, rightOf(rest), nullptr);
            return tryMerge(s);
        }
        if (!matchesValue(y, xv)) return GO_ON;
        bindPatternVariable(names.u, oneAtom, nullptr);
        bindPatternVariable(names.r, constOne, nullptr);
        return tryMerge(s);
    }
    if (!matchesValue(first, xv)) return GO_ON;
    bindPatternVariable(names.u, oneAtom, nullptr);
    bindPatternVariable(names.r, rest, nullptr);
    return tryMerge(s);
}

// «?v*REST» against a product (or one factor): v bound to 1 with REST on
// the whole, then to each front part of the factors with REST on the
// factors after it, as the matcher splits a product.
template <class Rest>
Step eachFrontPart(Node* product, Node* name, Rest rest) {
    if (isOneWrittenOut(product)) return GO_ON;
    bindPatternVariable(name, constOne, nullptr);
    Step step = rest(product);
    if (step != GO_ON || !isOp(product, OpTimes)) return step;
    for (Node* cur = rightOf(product);; cur = rightOf(cur)) {
        bindPatternVariable(name, product, cur);
        step = rest(cur);
        if (step != GO_ON || !isOp(cur, OpTimes)) return step;
    }
}

// «!O:?s*(!x^?u|`!x&1:?u)*(?r&...)», p, x, t and q bound.
Step otherFactors(Search& s, Node* o) {
    Node* xv = valueOf(names.x);
    return eachFrontPart(o, names.s, [&](Node* y) { return otherFactorFrom(s, y, xv); });
}

// «(?x^?t|~#%?`x&1:?t)*(?q&...)» against the factors from y on, p bound.
Step frontFactorFrom(Search& s, Node* y, Node* o) {
    if (isOneWrittenOut(y)) return GO_ON;
    if (!isOp(y, OpTimes)) {
        if (isOp(y, OpPower)) {
            bindPatternVariable(names.x, leftOf(y), nullptr);
            bindPatternVariable(names.t, rightOf(y), nullptr);
        } else if (isFactorCandidate(y)) {
            bindPatternVariable(names.x, y, nullptr);
            bindPatternVariable(names.t, oneAtom, nullptr);
        } else {
            return GO_ON;
        }
        bindPatternVariable(names.q, constOne, nullptr);
        return otherFactors(s, o);
    }
    Node* first = leftOf(y);
    Node* rest = rightOf(y);
    if (isOp(first, OpPower)) {
        bindPatternVariable(names.x, leftOf(first), nullptr);
        bindPatternVariable(names.t, rightOf(first), nullptr);
        bindPatternVariable(names.q, rest, nullptr);
        Step step = otherFactors(s, o);
        if (step != GO_ON) return step;
        // Then the first two factors as x: a front part of the product, or
        // with two factors the product itself.
        if (isOp(rest, OpTimes)) {
            bindPatternVariable(names.x, y, rightOf(rest));
            bindPatternVariable(names.q, rightOf(rest), nullptr);
        } else {
            bindPatternVariable(names.x, y, nullptr);
            bindPatternVariable(names.q, constOne, nullptr);
        }
        bindPatternVariable(names.t, oneAtom, nullptr);
        return otherFactors(s, o);
    }
    if (!isFactorCandidate(first)) return GO_ON;
    bindPatternVariable(names.x, y, rest);
    bindPatternVariable(names.t, oneAtom, nullptr);
    bindPatternVariable(names.q, rest, nullptr);
    return otherFactors(s, o);
}

// «b$!G:?p*(...)*(?q&...)» for the sum of G.
Step frontFactors(Search& s, Node* frontSum, Node* o) {
    return eachFrontPart(frontSum, names.p, [&](Node* y) { return frontFactorFrom(s, y, o); });
}

// «%?G ?H %?`O (?P&...)» against the elements from `first` on.
Step searchFrom(Search& s, size_t first) {
    size_t n = s.elements.size();
    for (size_t end = first + 1; end < n; ++end) {
        if (end - first >= 2 && frontSumUnmatched(s, first, end)) continue;
        bindPatternVariable(names.G, s.spine[first], s.spine[end]);
        Node* frontSum = nullptr;
        int outcome = EV_SUCCESS;
        Step step = GO_ON;
        for (size_t j = end; j < n && step == GO_ON; ++j) {
            if (j == end)
                bindPatternVariable(names.H, constEmpty, nullptr);
            else
                bindPatternVariable(names.H, s.spine[end], s.spine[j]);
            bindPatternVariable(names.O, s.elements[j], nullptr);
            if (j + 1 < n)
                bindPatternVariable(names.P, s.spine[j + 1], nullptr);
            else
                bindPatternVariable(names.P, constEmpty, nullptr);
            if (!frontSum && end - first == 1) {
                // The sum of one element is the element itself.
                frontSum = shareNode(s.elements[first]);
            } else if (!frontSum) {
                frontSum = evaluateExpression(sumOfFront, &outcome);
                // In a partition the sum of several elements is a sum.
                if (outcome == EV_SUCCESS &&
                    (!isPlainTree(frontSum) || (s.partition && !isOp(frontSum, OpPlus))))
                    step = FALL_BACK;
            }
            if (outcome == EV_SUCCESS && step == GO_ON) step = frontFactors(s, frontSum, s.elements[j]);
        }
        if (frontSum) releaseTree(frontSum);
        if (step != GO_ON) return step;
    }
    return GO_ON;
}

Step search(Search& s) {
    bindPatternVariable(names.E, constEmpty, nullptr);
    Step step = searchFrom(s, 0);
    if (step != GO_ON) return step;
    // A first element 1 kept apart.
    Node* first = s.elements[0];
    if (!isNumberAtom(first) || numberCompare(first, constOne) != K_ZERO) return GO_ON;
    bindPatternVariable(names.E, first, nullptr);
    return searchFrom(s, 1);
}

// The private name of one of fct's locals: its letter with the high bit set.
Node* makePrivateName(char letter) {
    const char text[2] = {char(letter | 0x80), 0};
    return newAtom(text, F_TRUE | F_DONE, 0);
}

}  // namespace

void initFactorSearch() {
    remembered.clear();
    searchesUnderWay = 0;
    names = {makePrivateName('E'), makePrivateName('G'), makePrivateName('H'), makePrivateName('O'),
             makePrivateName('P'), makePrivateName('p'), makePrivateName('s'), makePrivateName('q'),
             makePrivateName('r'), makePrivateName('x'), makePrivateName('t'), makePrivateName('u'),
             makePrivateName('C'), makePrivateName('S')};
    // b$!G, Z$!C and b$!C, with b and Z under their private names y and Y.
    sumOfFront = parseTemplateText(nullptr, "\177y$!\177G");
    mergedList = parseTemplateText(nullptr, FCT_MERGED_LIST);
    searchAgain = parseTemplateText(nullptr, "\177Y$!\177C");
    sumOfList = parseTemplateText(nullptr, "\177y$!\177C");
    oneAtom = parseTemplateText(nullptr, "1");
}

void censusFactorSearch(StoreCensus* census) {
    for (Node* n :
         {names.E, names.G, names.H, names.O, names.P, names.p, names.s, names.q, names.r, names.x, names.t,
          names.u, names.C, names.S, sumOfFront, mergedList, searchAgain, sumOfList, oneAtom})
        if (n) countReference(census, n);
    for (const auto& e : remembered) {
        countReference(census, e.second.list);
        if (e.second.result) countReference(census, e.second.result);
    }
}

int builtinFactorSearch(Node** slot) {
    Node* app = *slot;
    Node* list = rightOf(app);
    if (abandoning()) return CALL_FAILED;
    Node* depth = valueOf(names.S);
    if (!depth || !isNumberAtom(depth) || (depth->flags & F_PREFIXES)) return CALL_FAILED;
    Search s;
    s.depthZero = numberCompare(depth, constZero) == K_ZERO;
    Node* n = list;
    for (; isOp(n, OpBlank); n = rightOf(n)) {
        if ((n->flags & F_PREFIXES) || !(n->flags & F_TRUE) || !isPlainTree(leftOf(n)) ||
            (leftOf(n)->flags & F_STATIC) || isOp(leftOf(n), OpBlank))
            return CALL_FAILED;
        s.spine.push_back(n);
        s.elements.push_back(leftOf(n));
    }
    if (!isPlainTree(n) || (n->flags & F_STATIC)) return CALL_FAILED;
    s.spine.push_back(n);
    s.elements.push_back(n);
    uint64_t hash = mix(treeHash(list), s.depthZero);
    if (const Remembered* r = recall(hash, list, s.depthZero)) {
        if (!r->result) {
            addFlags(app, F_BACKQUOTE);
            return CALL_FAILED;
        }
        replaceShared(slot, r->result);
        return CALL_DONE;
    }
    s.partition = list == expectedPartition;
    expectedPartition = nullptr;
    TermList terms;
    bool monomials = readTerms(s.elements, terms);
    s.partition = s.partition || monomials;
    if (s.partition) takeFingerprints(s);
    ++searchesUnderWay;
    Step step = GO_ON;
    // Below depth 0 a search succeeds only by factoring the whole sum.
    bool pruned = !s.depthZero && monomials && cannotFactorByGrouping(terms);
    if (s.elements.size() >= 2 && !pruned) step = search(s);
    --searchesUnderWay;
    if (step != FALL_BACK && baseState.abandonReason == ABANDON_NONE)
        remembered.insert({hash, {shareNode(list), s.depthZero, s.result ? shareNode(s.result) : nullptr}});
    if (searchesUnderWay == 0) forgetAll();
    switch (step) {
    case FOUND:
        replaceShared(slot, s.result);
        releaseTree(s.result);
        return CALL_DONE;
    case GO_ON: addFlags(app, F_BACKQUOTE); return CALL_FAILED;
    case FALL_BACK: break;
    }
    if (s.result) releaseTree(s.result);
    return CALL_FAILED;
}
