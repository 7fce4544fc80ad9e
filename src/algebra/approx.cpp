// Approximate values of constant trees, in complex long double arithmetic with
// a running bound on the error. The bound is generous (several rounding
// errors per operation) so that a sign or an angle it lets through is sure.
#include "algebra/approx.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "algebra/sum.h"
#include "base/abandon.h"

namespace {

using Complex = std::complex<long double>;

// Relative error charged for an operation: each step adds |v| * ROUNDING for its own result v on
// top of the errors its operands bring.
constexpr long double ROUNDING = 8 * 1.0842021724855044340e-19L;
constexpr long double PI = 3.14159265358979323846264338327950288L;
constexpr long double E = 2.71828182845904523536028747135266250L;

// An imaginary (or real) part within the error of 0 is taken to be 0, and
// +0 at that, so that the principal logarithm of a negative number is on
// the upper side of the cut.
Complex settled(Complex v, long double error) {
    // The test is <=, so an exact -0 with error 0 becomes +0 as well. std::log gives (-1, -0) the
    // angle -pi, but (-1, +0) the angle pi.
    long double re = std::abs(v.real()) <= error ? 0.0L : v.real();
    long double im = std::abs(v.imag()) <= error ? 0.0L : v.imag();
    return {re, im};
}

// Overflow shows up as an infinity or a NaN, in the value or in its bound; either makes the result
// useless for comparisons.
bool finite(const Approximation& a) {
    return std::isfinite(a.value.real()) && std::isfinite(a.value.imag()) && std::isfinite(a.error);
}

bool approximateNumber(const Node* n, Approximation& out) {
    const char* text = textOf(n);
    char* end;
    // strtold stops at the '/' of a fraction, and the denominator is read from just after it:
    // "3/4" gives 3 and 4, hence 0.75. The sign is not taken from the text but from K_NEGATIVE
    // below.
    long double num = strtold(text, &end);
    long double den = *end == '/' ? strtold(end + 1, nullptr) : 1.0L;
    if (den == 0) return false;
    long double v = num / den;
    if (n->kind & K_NEGATIVE) v = -v;
    // The error is relative, so the number 0 gets error 0, which is what power() needs to
    // recognise an exact zero base.
    out = {{v, 0.0L}, std::abs(v) * ROUNDING};
    return std::isfinite(v);
}

bool approximateAtom(const Node* n, Approximation& out) {
    if (sums::isPlainNumber(n)) return approximateNumber(n, out);
    if (n->flags & F_PREFIXES) return false;
    long double sign = (n->kind & K_NEGATIVE) ? -1.0L : 1.0L;
    const char* t = textOf(n);
    if (strcmp(t, "i") == 0) {
        out = {{0.0L, sign}, 0.0L};
    } else if (strcmp(t, "pi") == 0) {
        out = {{sign * PI, 0.0L}, PI * ROUNDING};
    } else if (strcmp(t, "e") == 0) {
        out = {{sign * E, 0.0L}, E * ROUNDING};
    } else {
        return false;
    }
    return true;
}

Approximation add(const Approximation& a, const Approximation& b) {
    Complex v = a.value + b.value;
    return {v, a.error + b.error + std::abs(v) * ROUNDING};
}

Approximation multiply(const Approximation& a, const Approximation& b) {
    Complex v = a.value * b.value;
    // With a = 2 and b = 3, both within 0.1, this gives 0.2 + 0.3 + 0.01 = 0.51, exactly the
    // excess of 2.1 * 3.1 over 6.
    long double e = std::abs(a.value) * b.error + std::abs(b.value) * a.error + a.error * b.error;
    return {v, e + std::abs(v) * ROUNDING};
}

// The principal logarithm, or false when the value may be 0.
bool logarithm(const Approximation& a, Approximation& out) {
    long double m = std::abs(a.value);
    // The exact value may lie anywhere within a.error of a.value. Once that disc reaches 0 the
    // logarithm has no bound, and the division by m - a.error below would fail too.
    if (m <= a.error) return false;
    Complex v = std::log(settled(a.value, a.error));
    out = {v, a.error / (m - a.error) + std::abs(v) * ROUNDING};
    return true;
}

bool power(const Approximation& a, const Approximation& b, Approximation& out) {
    // Only an exact zero takes this branch. A base merely close to 0 goes on to logarithm(), which
    // refuses it.
    if (a.value == Complex(0.0L) && a.error == 0) {
        // 0^b is 0 for b with a positive real part, and has no value else.
        if (b.value.real() - b.error <= 0) return false;
        out = {{0.0L, 0.0L}, 0.0L};
        return true;
    }
    Approximation l;
    if (!logarithm(a, l)) return false;
    // a^b is computed as exp(b * log a), so it is the principal value, with the cut where
    // settled() puts it.
    Approximation w = multiply(b, l);
    Complex v = std::exp(w.value);
    // exp changes by a factor of at most e^error within the error of w.
    out = {v, std::abs(v) * std::expm1(w.error) + std::abs(v) * ROUNDING};
    return true;
}

bool divide(const Approximation& a, const Approximation& b, Approximation& out) {
    long double m = std::abs(b.value);
    if (m <= b.error) return false;
    Complex v = a.value / b.value;
    // The smallest possible |b| is m - b.error. For 6 within 0.1 over 3 within 0.5, v = 2 and the
    // bound is (0.1 + 2 * 0.5) / 2.5 = 0.44, which matches the worst case 6.1 / 2.5 = 2.44.
    out = {v, (a.error + std::abs(v) * b.error) / (m - b.error) + std::abs(v) * ROUNDING};
    return true;
}

bool approximateTree(const Node* t, Approximation& out);

// A chain of one operator along its right spine, combined with `step`.
template <typename Step>
bool approximateChain(const Node* t, unsigned code, Approximation& out, Step step) {
    bool first = true;
    // Looping along the right spine keeps long chains from using stack. For 1+(2+3) the passes
    // leave 1, 3 and 6 in `out`; the last one handles the operand that ends the chain. On failure
    // `out` may hold a partial result.
    for (;;) {
        bool spine = isOp(t, code);
        Approximation e;
        if (!approximateTree(spine ? leftOf(t) : t, e)) return false;
        out = first ? e : step(out, e);
        first = false;
        if (!spine) return finite(out);
        t = rightOf(t);
    }
}

bool approximateTree(const Node* t, Approximation& out) {
    if (isAtom(t)) return approximateAtom(t, out);
    // Giving up is harmless here: false means "not known", and the callers then decline to
    // conclude anything.
    if (stackExhausted() || abandoning() || (t->flags & F_PREFIXES)) return false;
    switch (codeOf(t)) {
    case OpPlus: return approximateChain(t, OpPlus, out, add);
    case OpTimes: return approximateChain(t, OpTimes, out, multiply);
    case OpPower: {
        Approximation a, b;
        return approximateTree(leftOf(t), a) && approximateTree(rightOf(t), b) && power(a, b, out) &&
               finite(out);
    }
    // The base is on the left: log(x) / log(b). A base of 1 has a logarithm within its error of 0,
    // so divide() refuses it.
    case OpLog: {
        Approximation b, x, lb, lx;
        return approximateTree(leftOf(t), b) && approximateTree(rightOf(t), x) && logarithm(b, lb) &&
               logarithm(x, lx) && divide(lx, lb, out) && finite(out);
    }
    default: return false;
    }
}

}  // namespace

