// Number built-ins: div$ (Euclidean quotient), mod$ (its remainder), den$
// (the denominator) and the library's private sign of a constant. The
// arithmetic itself is in algebra/number.
#include "algebra/modulus.h"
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

// The library's private sign of a constant (the built-in behind sgn$ and
// abs$, named with a private character so that no typed name reaches it):
// for a constant, the pair «sign.modulus», or the empty atom where they
// cannot be told (a complex sum off the axes, a value too close to 0); for
// anything else it fails, which leaves sgn$ and abs$ to their convention.
int builtinSign(Node** slot) {
    Node* arg = rightOf(*slot);
    if (!(arg->flags & F_TRUE) || !isConstantTree(arg)) return CALL_FAILED;
    Node* sign;
    Node* modulus;
    Node* app = *slot;
    uint16_t flags = app->flags;
    if (signAndModulus(arg, &sign, &modulus))
        *slot = newOperator(OpDot, F_TRUE, sign, modulus);
    else
        *slot = copyAtomPlain(constEmpty);
    mergeResultFlags(slot, flags);
    releaseTree(app);
    return CALL_DONE;
}
