// Polynomials modulo a prime: products, remainders, greatest common
// divisors, and the distinct-degree factorisation of a squarefree
// polynomial through the matrix of the Frobenius map x -> x^p.
#include "algebra/modular_poly.h"

#include <cstddef>
#include <utility>

namespace modp {

namespace {

// Degree is read off the vector's size, so a zero left at the top would give a wrong degree and
// make inverseMod run on 0.
void trim(Poly& f) {
    while (!f.empty() && f.back() == 0) f.pop_back();
}

uint32_t subMod(uint32_t a, uint32_t b, uint32_t p) { return a >= b ? a - b : a + p - b; }

// f modulo m (m not zero), in place.
void reduce(Poly& f, const Poly& m, uint32_t p) {
    int dm = degree(m);
    uint32_t lead = inverseMod(m.back(), p);
    // Each pass cancels the coefficient of x^i by subtracting a multiple of m shifted up by i -
    // dm, so the order must run from the top down.
    for (int i = degree(f); i >= dm; --i) {
        uint32_t c = mulMod(f[i], lead, p);
        if (c == 0) continue;
        for (int j = 0; j <= dm; ++j) f[i - dm + j] = subMod(f[i - dm + j], mulMod(c, m[j], p), p);
    }
    if (int(f.size()) > dm) f.resize(dm);
    trim(f);
}

// The quotient of f by m when m divides f.
Poly quotient(Poly f, const Poly& m, uint32_t p) {
    int dm = degree(m);
    if (degree(f) < dm) return {};
    Poly q(degree(f) - dm + 1, 0);
    uint32_t lead = inverseMod(m.back(), p);
    for (int i = degree(f); i >= dm; --i) {
        uint32_t c = mulMod(f[i], lead, p);
        q[i - dm] = c;
        if (c == 0) continue;
        for (int j = 0; j <= dm; ++j) f[i - dm + j] = subMod(f[i - dm + j], mulMod(c, m[j], p), p);
    }
    trim(q);
    return q;
}

void makeMonic(Poly& f, uint32_t p) {
    if (f.empty()) return;
    uint32_t lead = inverseMod(f.back(), p);
    for (uint32_t& c : f) c = mulMod(c, lead, p);
}

// Euclid's algorithm: a remainder has a lower degree than its divisor, so b reaches the empty
// polynomial. The monic result does not depend on the order of the operands.
Poly gcd(Poly a, Poly b, uint32_t p) {
    while (!b.empty()) {
        reduce(a, b, p);
        std::swap(a, b);
    }
    makeMonic(a, p);
    return a;
}

Poly derivative(const Poly& f, uint32_t p) {
    Poly d;
    // Exponents divisible by p contribute 0, so x^p has the derivative 0.
    for (size_t i = 1; i < f.size(); ++i) d.push_back(mulMod(f[i], uint32_t(i % p), p));
    trim(d);
    return d;
}

// base^e modulo m.
Poly powerMod(Poly base, uint64_t e, const Poly& m, uint32_t p) {
    Poly result{1};
    reduce(base, m, p);
    for (; e; e >>= 1) {
        if (e & 1) {
            result = multiply(result, base, p);
            reduce(result, m, p);
        }
        base = multiply(base, base, p);
        reduce(base, m, p);
    }
    return result;
}

// h^p modulo f, h of degree below f's, given the rows x^(p*i) mod f.
Poly frobenius(const Poly& h, const std::vector<Poly>& rows, uint32_t p) {
    // Modulo p, h(x)^p equals h(x^p) and each coefficient is its own p-th power, so a weighted sum
    // of rows replaces a full exponentiation.
    Poly r;
    for (size_t i = 0; i < h.size(); ++i)
        if (h[i]) addScaled(r, rows[i], h[i], p);
    trim(r);
    return r;
}

}  // namespace

uint32_t inverseMod(uint32_t a, uint32_t p) {
    // Extended Euclid, keeping r = t*a modulo p. For a = 3, p = 7, t ends at -2 and 5 is returned;
    // 3*5 = 15 = 1.
    int64_t t = 0, newT = 1, r = p, newR = a % p;
    while (newR) {
        int64_t q = r / newR;
        t -= q * newT;
        std::swap(t, newT);
        r -= q * newR;
        std::swap(r, newR);
    }
    return uint32_t(t < 0 ? t + p : t);
}

Poly multiply(const Poly& a, const Poly& b, uint32_t p) {
    if (a.empty() || b.empty()) return {};
    Poly c(a.size() + b.size() - 1, 0);
    for (size_t i = 0; i < a.size(); ++i) {
        if (!a[i]) continue;
        for (size_t j = 0; j < b.size(); ++j) c[i + j] = addMod(c[i + j], mulMod(a[i], b[j], p), p);
    }
    trim(c);
    return c;
}

void addScaled(Poly& sum, const Poly& f, uint32_t c, uint32_t p) {
    if (sum.size() < f.size()) sum.resize(f.size(), 0);
    for (size_t i = 0; i < f.size(); ++i) sum[i] = addMod(sum[i], mulMod(f[i], c, p), p);
    trim(sum);
}

std::vector<int> factorDegrees(Poly f, uint32_t p) {
    std::vector<int> degrees;
    trim(f);
    if (degree(f) < 1) return degrees;
    makeMonic(f, p);
    // A repeated factor also divides the derivative. The counting below relies on distinct
    // factors, so such an f gives the empty list.
    if (degree(gcd(f, derivative(f, p), p)) > 0) return degrees;
    int n = degree(f);
    // rows[i] = x^(p*i) mod f, for i below n.
    std::vector<Poly> rows(n);
    rows[0] = Poly{1};
    Poly xp = powerMod(Poly{0, 1}, p, f, p);
    for (int i = 1; i < n; ++i) {
        rows[i] = multiply(rows[i - 1], xp, p);
        reduce(rows[i], f, p);
    }
    Poly h = xp;  // x^(p^d) mod the original f
    Poly rest = f;
    // Factors of degree below d are already divided out, so once 2*d exceeds the degree of rest,
    // at most one factor is left.
    for (int d = 1; 2 * d <= degree(rest); ++d) {
        if (d > 1) h = frobenius(h, rows, p);
        Poly hx = h;
        if (hx.size() < 2) hx.resize(2, 0);
        hx[1] = subMod(hx[1], 1, p);
        trim(hx);
        // x^(p^d) - x is the product of the monic irreducibles whose degree divides d, so g
        // collects the factors of degree exactly d, and degree(g) / d counts them. Using h modulo
        // the original f is fine because rest divides f.
        Poly g = gcd(rest, hx, p);
        if (degree(g) > 0) {
            for (int k = 0; k < degree(g) / d; ++k) degrees.push_back(d);
            rest = quotient(rest, g, p);
        }
    }
    // What remains is a single irreducible factor, or the constant 1, which adds nothing.
    if (degree(rest) > 0) degrees.push_back(degree(rest));
    return degrees;
}

}  // namespace modp
