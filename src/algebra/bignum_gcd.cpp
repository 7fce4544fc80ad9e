// Greatest common divisors: binary gcd on machine words, and Lehmer's
// algorithm on limb strings. Lehmer runs Euclid on the leading 62 bits of
// both numbers for as long as the quotients are certain, collecting the
// steps in a 2x2 matrix, and then applies the matrix to the full numbers in
// one linear pass: about thirty bits of progress per pass instead of one
// long division per Euclid step.
#include <algorithm>
#include <utility>

#include "algebra/bignum.h"
#include "eval/abandon.h"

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

// (x, y) = (m.a*x + m.b*y, m.c*x + m.d*y) in one pass, in place, where both
// results are known to be non-negative and x is the longer. Limb i of each
// result needs only limb i of x and y and the carries, so each is written
// over the limb it was made from. A bias of BIAS_LIMBS limbs keeps the sums
// non-negative, so that the carries come from unsigned divisions by the base.
void combineInPlace(Nat& x, Nat& y, const LehmerMatrix& m) {
    constexpr uint64_t BIAS_LIMBS = uint64_t(1) << 35;  // B * 2^35 < 2^62, above any |sum| < 2^61
    constexpr uint64_t BIAS = BIAS_LIMBS * LIMB_BASE;
    size_t n = x.size();
    y.resize(n, 0);
    int64_t carryX = 0, carryY = 0;
    Limb* xs = x.data();
    Limb* ys = y.data();
    for (size_t i = 0; i < n; ++i) {
        int64_t u = int64_t(xs[i]), v = int64_t(ys[i]);
        uint64_t sx = uint64_t(carryX + m.a * u + m.b * v) + BIAS;
        uint64_t sy = uint64_t(carryY + m.c * u + m.d * v) + BIAS;
        uint64_t qx = sx / LIMB_BASE, qy = sy / LIMB_BASE;
        xs[i] = Limb(sx - qx * LIMB_BASE);
        ys[i] = Limb(sy - qy * LIMB_BASE);
        carryX = int64_t(qx) - int64_t(BIAS_LIMBS);
        carryY = int64_t(qy) - int64_t(BIAS_LIMBS);
    }
    // Both results are remainders of Euclid's sequence, below the old x:
    // nothing is left to carry, but a carry is kept rather than lost.
    if (carryX > 0) x.push_back(Limb(carryX));
    if (carryY > 0) y.push_back(Limb(carryY));
    natTrim(x);
    natTrim(y);
}

}  // namespace

Nat natGcd(const Nat& a0, const Nat& b0) {
#ifdef QUORVEL_FUZZ
    if (fuzzRefusesWork(double(a0.size()) * double(b0.size()))) return Nat(1, 1);
#endif
    // One operand of a word (the denominators of a running sum of terms
    // 1/k): one remainder pass over the other, which is not copied.
    uint64_t w;
    const Nat* other = natToWord(b0, &w) ? &a0 : natToWord(a0, &w) ? &b0 : nullptr;
    if (other) {
        if (w == 0) return *other;
        uint64_t v;
        uint64_t rest = natToWord(*other, &v) ? v % w : natModuloWord(*other, w);
        return natFromWord(wordGcd(w, rest));
    }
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
        combineInPlace(a, b, m);
        if (natCompare(a, b) < 0) std::swap(a, b);
    }
    return a;
}
