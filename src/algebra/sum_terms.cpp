// Terms of a sum: the split into coefficient, imaginary unit and rest, and
// expansion of products and powers of sums met as operands of a sum.
#include "algebra/normalise.h"
#include "algebra/sum.h"
#include "eval/eval.h"
#include "match/match.h"
#include "reader/parser.h"

namespace sums {

void replaceByConstant(Node** slot, const Node* constant) {
    uint16_t flags = (*slot)->flags;
    assignAtomCopy(slot, constant);
    mergeResultFlags(slot, flags);
}

}  // namespace sums

// Products put the number first and i (or -i) directly after it, so only
// those two places are looked at.
TermParts splitTerm(Node* term) {
    TermParts p{nullptr, nullptr, nullptr};
    if (isAtom(term)) {
        if (sums::isPlainNumber(term))
            p.coefficient = term;
        else if (sums::isImaginaryUnit(term))
            p.unit = term;
        else
            p.rest = term;
        return p;
    }
    if (!isOp(term, OpTimes)) {
        p.rest = term;
        return p;
    }
    Node* after = term;  // the product whose left operand may be the unit
    if (sums::isPlainNumber(leftOf(term))) {
        p.coefficient = leftOf(term);
        Node* r = rightOf(term);
        if (sums::isImaginaryUnit(r)) {
            p.unit = r;
            return p;
        }
        if (!isOp(r, OpTimes)) {
            p.rest = r;
            return p;
        }
        after = r;
    }
    if (sums::isImaginaryUnit(leftOf(after))) {
        p.unit = leftOf(after);
        p.rest = rightOf(after);
    } else {
        p.rest = after;
    }
    return p;
}

namespace {

// A sum that a product may be distributed over: one with a prefix (<(a+b),
// #(a+b), ...) is a factor like any other, and expanding it would drop the
// prefix.
inline bool isPlainSum(const Node* n) { return isOp(n, OpPlus) && !(n->flags & F_PREFIXES); }

// A spine node the walks below go through: a product node without prefix.
// A prefixed product further down the chain is one factor as a whole.
inline bool isPlainSpine(const Node* n) { return isOp(n, OpTimes) && !(n->flags & F_PREFIXES); }

// The link of the factors that follow the first plain sum in the product
// chain held in *slot, null when no such sum is followed by a product or
// power. Spine nodes down to that sum are made private on the way.
Node** tailAfterFirstSum(Node** slot) {
    Node* n = *slot;
    while (isPlainSpine(n) && !isPlainSum(leftOf(n))) n = rightOf(n);
    if (!isPlainSpine(n) || !isOperator(rightOf(n))) return nullptr;
    Node** link = slot;
    for (;;) {
        Node* spine = makeWritable(*link);
        *link = spine;
        if (isPlainSum(leftOf(spine))) return rightSlot(spine);
        link = rightSlot(spine);
    }
}

// Before the product is distributed over its first sum, the factors after
// that sum are expanded and collected on their own. Distributing first would
// copy the unexpanded rest into every new term and expand it again there,
// which costs 2^k steps for k sums; expanded first, each sum is multiplied
// into an already collected polynomial.
void expandTailFirst(Node** slot) {
    Node** tail = tailAfterFirstSum(slot);
    if (tail && expandOperand(tail)) evaluate(tail);
}

// What the factors of a product chain (or of a lone power) are, read in one
// walk along the right spine.
struct ChainShape {
    bool sum = false;            // some factor is a plain sum
    bool powerOfSum = false;     // some factor is a plain power of a plain sum
    bool prefixedSum = false;    // some sum factor has a prefix
    bool prefixedOther = false;  // a power of a sum or a spine node has one
    bool unread = false;         // a left operand is a product: left to the matcher
};

ChainShape shapeOf(const Node* n) {
    ChainShape c;
    for (;;) {
        bool spine = isOp(n, OpTimes);
        if (spine && (n->flags & F_PREFIXES)) {
            // The prefixed product is one factor; the matcher would still
            // look into it.
            c.prefixedOther = true;
            return c;
        }
        const Node* f = spine ? leftOf(n) : n;
        if (isOp(f, OpTimes)) {
            c.unread = true;
            return c;
        }
        if (isOp(f, OpPlus)) {
            if (isPlainSum(f))
                c.sum = true;
            else
                c.prefixedSum = true;
        } else if (isOp(f, OpPower) && isOp(leftOf(f), OpPlus)) {
            if (isPlainSum(leftOf(f)) && !(f->flags & F_PREFIXES))
                c.powerOfSum = true;
            else
                c.prefixedOther = true;
        }
        if (!spine) return c;
        n = rightOf(n);
    }
}

bool isZeroAtom(const Node* n) { return isAtom(n) && (n->kind & K_ZERO); }

// The chain n copied down to its factor `sum`, which is replaced by
// `replacement`; the factors before and the factors after are shared. The
// new spine nodes are fresh (not evaluated). Borrows all three trees.
Node* chainWithFactor(Node* n, const Node* sum, Node* replacement) {
    Node* head = nullptr;
    Node** link = &head;
    while (n != sum && leftOf(n) != sum) {
        Node* copy = newOperator(OpTimes, F_TRUE, shareNode(leftOf(n)), nullptr);
        *link = copy;
        link = rightSlot(copy);
        n = rightOf(n);
    }
    *link = n == sum ? shareNode(replacement)
                     : newOperator(OpTimes, F_TRUE, shareNode(replacement), shareNode(rightOf(n)));
    return head;
}

// G*(h+i)*A becomes G*h*A+G*i*A, the product's first sum split into its
// first term and the rest, as the distribution rule does; the new sum is
// left to the evaluation loop. Only for plain chains with a sum factor and
// no power of a sum (those go through the rules). Consumes the old product.
void distributeOverFirstSum(Node** slot) {
    expandTailFirst(slot);
    Node* n = *slot;
    Node* sum = n;
    while (isPlainSpine(sum)) {
        if (isPlainSum(leftOf(sum))) {
            sum = leftOf(sum);
            break;
        }
        sum = rightOf(sum);
    }
    Node* first = chainWithFactor(n, sum, leftOf(sum));
    Node* rest = chainWithFactor(n, sum, rightOf(sum));
    *slot = newOperator(OpPlus, F_TRUE, first, rest);
    releaseTree(n);
}

// The first sum's operands are both other than zero, as the rule's pattern
// asks of them.
bool firstSumSplits(const Node* n) {
    while (isPlainSpine(n) && !isPlainSum(leftOf(n))) n = rightOf(n);
    const Node* sum = isPlainSpine(n) ? leftOf(n) : n;
    return !isZeroAtom(leftOf(sum)) && !isZeroAtom(rightOf(sum));
}

}  // namespace

