// Greatest common divisors: binary gcd on machine words, and Lehmer's
// algorithm on limb strings. Lehmer runs Euclid on the leading 62 bits of
// both numbers for as long as the quotients are certain, collecting the
// steps in a 2x2 matrix, and then applies the matrix to the full numbers in
// one linear pass: about thirty bits of progress per pass instead of one
// long division per Euclid step.
#include <algorithm>
#include <utility>

#include "algebra/bignum.h"
#include "base/abandon.h"

uint64_t wordGcd(uint64_t a, uint64_t b) {
    if (a == 0) return b;
    if (b == 0) return a;
    int shift = __builtin_ctzll(a | b);
    a >>= __builtin_ctzll(a);
    do {
        b >>= __builtin_ctzll(b);
        if (a > b) std::swap(a, b);
        b -= a;
    } while (b);
    return a << shift;
}

namespace {
using Wide = unsigned __int128;
inline int wideTrailingZeros(unsigned __int128 v) {
    uint64_t low = uint64_t(v);
    return low ? __builtin_ctzll(low) : 64 + __builtin_ctzll(uint64_t(v >> 64));
}
inline bool fitsWord(unsigned __int128 v) { return uint64_t(v >> 64) == 0; }
}  // namespace

unsigned __int128 wideGcd(unsigned __int128 a, unsigned __int128 b) {
    if (a == 0) return b;
    if (b == 0) return a;
    int shift = std::min(wideTrailingZeros(a), wideTrailingZeros(b));
    a >>= wideTrailingZeros(a);
    do {
        if (fitsWord(a) && fitsWord(b)) return Wide(wordGcd(uint64_t(a), uint64_t(b))) << shift;
        b >>= wideTrailingZeros(b);
        if (a > b) std::swap(a, b);
        b -= a;
    } while (b);
    return a << shift;
}

namespace {

// The cofactor bound keeps every product of a cofactor and a limb, and
// the sum of two of them, inside a signed 64-bit word.
constexpr int64_t COFACTOR_LIMIT = int64_t(1) << 32;

struct LehmerMatrix {
    int64_t a = 1, b = 0, c = 0, d = 1;
};

// The leading 62 bits of x and y, both cut at the same position, where x is
// the larger and has at least three limbs.
void leadingBits(const Nat& x, const Nat& y, uint64_t* xTop, uint64_t* yTop) {
    size_t k = x.size() - 3;
    auto top = [k](const Nat& v) {
        unsigned __int128 t = 0;
        for (size_t i = k + 3; i-- > k;) t = t * LIMB_BASE + (i < v.size() ? v[i] : 0);
        return t;
    };
    unsigned __int128 tx = top(x), ty = top(y);
    int bits = 128 - (uint64_t(tx >> 64) ? __builtin_clzll(uint64_t(tx >> 64)) : 64 + __builtin_clzll(uint64_t(tx)));
    int shift = bits > 62 ? bits - 62 : 0;
    *xTop = uint64_t(tx >> shift);
    *yTop = uint64_t(ty >> shift);
}

// Euclid on the leading bits while the quotient is the same for both ends of
// the interval the true values lie in (Knuth's condition).
LehmerMatrix lehmerSteps(uint64_t xTop, uint64_t yTop) {
    LehmerMatrix m;
    int64_t x = int64_t(xTop), y = int64_t(yTop);
    for (;;) {
        if (y + m.c <= 0 || y + m.d <= 0) break;
        int64_t q = (x + m.a) / (y + m.c);
        if (q != (x + m.b) / (y + m.d)) break;
        int64_t c = m.a - q * m.c, d = m.b - q * m.d;
        if (c >= COFACTOR_LIMIT || -c >= COFACTOR_LIMIT || d >= COFACTOR_LIMIT || -d >= COFACTOR_LIMIT) break;
        m.a = m.c;
        m.b = m.d;
        m.c = c;
        m.d = d;
        int64_t t = x - q * y;
        x = y;
        y = t;
    }
    return m;
}

// r = p*x + q*y, known to be non-negative.
Nat combine(int64_t p, const Nat& x, int64_t q, const Nat& y) {
    size_t n = std::max(x.size(), y.size());
    Nat r(n + 1);
    int64_t carry = 0;
    for (size_t i = 0; i < n; ++i) {
        int64_t t = carry;
        if (i < x.size()) t += p * int64_t(x[i]);
        if (i < y.size()) t += q * int64_t(y[i]);
        carry = t / int64_t(LIMB_BASE);
        t -= carry * int64_t(LIMB_BASE);
        if (t < 0) {
            t += LIMB_BASE;
            --carry;
        }
        r[i] = Limb(t);
    }
    r[n] = Limb(carry);
    natTrim(r);
    return r;
}

}  // namespace

Nat natGcd(const Nat& a0, const Nat& b0) {
#ifdef QUORVEL_FUZZ
    if (fuzzRefusesWork(double(a0.size()) * double(b0.size()))) return Nat(1, 1);
#endif
    Nat a = a0, b = b0;
    if (natCompare(a, b) < 0) std::swap(a, b);
    while (!b.empty()) {
        // Each round is a pass over the limbs; an abandoned computation
        // throws the result away, and one is as good as any.
        if (abandonRequested()) return Nat(1, 1);
        uint64_t aw, bw;
        if (natToWord(b, &bw)) {
            uint64_t rest = natToWord(a, &aw) ? aw % bw : natModuloWord(a, bw);
            return natFromWord(wordGcd(bw, rest));
        }
        // Here a >= b > 2^64, so a has at least three limbs.
        uint64_t xTop, yTop;
        leadingBits(a, b, &xTop, &yTop);
        LehmerMatrix m = lehmerSteps(xTop, yTop);
        if (m.b == 0) {
            Nat r;
            natDivide(a, b, nullptr, &r);
            a = std::move(b);
            b = std::move(r);
            continue;
        }
        Nat x = combine(m.a, a, m.b, b);
        Nat y = combine(m.c, a, m.d, b);
        a = std::move(x);
        b = std::move(y);
        if (natCompare(a, b) < 0) std::swap(a, b);
    }
    return a;
}
