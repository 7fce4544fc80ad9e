// The true sign and modulus of a constant: a real constant's sign comes
// from its approximation, a complex one is read term by term as a number of
// quarter turns times a real magnitude, which gives its real and imaginary
// parts, the modulus (re^2+im^2)^(1/2) and the sign (re+i*im)/modulus.
#include "algebra/modulus.h"

#include "algebra/approx.h"
#include "algebra/normalise.h"
#include "algebra/number.h"
#include "algebra/product.h"
#include "reader/parser.h"

using namespace factor;

namespace {

Node* minusOne() { return copyAtomPlain(constMinusOne); }

// -1*t, consuming t.
Node* negated(Node* t) { return templateOperator(OpTimes, minusOne(), t); }

// The product of `factor` (consumed) and the chain so far (consumed, may
// be null).
Node* times(Node* factor, Node* chain) { return chain ? templateOperator(OpTimes, factor, chain) : factor; }
Node* plus(Node* term, Node* sum) { return sum ? templateOperator(OpPlus, term, sum) : term; }

Node* unit(bool negative) { return newAtom("i", 1, F_TRUE | F_DONE, negative ? K_NEGATIVE : 0); }

// A factor of a constant term: its sign (owned; a number, i, -i or a power
// of i), its magnitude (owned; null for 1) and, when its angle is a whole
// number of quarter turns, that number (0 to 3), else -1. False when the
// factor is not of a kind whose sign is known.
struct FactorParts {
    Node* sign;
    Node* magnitude;
    int quarters;
};

bool readFactor(Node* f, FactorParts& p) {
    p = {nullptr, nullptr, 0};
    if (isPlainNumber(f)) {
        bool negative = f->kind & K_NEGATIVE;
        p.sign = copyAtomPlain(negative ? constMinusOne : constOne);
        p.magnitude = negative ? negateAtom(f) : shareNode(f);
        p.quarters = negative ? 2 : 0;
        return true;
    }
    if (isImaginaryUnit(f) && !(f->flags & F_PREFIXES)) {
        bool negative = f->kind & K_NEGATIVE;
        p.sign = unit(negative);
        p.quarters = negative ? 3 : 1;
        return true;
    }
    if (isOp(f, OpPower) && isPlainNumber(rightOf(f)) && isImaginaryUnit(leftOf(f))) {
        // A power of i or -i (a fraction: whole powers do not stay) has
        // modulus 1.
        p.sign = shareNode(f);
        p.quarters = -1;
        return true;
    }
    if (isOp(f, OpPower) && isPlainNumber(leftOf(f)) && (leftOf(f)->kind & K_NEGATIVE) &&
        isPlainNumber(rightOf(f))) {
        // (-b)^q = b^q * i^(2q).
        Node* twice = numberAdd(rightOf(f), rightOf(f));
        p.quarters = (twice->kind & K_FRACTION) ? -1 : int(((atomToLong(twice) % 4) + 4) % 4);
        p.sign = templateOperator(OpPower, unit(false), twice);
        p.magnitude = templateOperator(OpPower, negateAtom(leftOf(f)), shareNode(rightOf(f)));
        return true;
    }
    int sign = realSign(f);
    if (!sign) return false;
    p.sign = copyAtomPlain(sign < 0 ? constMinusOne : constOne);
    p.quarters = sign < 0 ? 2 : 0;
    p.magnitude = sign < 0 ? negated(shareNode(f)) : shareNode(f);
    return true;
}

// A term read factor by factor: the product of the signs and of the
// magnitudes (owned, never null), and the quarter turns (-1 when some
// factor's angle is not a whole number of them).
bool readTerm(Node* t, Node*& sign, Node*& magnitude, int& quarters) {
    quarters = 0;
    sign = magnitude = nullptr;
    for (;;) {
        bool spine = isOp(t, OpTimes) && !(t->flags & F_PREFIXES);
        FactorParts p;
        if (!readFactor(spine ? leftOf(t) : t, p)) {
            if (sign) releaseTree(sign);
            if (magnitude) releaseTree(magnitude);
            return false;
        }
        quarters = quarters < 0 || p.quarters < 0 ? -1 : (quarters + p.quarters) % 4;
        sign = times(p.sign, sign);
        if (p.magnitude) magnitude = times(p.magnitude, magnitude);
        if (!spine) break;
        t = rightOf(t);
    }
    if (!magnitude) magnitude = copyAtomPlain(constOne);
    return true;
}

// The real and imaginary parts of a constant sum (owned; null for 0),
// when every term lies on an axis.
bool splitParts(Node* z, Node*& re, Node*& im) {
    re = im = nullptr;
    for (;;) {
        bool spine = isOp(z, OpPlus) && !(z->flags & F_PREFIXES);
        Node* sign;
        Node* m;
        int q;
        bool read = readTerm(spine ? leftOf(z) : z, sign, m, q);
        if (read) releaseTree(sign);
        if (!read || q < 0) {
            if (read) releaseTree(m);
            if (re) releaseTree(re);
            if (im) releaseTree(im);
            return false;
        }
        if (q >= 2) m = negated(m);
        if (q % 2)
            im = plus(m, im);
        else
            re = plus(m, re);
        if (!spine) return true;
        z = rightOf(z);
    }
}

// |t| for a real part t (consumed) of known sign, expanded as a sum is:
// 1+t+-1 or 1+-1*t+-1.
Node* magnitudeOfReal(Node* t, int sign) {
    readerState.templateArgs[1] = t;
    Node* m = parseTemplateText(nullptr, sign > 0 ? "(1+\x01+-1)" : "(1+-1*\x01+-1)");
    releaseTree(t);
    return m;
}

}  // namespace

bool signAndModulus(Node* z, Node** sign, Node** modulus) {
    if (!isConstantTree(z)) return false;
    if (isPlainNumber(z)) {
        // Exactly, at any size; 0 has the sign 1, as the library gives it.
        bool negative = z->kind & K_NEGATIVE;
        *sign = copyAtomPlain(negative ? constMinusOne : constOne);
        *modulus = negative ? negateAtom(z) : shareNode(z);
        return true;
    }
    if (int s = realSign(z)) {
        *sign = copyAtomPlain(s < 0 ? constMinusOne : constOne);
        *modulus = magnitudeOfReal(shareNode(z), s);
        return true;
    }
    if (!isOp(z, OpPlus)) {
        // One term: the signs and the magnitudes of its factors multiply.
        int q;
        return readTerm(z, *sign, *modulus, q);
    }
    Node* re;
    Node* im;
    if (!splitParts(z, re, im)) return false;
    int imSign = im ? realSign(im) : 0;
    int reSign = re ? realSign(re) : 0;
    if (!imSign || (re && !reSign)) {
        // Not a complex number away from the axes' doubt (or in fact real).
        if (re) releaseTree(re);
        if (im) releaseTree(im);
        return false;
    }
    if (!re) {
        // A multiple of i: the sign is i or -i.
        *sign = unit(imSign < 0);
        *modulus = magnitudeOfReal(im, imSign);
        return true;
    }
    readerState.templateArgs[1] = re;
    readerState.templateArgs[2] = im;
    *modulus = parseTemplateText(nullptr, "((1+\x01^2+\x02^2+-1)^(1/2))");
    readerState.templateArgs[3] = *modulus;
    *sign = parseTemplateText(nullptr, "(1+(\x01+i*\x02)*\x03^-1+-1)");
    releaseTree(re);
    releaseTree(im);
    return true;
}