bool expandOperand(Node** slot) {
    Node* n = *slot;
    if (!isOp(n, OpTimes) && !isOp(n, OpPower)) return false;
    // Without a sum factor or a power of one neither expansion pattern can
    // match, and the matcher, which would try every split of the chain, is
    // not asked.
    ChainShape shape = shapeOf(n);
    if (!shape.unread && !shape.sum && !shape.powerOfSum) return false;
    if (!shape.unread && !shape.powerOfSum && isOp(n, OpTimes) && firstSumSplits(n)) {
        distributeOverFirstSum(slot);
        return true;
    }
    // The patterns would match a prefixed sum (or a power of one) as well and
    // lose its prefix. A power of a plain sum is still expanded when only
    // sums carry prefixes: its pattern matches powers alone, and the
    // factors around it are kept as they are.
    if (shape.prefixedOther || (shape.prefixedSum && !shape.powerOfSum)) return false;
    Node* rule;
    if ((shape.unread || shape.powerOfSum) && algebraState.powerOfSumPattern &&
        matchTree(n, algebraState.powerOfSumPattern)) {
        rule = algebraState.expandPowerFunction;
    } else if (!shape.prefixedSum && algebraState.productOfSumPattern &&
               matchTree(n, algebraState.productOfSumPattern)) {
        rule = algebraState.distributeFunction;
        expandTailFirst(slot);
    } else {
        return false;
    }
    if (!applyRule(slot, rule)) return false;
    // An atom (a product of sums can come to a number) is a finished value:
    // without F_DONE it would be looked up as a name and fail.
    if (isAtom(*slot)) return true;
    // The rule's result may be a shared value; never clear a flag in place.
    Node* expanded = makeWritable(*slot);
    clearFlags(expanded, F_DONE);
    *slot = expanded;
    return true;
}
