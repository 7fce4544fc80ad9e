// Logarithms b\Lx: equal operands give 1, x = 1 gives 0, a negative argument
// splits off i*pi/(e\Lb), and a rational argument to a rational base is
// reduced step by step to a whole part plus the logarithm of a number
// between 1 and the base.
#include "algebra/approx.h"
#include "algebra/normalise.h"
#include "algebra/number.h"
#include "algebra/order.h"
#include "algebra/sum.h"
#include "eval/eval.h"
#include "reader/parser.h"

namespace {

using sums::isBareNumber;
using sums::isPlainNumber;

bool isBelow(const Node* x, const Node* y) { return numberCompare(x, y) & K_NEGATIVE; }

bool equalOperands(const Node* b, const Node* x) {
    if (isPlainNumber(b) && isPlainNumber(x)) return numberCompare(b, x) & K_ZERO;
    return compareTrees(b, x) == 0;
}

// The numeric steps go on forever for a base of 1 (with x other than 1),
// a base of 0 or below, and x = 0: such logarithms stay as they are.
bool reducible(const Node* b, const Node* x) {
    if (x->kind & K_ZERO) return false;
    if ((b->kind & (K_ZERO | K_NEGATIVE)) || (numberCompare(b, constOne) & K_ZERO)) return false;
    return true;
}

// Builds "head" "\x06" "tail" with placeholder 6 = number (released after).
void buildAroundNumber(Node** slot, const char* head, Node* number, const char* tail) {
    readerState.templateArgs[6] = number;
    const char* fragments[] = {head, "\x06", tail, nullptr};
    *slot = parseTemplate(*slot, fragments);
    releaseTree(number);
}

}  // namespace

bool normaliseLog(Node** slot) {
    Node* n = *slot;
    Node* b = leftOf(n);
    Node* x = rightOf(n);
    if (isOperator(x)) {
        if (compareTrees(b, x) != 0) return false;
        sums::replaceByConstant(slot, constOne);
        return true;
    }
    if (isOperator(b)) return false;
    if (equalOperands(b, x)) {
        sums::replaceByConstant(slot, constOne);
        return true;
    }
    if (sums::isBareOne(x)) {
        sums::replaceByConstant(slot, constZero);
        return true;
    }
    if (!isPlainNumber(x)) return false;
    if (x->kind & K_NEGATIVE) {
        // b\Lx = i*pi*(e\Lb)^-1 + b\L(-x)
        readerState.templateArgs[1] = b;
        readerState.templateArgs[2] = x;
        *slot = parseTemplateText(n, "(i*pi*e\x0e\x01^-1+\x01\x0e(-1*\x02))");
        return true;
    }
    if (!isBareNumber(b) || !reducible(b, x)) return false;
    readerState.templateArgs[1] = x;
    if (isBelow(b, constOne)) {
        // b\Lx = -((1/b)\Lx)
        buildAroundNumber(slot, "(-1*", numberDivide(constOne, b), "\x0e\x01)");
        return true;
    }
    readerState.templateArgs[1] = b;
    if (isBelow(b, x)) {
        // b\Lx = 1 + b\L(x/b)
        buildAroundNumber(slot, "(1+\x01\x0e", numberDivide(x, b), ")");
        return true;
    }
    if (isBelow(x, constOne)) {
        // b\Lx = -1 + b\L(x*b)
        buildAroundNumber(slot, "(-1+\x01\x0e", numberMultiply(x, b), ")");
        return true;
    }
    return false;
}

namespace {

// Every factor b^g of the argument of b\L(...) that the rule can take out
// is positive for positive symbols, so that taking it out keeps the angle
// of the argument: e\L(e^x*y) is x+e\Ly, e\L(e^(i*x)) stays.
bool powersOfBaseArePositive(const Node* n) {
    const Node* base = leftOf(n);
    for (const Node* c = rightOf(n);; c = rightOf(c)) {
        bool spine = isOp(c, OpTimes);
        const Node* f = spine ? leftOf(c) : c;
        if (isOp(f, OpPower) && compareTrees(leftOf(f), base) == 0 &&
            !(positiveForSymbols(base) && realForSymbols(rightOf(f))))
            return false;
        if (!spine) return true;
    }
}

}  // namespace

bool applyLogarithmRule(Node** slot) {
    if (!algebraState.logarithmFunction) return false;
    if (!isConstantTree(*slot) && !powersOfBaseArePositive(*slot)) return false;
    // log(j*l^g*h) = log(j*h)+g drops a multiple of 2*pi*i where the angle
    // of the argument leaves the principal range: a constant logarithm keeps
    // the form it has unless the rewrite keeps its value.
    Node* original = isConstantTree(*slot) ? shareNode(*slot) : nullptr;
    bool applied = applyRule(slot, algebraState.logarithmFunction);
    if (original) {
        if (applied && valuesDiffer(original, *slot)) {
            releaseTree(*slot);
            *slot = original;
            return false;
        }
        releaseTree(original);
    }
    return applied;
}