bool approximate(const Node* tree, Approximation& out) {
    return isConstantTree(tree) && approximateTree(tree, out);
}

int realSign(const Node* tree) {
    Approximation a;
    if (!approximate(tree, a)) return 0;
    // A sign is reported only when the real part exceeds four times the error bound, and an
    // imaginary part beyond that margin means the value is not real.
    long double margin = 4 * a.error;
    if (std::abs(a.value.imag()) > margin || std::abs(a.value.real()) <= margin) return 0;
    return a.value.real() < 0 ? -1 : 1;
}

bool argumentOf(const Node* tree, long double& angle, long double& uncertainty) {
    Approximation a;
    if (!approximate(tree, a)) return false;
    long double m = std::abs(a.value);
    if (m <= 4 * a.error) return false;
    angle = std::arg(settled(a.value, a.error));
    // Since m > 4 * a.error, this stays below half a radian.
    uncertainty = 2 * a.error / m;
    return true;
}

bool positiveForSymbols(const Node* t) {
    if (isConstantTree(t)) return realSign(t) > 0;
    // A constant atom was settled above, so this one must be a word without minus mark or prefix.
    if (isAtom(t)) return !(t->kind & (K_NUMBER | K_NEGATIVE)) && !(t->flags & F_PREFIXES);
    if (stackExhausted() || abandoning() || (t->flags & F_PREFIXES)) return false;
    switch (codeOf(t)) {
    case OpPlus:
    case OpTimes: return positiveForSymbols(leftOf(t)) && positiveForSymbols(rightOf(t));
    case OpPower: return positiveForSymbols(leftOf(t)) && realForSymbols(rightOf(t));
    // Logarithms end here because they can be negative for positive symbols, as log(x) is for x
    // below 1 in base 2. False means only that positivity was not shown.
    default: return false;
    }
}

