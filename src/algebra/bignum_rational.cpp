// Signed rationals over limb strings, always returned in lowest terms.
// When both operands are known to be in lowest terms, sums and products
// reduce with gcds of the (usually much smaller) denominators and
// numerators instead of one gcd of the full result; otherwise the full
// result is reduced.
#include <utility>

#include "algebra/bignum.h"

namespace {

Nat one() { return Nat(1, 1); }

// The sum of two signed magnitudes; *negative receives the sign.
Nat signedAdd(const Nat& a, bool aNegative, const Nat& b, bool bNegative, bool* negative) {
    if (aNegative == bNegative) {
        *negative = aNegative;
        return natAdd(a, b);
    }
    int c = natCompare(a, b);
    *negative = c < 0 ? bNegative : aNegative;
    Nat r = c < 0 ? natSubtract(b, a) : natSubtract(a, b);
    if (r.empty()) *negative = false;
    return r;
}

Rational makeReduced(Nat num, Nat den, bool negative) {
    Rational r;
    r.negative = negative && !num.empty();
    r.num = std::move(num);
    r.den = r.num.empty() ? one() : std::move(den);
    r.reduced = true;
    return r;
}

}  // namespace

void rationalReduce(Rational& x) {
    if (x.num.empty()) {
        x.den = one();
        x.negative = false;
    } else if (!natIsOne(x.den)) {
        Nat g = natGcd(x.num, x.den);
        if (!natIsOne(g)) {
            x.num = natDivideExact(x.num, g);
            x.den = natDivideExact(x.den, g);
        }
    }
    x.reduced = true;
}

// With x = a/b and y = c/d in lowest terms and g = gcd(b, d):
// x + y = t / (b/g * d) with t = a*(d/g) + c*(b/g), and only gcd(t, g) can
// still divide out.
Rational rationalAdd(const Rational& x, const Rational& y) {
    bool negative;
    if (isInteger(x) && isInteger(y)) {
        Nat sum = signedAdd(x.num, x.negative, y.num, y.negative, &negative);
        return makeReduced(std::move(sum), one(), negative);
    }
    if (!x.reduced || !y.reduced) {
        Rational r;
        r.num = signedAdd(natMultiply(x.num, y.den), x.negative, natMultiply(y.num, x.den), y.negative,
                          &r.negative);
        r.den = natMultiply(x.den, y.den);
        rationalReduce(r);
        return r;
    }
    Nat g = natGcd(x.den, y.den);
    if (natIsOne(g)) {
        Nat t = signedAdd(natMultiply(x.num, y.den), x.negative, natMultiply(y.num, x.den), y.negative,
                          &negative);
        return makeReduced(std::move(t), natMultiply(x.den, y.den), negative);
    }
    Nat xCofactor = natDivideExact(x.den, g), yCofactor = natDivideExact(y.den, g);
    Nat t = signedAdd(natMultiply(x.num, yCofactor), x.negative, natMultiply(y.num, xCofactor), y.negative,
                      &negative);
    if (t.empty()) return makeReduced(Nat(), one(), false);
    Nat h = natGcd(t, g);
    if (natIsOne(h)) return makeReduced(std::move(t), natMultiply(xCofactor, y.den), negative);
    return makeReduced(natDivideExact(t, h), natMultiply(xCofactor, natDivideExact(y.den, h)), negative);
}

// With x = a/b and y = c/d in lowest terms: x*y = (a/g1 * c/g2) / (b/g2 *
// d/g1) with g1 = gcd(a, d) and g2 = gcd(c, b), already in lowest terms.
Rational rationalMultiply(const Rational& x, const Rational& y) {
    bool negative = x.negative != y.negative;
    if (x.num.empty() || y.num.empty()) return makeReduced(Nat(), one(), false);
    if (isInteger(x) && isInteger(y)) return makeReduced(natMultiply(x.num, y.num), one(), negative);
    if (!x.reduced || !y.reduced) {
        Rational r;
        r.num = natMultiply(x.num, y.num);
        r.den = natMultiply(x.den, y.den);
        r.negative = negative;
        rationalReduce(r);
        return r;
    }
    Nat g1 = natIsOne(y.den) ? one() : natGcd(x.num, y.den);
    Nat g2 = natIsOne(x.den) ? one() : natGcd(y.num, x.den);
    Nat num = natMultiply(natDivideExact(x.num, g1), natDivideExact(y.num, g2));
    Nat den = natMultiply(natDivideExact(x.den, g2), natDivideExact(y.den, g1));
    return makeReduced(std::move(num), std::move(den), negative);
}

Rational rationalDivide(const Rational& x, const Rational& y) {
    Rational reciprocal;
    reciprocal.num = y.den;
    reciprocal.den = y.num;
    reciprocal.negative = y.negative;
    reciprocal.reduced = y.reduced;
    return rationalMultiply(x, reciprocal);
}
