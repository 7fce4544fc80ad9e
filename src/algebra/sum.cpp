// The sum normaliser: one call moves the first term of the left operand into
// its place in the already normalised right operand, merging it with a like
// term. The evaluation loop repeats the call on the rewritten tree.
//
// Normal form: no zero terms, one plain number at most and first, then terms
// without the imaginary unit by their rests, then terms with it (the one
// without rest first), no two terms with equal rests, and no product or
// integer power of a sum left in place.
#include "algebra/sum.h"
#include "algebra/approx.h"
#include "algebra/normalise.h"
#include "algebra/number.h"
#include "algebra/order.h"
#include "eval/eval.h"
#include "reader/parser.h"

namespace {

using sums::isPlainNumber;
using sums::isZeroTerm;

// First element of an operand and the rest of its chain (null when the
// operand is not a sum). Borrowed.
struct ChainHead {
    Node* first;
    Node* rest;
};

ChainHead headOf(Node* operand) {
    if (isOp(operand, OpPlus)) return {leftOf(operand), rightOf(operand)};
    return {operand, nullptr};
}

// Up to seven fragments read as one template text.
struct Fragments {
    const char* text[8];
    int count = 0;
    Fragments& add(const char* f) {
        text[count++] = f;
        return *this;
    }
    // The tree built from the fragments; `replaced` (if any) is consumed and
    // its flags merged into the result. Placeholders share their trees.
    Node* build(Node* replaced) {
        text[count] = nullptr;
        return parseTemplate(replaced, text);
    }
};

// The rest of the left chain (placeholder 5) and of the candidate's chain
// (placeholder 4) follow a merged or moved term.
void addRests(Fragments& f, Node* xRest, Node* yRest) {
    if (xRest) {
        readerState.templateArgs[5] = xRest;
        f.add("+\x05");
    }
    if (yRest) {
        readerState.templateArgs[4] = yRest;
        f.add("+\x04");
    }
}

// The left operand's chain X+Xrest is spliced in front of the right operand
// R: X+(Xrest+R), its other terms then placed one by one.
void spliceLeftChain(Node** slot, ChainHead x) {
    Node* after = templateOperator(OpPlus, shareNode(x.rest), shareNode(rightOf(*slot)));
    replaceByTree(slot, templateOperator(OpPlus, shareNode(x.first), after));
}

// A zero on either side vanishes.
bool dropZero(Node** slot) {
    Node* s = *slot;
    if (isZeroTerm(leftOf(s))) {
        dissolveAsResult(slot, true);
        return true;
    }
    if (isZeroTerm(rightOf(s))) {
        dissolveAsResult(slot, false);
        return true;
    }
    return false;
}

// Products and powers of sums among the operands are expanded; the sum is
// then evaluated again, operands included.
bool expandOperands(Node* s) {
    bool left = isOperator(leftOf(s)) && expandOperand(leftSlot(s));
    bool right = isOperator(rightOf(s)) && expandOperand(rightSlot(s));
    if (!left && !right) return false;
    clearFlags(s, F_DONE);
    return true;
}

// X is a plain number: add it to a leading number of R, or splice the left
// chain in front of R so its other terms are placed one by one.
bool numberFirst(Node** slot, ChainHead x, ChainHead y) {
    Node* s = *slot;
    Fragments f;
    if (isPlainNumber(y.first)) {
        Node* v = numberAdd(x.first, y.first);
        if (!x.rest && !y.rest && (s->flags & F_TRUE) && !(s->flags & (F_BACKQUOTE | F_LESS | F_GREATER))) {
            // Two numbers: the new atom is the result as it stands, the
            // same tree the template would give (its flag merge has nothing
            // to change for a plain succeeding sum).
            releaseTree(s);
            *slot = v;
            return true;
        }
        readerState.templateArgs[6] = v;
        f.add("\x06");
        addRests(f, x.rest, y.rest);
        *slot = f.build(s);
        releaseTree(v);
        return true;
    }
    if (!x.rest) return false;
    spliceLeftChain(slot, x);
    return true;
}

// A number heading R moves in front of the whole left operand.
void numberToFront(Node** slot, ChainHead y) {
    Node* s = *slot;
    Node* after = shareNode(leftOf(s));
    if (y.rest) after = templateOperator(OpPlus, after, shareNode(y.rest));
    replaceByTree(slot, templateOperator(OpPlus, shareNode(y.first), after));
}

// The walk along R. p is the sum node whose right operand holds the
// candidate y as its first element; pSlot is where p is held, null while p
// is the sum being normalised. Every node the walk moves onto is made
// private first, so rewriting below it never touches shared trees.
struct Walk {
    Node* p;
    Node** pSlot;
    Node* y;
    Node* yRest;
    TermParts b;
};

void takeCandidate(Walk& w) {
    ChainHead h = headOf(rightOf(w.p));
    w.y = h.first;
    w.yRest = h.rest;
    w.b = splitTerm(w.y);
}

bool canAdvance(const Walk& w) { return isOp(rightOf(w.p), OpPlus); }

void advance(Walk& w) {
    Node** next = rightSlot(w.p);
    *next = makeWritable(*next);
    w.pSlot = next;
    w.p = *next;
    takeCandidate(w);
}

// The term leaves the sum at its old place: the sum dissolves into its
// (changed) right operand.
void finishWithRight(Node** slot) { dissolveAsResult(slot, true); }

// X sorts after the last term: the whole left operand (X and its already
// ordered rest) follows it. The new node is in normal form as it stands.
void appendAtEnd(Node** slot, Walk& w) {
    Node* tail = templateOperator(OpPlus, shareNode(w.y), shareNode(leftOf(*slot)));
    addFlags(tail, F_DONE);
    releaseTree(rightOf(w.p));
    setRight(w.p, tail);
    finishWithRight(slot);
}

// X goes in front of the candidate. Deep in R the left operand is put there
// and evaluated at once (its rest merges into what follows); at the front,
// the left chain is spliced into R, or the sum is already in normal form.
bool insertBefore(Node** slot, Walk& w, ChainHead x) {
    Node* s = *slot;
    if (!w.pSlot) {
        if (!x.rest) return false;
        spliceLeftChain(slot, x);
        return true;
    }
    Node* placed = templateOperator(OpPlus, shareNode(leftOf(s)), shareNode(rightOf(w.p)));
    releaseTree(rightOf(w.p));
    setRight(w.p, placed);
    evaluate(rightSlot(w.p));
    finishWithRight(slot);
    return true;
}

// The candidate's place gets the merged term followed by the rests; deep in
// R the node at p is evaluated again at once, so that a term whose
// coefficient became zero vanishes there.
void mergeAt(Node** slot, Walk& w, Fragments& f, ChainHead x) {
    addRests(f, x.rest, w.yRest);
    Node* merged = f.build(nullptr);
    releaseTree(rightOf(w.p));
    setRight(w.p, merged);
    if (w.pSlot) {
        clearFlags(w.p, F_DONE);
        evaluate(w.pSlot);
    }
    finishWithRight(slot);
}

// Merge fragments for two terms with equal rests and no imaginary unit:
// the coefficients are added (a missing one counts as 1).
void realMergeFragments(Fragments& f, TermParts a, TermParts b) {
    if (!a.coefficient && !b.coefficient) {
        readerState.templateArgs[1] = a.rest;
        f.add("2*\x01");
    } else if (!b.coefficient) {
        readerState.templateArgs[1] = a.rest;
        readerState.templateArgs[2] = a.coefficient;
        f.add("(1+\x02)*\x01");
    } else if (!a.coefficient) {
        readerState.templateArgs[1] = b.rest;
        readerState.templateArgs[2] = b.coefficient;
        f.add("(1+\x02)*\x01");
    } else {
        readerState.templateArgs[1] = b.rest;
        readerState.templateArgs[2] = b.coefficient;
        readerState.templateArgs[3] = a.coefficient;
        f.add("(\x03+\x02)*\x01");
    }
}

// Merge fragments for two terms with equal rests and an imaginary unit
// each, indexed by which coefficients exist and the signs of the units
// (i = 0, -i = 1): [cA][cB][uA][uB].
const char* const unitMergeTable[2][2][2][2] = {
    // cA missing
    {{{"2*i", "0"}, {"0", "2*-i"}},                                      // cB missing
     {{"(1+\x02)*i", "(-1+\x02)*-i"}, {"(-1+\x02)*i", "(1+\x02)*-i"}}},  // cB present
    // cA present
    {{{"(1+\x02)*i", "(-1+\x02)*i"}, {"(-1+\x02)*-i", "(1+\x02)*-i"}},                  // cB missing
     {{"(\x03+\x02)*i", "(\x03+-1*\x02)*i"}, {"(-1*\x03+\x02)*i", "(\x03+\x02)*-i"}}},  // cB present
};

void unitMergeFragments(Fragments& f, TermParts a, TermParts b) {
    bool ca = a.coefficient, cb = b.coefficient;
    bool na = a.unit->kind & K_NEGATIVE, nb = b.unit->kind & K_NEGATIVE;
    if (cb) {
        readerState.templateArgs[2] = b.coefficient;
        if (ca) readerState.templateArgs[3] = a.coefficient;
    } else if (ca) {
        readerState.templateArgs[2] = a.coefficient;
    }
    f.add(unitMergeTable[ca][cb][na][nb]);
    if (a.rest) {
        readerState.templateArgs[1] = b.rest;
        f.add("*\x01");
    }
}

// Where the walk stopped, with r the order of X against the term there:
// equal terms merge (by the given rule), X after every term is appended,
// otherwise X goes in before that term.
bool placeAt(Node** slot, Walk& w, ChainHead x, TermParts a, int r,
             void (*mergeFragments)(Fragments&, TermParts, TermParts)) {
    if (r == 0) {
        Fragments f;
        mergeFragments(f, a, w.b);
        mergeAt(slot, w, f, x);
        return true;
    }
    if (r > 0) {
        appendAtEnd(slot, w);
        return true;
    }
    return insertBefore(slot, w, x);
}

// The term of R (borrowed) that is a logarithm to the same base as the
// logarithm x and can merge with it, or null. R in normal form holds one
// such logarithm at most.
Node* logarithmToBase(Node* r, const Node* x) {
    for (;;) {
        ChainHead h = headOf(r);
        if (isOp(h.first, OpLog) && compareTrees(leftOf(h.first), leftOf(x)) == 0)
            // The two merge only where the angles of the arguments add up
            // to the angle of their product, as the principal values need.
            return anglesAdd(rightOf(h.first), rightOf(x)) ? h.first : nullptr;
        if (!h.rest) return nullptr;
        r = h.rest;
    }
}

// X is a logarithm b\Lx and R holds b\Ly somewhere: the two become
// b\L(x*y) at the place of b\Ly, wherever that is in R.
bool mergeLogarithm(Node** slot, ChainHead x) {
    Node* y = logarithmToBase(rightOf(*slot), x.first);
    if (!y) return false;
    Walk w{*slot, nullptr, nullptr, nullptr, {}};
    takeCandidate(w);
    while (w.y != y) advance(w);
    Fragments f;
    readerState.templateArgs[1] = leftOf(x.first);
    readerState.templateArgs[2] = rightOf(x.first);
    readerState.templateArgs[3] = rightOf(y);
    f.add("\x01\x0e(\x02*\x03)");
    mergeAt(slot, w, f, x);
    return true;
}

// Order of X against a candidate among the terms with imaginary unit: the
// term without rest first, then by rest.
int unitOrder(TermParts a, TermParts b) {
    if (!a.rest) return b.rest ? -1 : 0;
    if (!b.rest) return 1;
    return compareTrees(a.rest, b.rest);
}

// X carries the imaginary unit: it goes among the terms with one.
bool placeUnitTerm(Node** slot, ChainHead x, TermParts a) {
    Walk w{*slot, nullptr, nullptr, nullptr, {}};
    takeCandidate(w);
    while (!w.b.unit && canAdvance(w)) advance(w);
    if (!w.b.unit) {
        appendAtEnd(slot, w);
        return true;
    }
    int r = unitOrder(a, w.b);
    while (r > 0 && canAdvance(w)) {
        advance(w);
        r = w.b.rest ? unitOrder(a, w.b) : 1;
    }
    return placeAt(slot, w, x, a, r, unitMergeFragments);
}

// X has no imaginary unit: it goes among the terms without one, which all
// sort before those with one.
bool placeRealTerm(Node** slot, ChainHead x, TermParts a) {
    Walk w{*slot, nullptr, nullptr, nullptr, {}};
    takeCandidate(w);
    int r = 1;
    for (;;) {
        if (w.b.unit || !w.b.rest) {
            // A term with the unit, or (never in a normalised R) a number
            // after the front: X goes before it.
            r = -1;
            break;
        }
        r = compareTrees(a.rest, w.b.rest);
        if (r <= 0 || !canAdvance(w)) break;
        advance(w);
    }
    return placeAt(slot, w, x, a, r, realMergeFragments);
}

}  // namespace

bool normaliseSum(Node** slot) {
    // Products and powers of sums are expanded before a zero term goes, so
    // that a sum whose numbers come to 0 is expanded whatever the order of
    // its terms (0+(a+b)^2 as well as 1+(a+b)^2+-1).
    if (expandOperands(*slot)) return true;
    if (dropZero(slot)) return true;
    Node* s = *slot;
    ChainHead x = headOf(leftOf(s));
    ChainHead y = headOf(rightOf(s));
    if (isPlainNumber(x.first)) return numberFirst(slot, x, y);
    if (isPlainNumber(y.first)) {
        numberToFront(slot, y);
        return true;
    }
    if (isOp(x.first, OpLog) && mergeLogarithm(slot, x)) return true;
    TermParts a = splitTerm(x.first);
    return a.unit ? placeUnitTerm(slot, x, a) : placeRealTerm(slot, x, a);
}
