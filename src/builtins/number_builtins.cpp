// Number built-ins: div$ (Euclidean quotient), mod$ (its remainder) and
// den$ (the denominator). The arithmetic itself is in algebra/number.
#include "algebra/number.h"
#include "builtins/arguments.h"
#include "builtins/builtins.h"
#include "eval/eval.h"

namespace {

// A number whose only prefixes, if any, are ~, < and >, which div$ and den$
// ignore.
bool isNumberIgnoringOrderPrefixes(const Node* n) {
    return isAtom(n) && (n->kind & K_NUMBER) && !(n->flags & F_NON_ORDER_PREFIXES);
}

// The computed number (owned) replaces the application, which is released;
// a negated or fenced application carries that over to the number, so the
// failing zero of a division by zero fails like any other failed value.
void deliverNumber(Node** slot, Node* number) {
    Node* app = *slot;
    uint16_t flags = app->flags;
    *slot = number;
    mergeResultFlags(slot, flags);
    releaseTree(app);
}

}  // namespace

int builtinDiv(Node** slot) {
    Node* arg = rightOf(*slot);
    if (!isOperator(arg)) return CALL_FAILED;
    const Node* x = leftOf(arg);
    const Node* y = rightOf(arg);
    if (!isNumberIgnoringOrderPrefixes(x) || !isNumberIgnoringOrderPrefixes(y)) return CALL_FAILED;
    deliverNumber(slot, numberIntegerDivide(x, y));
    return CALL_DONE;
}

// Anything but two plain numbers leaves «mod$(x,y)» standing as it is.
int builtinMod(Node** slot) {
    Node* arg = rightOf(*slot);
    if (!isOperator(arg)) return CALL_DONE;
    const Node* x = leftOf(arg);
    const Node* y = rightOf(arg);
    if (!isPlainNumber(x) || !isPlainNumber(y)) return CALL_DONE;
    deliverNumber(slot, numberModulo(x, y));
    return CALL_DONE;
}

// Anything but a number leaves «den$x» standing as it is.
int builtinDen(Node** slot) {
    Node* arg = rightOf(*slot);
    if (!isNumberIgnoringOrderPrefixes(arg)) return CALL_DONE;
    deliverNumber(slot, numberDenominator(arg));
    return CALL_DONE;
}