bool realForSymbols(const Node* t) {
    if (isConstantTree(t)) {
        Approximation a;
        return approximate(t, a) && std::abs(a.value.imag()) <= 4 * a.error;
    }
    // A minus mark does not matter here, unlike in positiveForSymbols: -x is still real.
    if (isAtom(t)) return !(t->flags & F_PREFIXES);
    if (stackExhausted() || abandoning() || (t->flags & F_PREFIXES)) return false;
    switch (codeOf(t)) {
    case OpPlus:
    case OpTimes: return realForSymbols(leftOf(t)) && realForSymbols(rightOf(t));
    case OpPower: {
        const Node* e = rightOf(t);
        // A whole exponent keeps a real base real whatever its sign, as in (x+-1*y)^2. Any other
        // real exponent needs a positive base, since (-1)^(1/2) is i.
        bool whole = isAtom(e) && sums::isPlainNumber(e) && !(e->kind & K_FRACTION);
        return (positiveForSymbols(leftOf(t)) && realForSymbols(e)) || (whole && realForSymbols(leftOf(t)));
    }
    case OpLog: return positiveForSymbols(leftOf(t)) && positiveForSymbols(rightOf(t));
    default: return false;
    }
}

bool chainArgument(const Node* chain, long double& angle, long double& uncertainty) {
    angle = 0;
    uncertainty = 0;
    for (;;) {
        // A product carrying a prefix is not opened; it counts as a single factor, which the tests
        // below then reject.
        bool spine = isOp(chain, OpTimes) && !(chain->flags & F_PREFIXES);
        const Node* f = spine ? leftOf(chain) : chain;
        if (isConstantTree(f)) {
            long double a, u;
            if (!argumentOf(f, a, u)) return false;
            // The sum may leave the principal range and is brought back after the loop: i*i*i adds
            // up to 3pi/2 and ends as -pi/2. An angle within its uncertainty of -pi is moved up to
            // pi, the end that belongs to the range.
            angle += a;
            uncertainty += u;
        } else if (!positiveForSymbols(f)) {
            return false;  // its angle depends on the values of the symbols
        }
        if (!spine) break;
        chain = rightOf(chain);
    }
    // The principal argument of the product.
    while (angle > PI + uncertainty) angle -= 2 * PI;
    while (angle <= -PI + uncertainty) angle += 2 * PI;
    return true;
}

bool anglesAdd(const Node* x, const Node* y) {
    long double ax, ux, ay, uy;
    bool knownX = chainArgument(x, ax, ux);
    bool knownY = chainArgument(y, ay, uy);
    // A positive side leaves the other's angle as it is.
    if ((knownX && std::abs(ax) <= ux) || (knownY && std::abs(ay) <= uy)) return true;
    // The comparison is strict, so a sum that could touch the cut is refused: -1 with -1 gives 2pi
    // and fails, i with -1*i gives 0 and passes.
    return knownX && knownY && std::abs(ax + ay) < PI - ux - uy;
}

bool exponentsMultiply(const Node* a, const Node* b) {
    // One side with symbols is enough to need this route; a constant on the other side is judged
    // by its approximation inside these calls.
    if (!isConstantTree(a) || !isConstantTree(b)) return positiveForSymbols(a) && realForSymbols(b);
    Approximation x, y, l;
    if (!approximate(a, x) || !approximate(b, y) || !logarithm(x, l)) return false;
    Approximation w = multiply(y, l);
    // The imaginary part of b * log(a) must stay inside the principal range. For a = -1, b = 2 it
    // is 2pi, and indeed ((-1)^2)^(1/2) is 1 while (-1)^1 is -1; b = 1/2 gives pi/2 and passes.
    return std::abs(w.value.imag()) + w.error < PI;
}

bool valuesDiffer(const Node* x, const Node* y) {
    Approximation a, b;
    if (!approximate(x, a) || !approximate(y, b)) return false;
    // Values too close to separate also give false, so false must not be read as equality.
    return std::abs(a.value - b.value) > 4 * (a.error + b.error);
}
