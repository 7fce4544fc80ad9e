// Multiplication of long limb strings by number-theoretic transforms. The
// limbs of both operands are convolved modulo three primes below 2^30 of
// the form c*2^k + 1, each convolution being a forward transform of both
// operands, a pointwise product and an inverse transform; the three
// residues of every column are combined by the Chinese remainder theorem
// into the exact column sum (below 2^71, well under the product of the
// primes, about 2^86), and the columns are carried into base-10^8 limbs.
//
// Residues are multiplied in Montgomery form with R = 2^32. The forward
// transform takes natural order to bit-reversed order and the inverse one
// takes it back, so no permutation pass is needed.
#include <algorithm>

#include "algebra/bignum.h"

namespace {

struct Prime {
    uint32_t p;
    uint32_t generator;  // of the multiplicative group
    int maxLog;          // 2^maxLog divides p - 1
};

constexpr Prime PRIMES[3] = {{998244353, 3, 23}, {167772161, 3, 25}, {469762049, 3, 26}};
constexpr int MAX_LOG = 23;  // the smallest maxLog: the longest transform is 2^23 columns

uint32_t powerMod(uint64_t base, uint64_t exponent, uint32_t p) {
    uint64_t r = 1;
    base %= p;
    while (exponent) {
        if (exponent & 1) r = r * base % p;
        base = base * base % p;
        exponent >>= 1;
    }
    return uint32_t(r);
}

// Arithmetic modulo p < 2^30 on residues in [0, p).
struct Montgomery {
    uint32_t p;
    uint32_t negInverse;  // -p^-1 mod 2^32
    uint32_t r2;          // 2^64 mod p

