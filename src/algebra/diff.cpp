// Derivatives v\Dy: constants and independent atoms give 0, the variable
// itself gives 1, applications and atoms that depend on v stay symbolic, and
// sums, products, powers and logarithms are taken apart by the rules of
// calculus written as templates, which the evaluator then works out.
#include "algebra/normalise.h"
#include "algebra/order.h"
#include "algebra/sum.h"
#include "eval/apply.h"
#include "reader/parser.h"

using sums::isPlainNumber;

bool diffSpecial(Node** slot) {
    Node* n = *slot;
    Node* v = leftOf(n);
    Node* y = rightOf(n);
    if ((isPlainNumber(v) && isPlainNumber(y)) || isConstantTree(v) || isConstantTree(y)) {
        sums::replaceByConstant(slot, constZero);
        return true;
    }
    if (compareTrees(v, y) == 0) {
        sums::replaceByConstant(slot, constOne);
        return true;
    }
    bool application = isOp(y, OpApply);
    if ((application || isAtom(y)) && dependsOn(v, y)) return true;  // stays symbolic
    if (isAtom(y)) {
        sums::replaceByConstant(slot, constZero);
        return true;
    }
    return false;
}

namespace {

// Placeholders 1 = v, 2 = y's left operand, 3 = y's right operand.
const char* ruleFor(unsigned code) {
    switch (code) {
    case OpPlus: return "((\x01\x0f\x02)+(\x01\x0f\x03))";
    case OpTimes: return "(\x01\x0f\x02*\x03+\x02*\x01\x0f\x03)";
    case OpPower: return "(\x02^(-1+\x03)*\x03*\x01\x0f\x02+\x02^\x03*e\x0e\x02*\x01\x0f\x03)";
    case OpLog:
        // a\Lb = (e\Lb)/(e\La): the base's part carries the minus sign of
        // the quotient rule.
        return "(-1*\x02^-1*e\x0e\x02^-2*e\x0e\x03*\x01\x0f\x02+\x03^-1*e\x0e\x02^-1*"
               "\x01\x0f\x03)";
    default: return nullptr;
    }
}

}  // namespace

bool diffRules(Node** slot) {
    Node* n = *slot;
    Node* v = leftOf(n);
    Node* y = rightOf(n);
    if (isPlainNumber(v) || isOperator(v)) return false;
    if (isPlainNumber(y)) {
        sums::replaceByConstant(slot, constZero);
        return true;
    }
    if (!isOperator(y)) return false;
    const char* rule = ruleFor(codeOf(y));
    if (!rule) return true;  // any other operator: the derivative stays as written
    readerState.templateArgs[1] = v;
    readerState.templateArgs[2] = leftOf(y);
    readerState.templateArgs[3] = rightOf(y);
    *slot = parseTemplateText(n, rule);
    return true;
}
