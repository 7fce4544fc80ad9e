// Powers: powers of powers folded, special exponents and bases, powers of i
// reduced modulo 4, powers of products distributed, and exact numeric
// powers (integer exponents by repeated squaring through the evaluator,
// fraction exponents by factorisation in rootPower). One rewrite per call.
#include <cstdlib>

#include "algebra/approx.h"
#include "algebra/normalise.h"
#include "algebra/number.h"
#include "algebra/order.h"
#include "algebra/product.h"
#include "eval/eval.h"
#include "reader/parser.h"

using namespace factor;

namespace {

inline bool isBelow(const Node* x, const Node* y) { return numberCompare(x, y) & K_NEGATIVE; }
inline bool isEqual(const Node* x, const Node* y) { return numberCompare(x, y) & K_ZERO; }

// i^E (or (-i)^E for a whole E) for a plain number E: negative whole
// exponents flip the unit, other exponents outside 0 to 2 are reduced
// modulo 4 (a remainder from 2 up giving the factor -1). False for
// 0 <= E < 2.
bool imaginaryPower(Node** slot) {
    Node* w = *slot;
    Node* unit = leftOf(w);
    Node* exponent = rightOf(w);
    bool fraction = exponent->kind & K_FRACTION;
    if (!fraction && isBelow(exponent, constZero)) {
        Node* flipped = negateAtom(unit);
        Node* positive = negateAtom(exponent);
        readerState.templateArgs[2] = flipped;
        readerState.templateArgs[3] = positive;
        rebuildText(slot, "(\x02^\x03)");
        releaseTree(flipped);
        releaseTree(positive);
        return true;
    }
    if (!isBelow(exponent, constZero) && isBelow(exponent, constTwo)) return false;
    Node* m = numberModulo(exponent, constFour);
    if (isEqual(m, constZero)) {
        replaceByConstant(slot, constOne);
    } else if (isEqual(m, constTwo)) {
        replaceByConstant(slot, constMinusOne);
    } else if (isBelow(m, constTwo)) {
        readerState.templateArgs[2] = unit;
        readerState.templateArgs[6] = m;
        const char* fragments[] = {"(\x02^", "\x06", ")", nullptr};
        rebuild(slot, fragments);
    } else {
        // i^m = i^(m-2) * i^2
        Node* reduced = numberAdd(m, constMinusTwo);
        readerState.templateArgs[2] = unit;
        readerState.templateArgs[6] = reduced;
        const char* fragments[] = {"(\x02^", "\x06", "*-1)", nullptr};
        rebuild(slot, fragments);
        releaseTree(reduced);
    }
    releaseTree(m);
    return true;
}

// i^(n+r) (or (-i)^(n+r)) for a plain number n outside 0 to 2: n is
// reduced modulo 4 and a remainder from 2 up gives the factor -1 (i^2),
// so that i^(2+x) and -1*i^x have one form. False for 0 <= n < 2.
bool imaginaryPowerOfSum(Node** slot) {
    Node* w = *slot;
    Node* exponent = rightOf(w);
    Node* n = leftOf(exponent);
    if (!isPlainNumber(n) || (!isBelow(n, constZero) && isBelow(n, constTwo))) return false;
    Node* m = numberModulo(n, constFour);
    bool half = !isBelow(m, constTwo);
    if (half) {
        Node* reduced = numberAdd(m, constMinusTwo);
        releaseTree(m);
        m = reduced;
    }
    readerState.templateArgs[2] = leftOf(w);
    readerState.templateArgs[3] = rightOf(exponent);
    readerState.templateArgs[6] = m;
    const char* fragments[] = {half ? "(-1*\x02^(" : "(\x02^(", "\x06", "+\x03))", nullptr};
    rebuild(slot, fragments);
    releaseTree(m);
    return true;
}

// (-i)^E for an exponent that is not a whole number: written i^(-E), as
// (-i)^E = e^(-E*i*pi/2) is, so that each power of the unit has one form
// ((-i)^(1/2) and -1*i^(3/2) are the same value).
bool minusUnitToPower(Node** slot) {
    Node* exponent = rightOf(*slot);
    Node* i = newAtom("i", 1, F_TRUE | F_DONE, 0);
    readerState.templateArgs[2] = i;
    if (isPlainNumber(exponent)) {
        Node* negated = negateAtom(exponent);
        readerState.templateArgs[6] = negated;
        const char* fragments[] = {"(\x02^", "\x06", ")", nullptr};
        rebuild(slot, fragments);
        releaseTree(negated);
    } else {
        readerState.templateArgs[1] = exponent;
        rebuildText(slot, "(\x02^(1+-1*\x01+-1))");
    }
    releaseTree(i);
    return true;
}

// The opening of a squaring template: the exponent's bound prefix goes on
// the group so that the order of bounds is kept.
const char* squaringOpening(const Node* exponent) {
    switch (prefixRank(exponent)) {
    case -2: return "<(";
    case -1: return "~>(";
    case 1: return "~<(";
    case 2: return ">(";
    default: return "(";
    }
}

// B^E for an integer E other than 0 and 1: B^2 = B*B, B^E = (B^(E div 2))^2
// * B^(E mod 2), B^-n = (B^n)^-1.
void integerPower(Node** slot) {
    Node* w = *slot;
    Node* base = leftOf(w);
    Node* exponent = rightOf(w);
    readerState.templateArgs[1] = base;
    if (exponent->kind & K_NEGATIVE) {
        Node* positive = negateAtom(exponent);
        readerState.templateArgs[6] = positive;
        const char* fragments[] = {"(\x01^", "\x06", ")^-1", nullptr};
        rebuild(slot, fragments);
        releaseTree(positive);
        return;
    }
    if (isEqual(exponent, constTwo)) {
        const char* fragments[] = {squaringOpening(exponent), "\x01*\x01)", nullptr};
        rebuild(slot, fragments);
        return;
    }
    Node* half = numberIntegerDivide(exponent, constTwo);
    Node* odd = numberModulo(exponent, constTwo);
    readerState.templateArgs[5] = half;
    readerState.templateArgs[6] = odd;
    const char* fragments[] = {squaringOpening(exponent), "\x01^", "\x05", ")^2*\x01^", "\x06", nullptr};
    rebuild(slot, fragments);
    releaseTree(half);
    releaseTree(odd);
}

// A plain number without fraction, 0 included.
inline bool isWholeNumber(const Node* n) { return isPlainNumber(n) && !(n->kind & K_FRACTION); }

inline bool isPlainInteger(const Node* n) {
    return (n->kind & (K_OPERATOR | K_NUMBER | K_ZERO | K_FRACTION)) == K_NUMBER &&
           !(n->flags & F_NON_ORDER_PREFIXES);
}

// B^E for a plain number B and an integer E: a result whose text memory
// could never hold is refused before the squarings start, as they would
// run for hours towards it. The size is that of the atom's block (header
// and final NUL, rounded up as the heap is asked). True only in the fuzzing
// build, which abandons the computation instead of ending.
bool powerBeyondMemory(const Node* base, const Node* exponent) {
    double e = std::strtod(textOf(exponent), nullptr);  // digits only; infinite past a double's range
    double bytes = numberPowerTextLength(base, e) + 5;
    if (bytes < 9.0e15) bytes = double((uint64_t(bytes) + 7) & ~uint64_t(7));
    return refuseBeyondMemory(bytes);
}

// A term n*-i*pi or -i*pi (n a plain number): a multiple of i*pi whose sign
// the product has moved into the unit.
bool isMinusUnitTimesPi(Node* t) {
    if (!isOp(t, OpTimes)) return false;
    Node* r = rightOf(t);
    if (isPlainNumber(leftOf(t))) {
        if (!isOp(r, OpTimes)) return false;
        t = r;
    }
    Node* unit = leftOf(t);
    Node* pi = rightOf(t);
    return isImaginaryUnit(unit) && (unit->kind & K_NEGATIVE) && !(unit->flags & F_PREFIXES) &&
           hasText(pi, "pi") && !(pi->kind & K_NEGATIVE) && !(pi->flags & F_PREFIXES);
}

// The same term written as m*i*pi with m = -n (or -1): the shape the
// exponential rule reads a multiple of i*pi in. Marked evaluated, as the
// rule's argument is: the rule takes it as it stands. Owned.
Node* asMultipleOfIPi(Node* t) {
    bool coefficient = isPlainNumber(leftOf(t));
    Node* unitTimesPi = coefficient ? rightOf(t) : t;
    Node* m = coefficient ? negateAtom(leftOf(t)) : copyAtomPlain(constMinusOne);
    Node* i = negateAtom(leftOf(unitTimesPi));
    Node* iTimesPi = newOperator(OpTimes, F_TRUE | F_DONE, i, shareNode(rightOf(unitTimesPi)));
    return newOperator(OpTimes, F_TRUE | F_DONE, m, iTimesPi);
}

// The exponent (borrowed) with its term n*-i*pi rewritten by asMultipleOfIPi,
// the other terms and the sum nodes above shared or copied as they are;
// null when no term has that shape. Owned.
Node* exponentWithMultipleOfIPi(Node* exponent) {
    if (isMinusUnitTimesPi(exponent)) return asMultipleOfIPi(exponent);
    // The sum node whose left operand, or whose right operand at the end of
    // the chain, is the term.
    Node* at = exponent;
    for (;; at = rightOf(at)) {
        if (!isOp(at, OpPlus)) return nullptr;
        if (isMinusUnitTimesPi(leftOf(at))) break;
        if (!isOp(rightOf(at), OpPlus) && isMinusUnitTimesPi(rightOf(at))) break;
    }
    Node* head = nullptr;
    Node** link = &head;
    for (Node* n = exponent; n != at; n = rightOf(n)) {
        Node* copy = newOperator(OpPlus, n->flags, shareNode(leftOf(n)), nullptr);
        *link = copy;
        link = rightSlot(copy);
    }
    bool left = isMinusUnitTimesPi(leftOf(at));
    *link = newOperator(OpPlus, at->flags, left ? asMultipleOfIPi(leftOf(at)) : shareNode(leftOf(at)),
                        left ? shareNode(rightOf(at)) : asMultipleOfIPi(rightOf(at)));
    return head;
}

// e^E whose exponent holds a multiple of i*pi with a negative factor: the
// product writes -n*i*pi as n*-i*pi, which the exponential rule's pattern
// for multiples of i*pi does not read. The rule is applied here to the same
// power with that term written as -n*i*pi. Whatever it does to that power,
// it would not have done more to the original, so the step is taken (true)
// either way; the power stays as it was when the rule fails.
bool exponentialOfMinusUnit(Node** slot) {
    Node* w = *slot;
    Node* base = leftOf(w);
    if (!algebraState.exponentialFunction || !isOperator(rightOf(w)) || !hasText(base, "e") ||
        (base->kind & K_NEGATIVE) || (base->flags & F_PREFIXES))
        return false;
    Node* exponent = exponentWithMultipleOfIPi(rightOf(w));
    if (!exponent) return false;
    Node* trial = newOperator(OpPower, w->flags, shareNode(base), exponent);
    if (applyRule(&trial, algebraState.exponentialFunction)) {
        releaseTree(w);
        *slot = trial;
    } else {
        releaseTree(trial);
    }
    return true;
}

}  // namespace