    explicit Montgomery(uint32_t prime) : p(prime) {
        uint32_t inverse = prime;  // Newton's iteration doubles the correct low bits
        for (int i = 0; i < 4; ++i) inverse *= 2 - prime * inverse;
        negInverse = uint32_t(0) - inverse;
        r2 = uint32_t(((unsigned __int128)1 << 64) % prime);
    }
    // x * 2^-32 mod p for x < p * 2^32.
    inline uint32_t reduce(uint64_t x) const {
        uint32_t m = uint32_t(x) * negInverse;
        uint32_t t = uint32_t((x + uint64_t(m) * p) >> 32);
        return t >= p ? t - p : t;
    }
    inline uint32_t multiply(uint32_t a, uint32_t b) const { return reduce(uint64_t(a) * b); }
    inline uint32_t toForm(uint32_t a) const { return multiply(a, r2); }
    inline uint32_t add(uint32_t a, uint32_t b) const {
        uint32_t s = a + b;
        return s >= p ? s - p : s;
    }
    inline uint32_t subtract(uint32_t a, uint32_t b) const { return a >= b ? a - b : a + p - b; }
};

// roots[h + j] = w^j (in Montgomery form) for every power of two h < n,
// j < h, w a primitive 2h-th root of unity, or its inverse when `inverse`.
void makeRoots(const Prime& prime, const Montgomery& m, size_t n, bool inverse, Limb* roots) {
    for (size_t h = 1; h < n; h *= 2) {
        uint32_t w = powerMod(prime.generator, (prime.p - 1) / (2 * h), prime.p);
        if (inverse) w = powerMod(w, prime.p - 2, prime.p);
        uint32_t wForm = m.toForm(w);
        uint32_t x = m.toForm(1);
        for (size_t j = 0; j < h; ++j) {
            roots[h + j] = x;
            x = m.multiply(x, wForm);
        }
    }
}

// Decimation in frequency: natural order in, bit-reversed order out.
void forwardTransform(Limb* a, size_t n, const Limb* roots, const Montgomery& m) {
    for (size_t h = n / 2; h >= 1; h /= 2) {
        const Limb* w = roots + h;
        for (size_t start = 0; start < n; start += 2 * h) {
            Limb* x = a + start;
            Limb* y = x + h;
            for (size_t j = 0; j < h; ++j) {
                uint32_t u = x[j], v = y[j];
                x[j] = m.add(u, v);
                y[j] = m.multiply(m.subtract(u, v), w[j]);
            }
        }
    }
}

// Decimation in time with the inverse roots: bit-reversed order in, natural
// order out, n times the inverse transform.
void inverseTransform(Limb* a, size_t n, const Limb* roots, const Montgomery& m) {
    for (size_t h = 1; h < n; h *= 2) {
        const Limb* w = roots + h;
        for (size_t start = 0; start < n; start += 2 * h) {
            Limb* x = a + start;
            Limb* y = x + h;
            for (size_t j = 0; j < h; ++j) {
                uint32_t u = x[j], v = m.multiply(y[j], w[j]);
                x[j] = m.add(u, v);
                y[j] = m.subtract(u, v);
            }
        }
    }
}

// out[0..n) = the cyclic convolution of a and b modulo prime, where a and b
// are limbs (all below every prime) padded with zeros to n. `work` has room
// for n limbs.
void convolve(const Prime& prime, const Limb* a, size_t na, const Limb* b, size_t nb, size_t n, Limb* out,
              Limb* work, Limb* roots) {
    Montgomery m(prime.p);
    bool square = a == b && na == nb;
    std::copy(a, a + na, out);
    std::fill(out + na, out + n, 0);
    makeRoots(prime, m, n, false, roots);
    forwardTransform(out, n, roots, m);
    if (square) {
        for (size_t i = 0; i < n; ++i) out[i] = m.multiply(out[i], out[i]);
    } else {
        std::copy(b, b + nb, work);
        std::fill(work + nb, work + n, 0);
        forwardTransform(work, n, roots, m);
        for (size_t i = 0; i < n; ++i) out[i] = m.multiply(out[i], work[i]);
    }
    makeRoots(prime, m, n, true, roots);
    inverseTransform(out, n, roots, m);
    // The pointwise products carry a factor 2^-32 and the inverse transform
    // a factor n: one Montgomery product by 2^64 / n removes both.
    uint32_t scale = m.multiply(m.r2, m.toForm(powerMod(n, prime.p - 2, prime.p)));
    for (size_t i = 0; i < n; ++i) out[i] = m.multiply(out[i], scale);
}

// Column sums from their residues, carried into limbs r[0..length).
void combineColumns(const Limb* c0, const Limb* c1, const Limb* c2, Limb* r, size_t length) {
    constexpr uint64_t P0 = PRIMES[0].p, P1 = PRIMES[1].p, P2 = PRIMES[2].p;
    const uint64_t inverse01 = powerMod(P0, P1 - 2, uint32_t(P1));                   // P0^-1 mod P1
    const uint64_t inverse012 = powerMod(P0 * P1 % P2, P2 - 2, uint32_t(P2));        // (P0 P1)^-1 mod P2
    const uint64_t p01 = P0 * P1;
    unsigned __int128 carry = 0;
    for (size_t k = 0; k < length; ++k) {
        // x01 = the sum mod P0*P1, then the digit in P0*P1 from the third residue.
        uint64_t t1 = (uint64_t(c1[k]) + P1 - c0[k] % P1) % P1 * inverse01 % P1;
        uint64_t x01 = c0[k] + P0 * t1;
        uint64_t t2 = (uint64_t(c2[k]) + P2 - x01 % P2) % P2 * inverse012 % P2;
        unsigned __int128 v = carry + x01 + (unsigned __int128)p01 * t2;
        // v / 10^8 through two word divisions: v = high * 2^32 + low32.
        uint64_t high = uint64_t(v >> 32), low32 = uint64_t(v) & 0xFFFFFFFFu;
        uint64_t q1 = high / LIMB_BASE, rest = (high % LIMB_BASE << 32) | low32;
        uint64_t q2 = rest / LIMB_BASE;
        r[k] = Limb(rest - q2 * LIMB_BASE);
        carry = ((unsigned __int128)q1 << 32) + q2;
    }
}

}  // namespace

bool transformMultiplyFits(size_t na, size_t nb) { return na + nb <= (size_t(1) << MAX_LOG); }

void limbsMultiplyTransform(Limb* r, const Limb* a, size_t na, const Limb* b, size_t nb) {
    size_t length = na + nb;
    size_t n = 1;
    while (n < length) n *= 2;
    Nat store(5 * n);
    Limb* work = store.data();
    Limb* roots = work + n;
    Limb* columns[3] = {roots + n, roots + 2 * n, roots + 3 * n};
    for (int i = 0; i < 3; ++i) convolve(PRIMES[i], a, na, b, nb, n, columns[i], work, roots);
    combineColumns(columns[0], columns[1], columns[2], r, length);
}
