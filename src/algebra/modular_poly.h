// Polynomials in one variable over the integers modulo a prime below 2^31,
// and the degrees of their irreducible factors (distinct-degree
// factorisation). The factor search uses them to show a polynomial with
// rational coefficients irreducible.
#pragma once

#include <cstdint>
#include <vector>

namespace modp {

// Coefficients from the constant term up; no zero leading coefficient, so
// the zero polynomial is empty.
using Poly = std::vector<uint32_t>;

inline uint32_t mulMod(uint32_t a, uint32_t b, uint32_t p) { return uint32_t(uint64_t(a) * b % p); }
inline uint32_t addMod(uint32_t a, uint32_t b, uint32_t p) {
    uint32_t s = a + b;
    return s >= p ? s - p : s;
}
uint32_t inverseMod(uint32_t a, uint32_t p);

inline int degree(const Poly& f) { return int(f.size()) - 1; }
Poly multiply(const Poly& a, const Poly& b, uint32_t p);
// The terms of f times c, added into sum (sum grows as needed).
void addScaled(Poly& sum, const Poly& f, uint32_t c, uint32_t p);

// The degrees of the irreducible factors of f (degree at least 1), one entry
// per factor; empty when f is not squarefree modulo p.
std::vector<int> factorDegrees(Poly f, uint32_t p);

}  // namespace modp