bool powerOfPower(Node** slot) {
    bool any = false;
    for (;;) {
        Node* w = *slot;
        Node* base = leftOf(w);
        if (!isOp(base, OpPower) || !(base->flags & F_DONE)) return any;
        // (a^b)^c = a^(b*c) holds for a whole c, and otherwise only where
        // the principal value of a^b is kept: ((-3)^(4/3))^(3/4) is not -3.
        if (!isPlainInteger(rightOf(w)) && !exponentsMultiply(leftOf(base), rightOf(base))) return any;
        readerState.templateArgs[1] = leftOf(base);
        readerState.templateArgs[2] = rightOf(base);
        readerState.templateArgs[3] = rightOf(w);
        rebuildText(slot, "(\x01^(\x02*\x03))");
        any = true;
    }
}

bool powerSpecial(Node** slot) {
    Node* w = *slot;
    Node* base = leftOf(w);
    Node* exponent = rightOf(w);
    if (isBareZero(exponent)) {
        replaceByConstant(slot, constOne);
        return true;
    }
    if (isBareOne(exponent)) {
        dissolveAsResult(slot, false);
        return true;
    }
    if (isOperator(base)) return false;
    // 0 to a negative number is a division by zero: it has no value and
    // stays as written, as the logarithm of 0 does.
    if (isZeroToNegative(w)) return true;
    if (isBareZero(base) || isBareOne(base)) {
        // 0^x is 0 (0^0 was caught above), 1^x is 1.
        dissolveAsResult(slot, false);
        return true;
    }
    if (isImaginaryUnit(base) && (base->kind & K_NEGATIVE) && !(base->flags & F_PREFIXES) &&
        !isWholeNumber(exponent))
        return minusUnitToPower(slot);
    if (isImaginaryUnit(base) && isOp(exponent, OpPlus)) return imaginaryPowerOfSum(slot);
    if (isOperator(exponent) || !isPlainNumber(exponent)) return false;
    if (isPlainNumber(base)) {
        if ((exponent->kind & K_NEGATIVE) && hasText(exponent, "1")) {
            Node* inverse = numberDivide(constOne, base);
            readerState.templateArgs[6] = inverse;
            rebuildText(slot, "\x06");
            releaseTree(inverse);
            return true;
        }
        // A root of a negative number has no rational value: left as it is.
        if ((base->kind & K_NEGATIVE) && (exponent->kind & K_FRACTION)) return true;
        return false;
    }
    if (isImaginaryUnit(base)) return imaginaryPower(slot);
    return false;
}

