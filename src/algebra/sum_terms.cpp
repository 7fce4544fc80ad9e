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

// The link of the factors that follow the first sum in the product chain
// held in *slot, null when no sum factor is followed by a product or power.
// Spine nodes down to that sum are made private on the way.
Node** tailAfterFirstSum(Node** slot) {
    Node* n = *slot;
    while (isOp(n, OpTimes) && !isOp(leftOf(n), OpPlus)) n = rightOf(n);
    if (!isOp(n, OpTimes) || !isOperator(rightOf(n))) return nullptr;
    Node** link = slot;
    for (;;) {
        Node* spine = makeWritable(*link);
        *link = spine;
        if (isOp(leftOf(spine), OpPlus)) return &rightOf(spine);
        link = &rightOf(spine);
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

// A factor that is a sum or a power of a sum.
bool isSumFactor(const Node* f) {
    return isOp(f, OpPlus) || (isOp(f, OpPower) && isOp(leftOf(f), OpPlus));
}

// Whether the product chain n (or n itself, a power) may match an expansion
// pattern: without a sum factor or a power of one neither can, and the
// matcher, which would try every split of the chain, is not asked. A left
// operand that is itself a product (a chain not re-associated) is left to
// the matcher.
bool mayHaveSumFactor(const Node* n) {
    while (isOp(n, OpTimes)) {
        const Node* f = leftOf(n);
        if (isSumFactor(f) || isOp(f, OpTimes)) return true;
        n = rightOf(n);
    }
    return isSumFactor(n);
}

}  // namespace

bool expandOperand(Node** slot) {
    Node* n = *slot;
    if (!isOp(n, OpTimes) && !isOp(n, OpPower)) return false;
    if (!mayHaveSumFactor(n)) return false;
    Node* rule;
    if (powerOfSumPattern && matchTree(n, powerOfSumPattern)) {
        rule = expandPowerFunction;
    } else if (productOfSumPattern && matchTree(n, productOfSumPattern)) {
        rule = distributeFunction;
        expandTailFirst(slot);
    } else {
        return false;
    }
    if (!applyRule(slot, rule)) return false;
    // The rule's result may be a shared value; never clear a flag in place.
    Node* expanded = makeWritable(*slot);
    expanded->flags &= ~F_DONE;
    *slot = expanded;
    return true;
}