bool powerOfProduct(Node** slot) {
    Node* w = *slot;
    Node* base = leftOf(w);
    if (!isOp(base, OpTimes)) return false;
    // (a*b)^c = a^c*b^c for a whole c, and otherwise only where the angles
    // of a and b add up to that of a*b: not for two negative factors.
    if (!isPlainInteger(rightOf(w)) && !anglesAdd(leftOf(base), rightOf(base))) return false;
    readerState.templateArgs[1] = leftOf(base);
    readerState.templateArgs[2] = rightOf(base);
    readerState.templateArgs[3] = rightOf(w);
    rebuildText(slot, "\x01^\x03*\x02^\x03");
    return true;
}

bool powerNumeric(Node** slot) {
    Node* w = *slot;
    Node* base = leftOf(w);
    Node* exponent = rightOf(w);
    if (!isPlainNumber(base)) return false;
    if (isPlainInteger(exponent) && !hasText(exponent, "1")) {
        if (powerBeyondMemory(base, exponent)) return false;
        integerPower(slot);
        return true;
    }
    if (isBareNumber(exponent) && (exponent->kind & K_FRACTION)) return rootPower(slot);
    return false;
}

bool normalisePower(Node** slot) {
    return powerOfPower(slot) || powerSpecial(slot) || powerOfProduct(slot) || powerNumeric(slot) ||
           exponentialOfMinusUnit(slot);
}
