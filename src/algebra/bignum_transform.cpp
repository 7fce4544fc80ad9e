// Multiplication of long limb strings by number-theoretic transforms. The
// limbs of both operands are convolved modulo three primes below 2^30 of
// the form c*2^k + 1, each convolution being a forward transform of both
// operands, a pointwise product and an inverse transform; the three
// residues of every column are combined by the Chinese remainder theorem
// into the exact column sum (below 2^78, well under the product of the
// primes, about 2^85), and the columns are carried into base-10^8 limbs.
//
// The primes allow transforms of up to 2^24 columns. Where a shorter
// transform does the work for less, and for every product longer than the
// longest one, the longer operand is cut into pieces that each fit one
// transform with the whole shorter one, whose transform is made once and
// kept; an operand too long for any transform is cut too, and the partial
// products are added up.
//
// Residues are multiplied in Montgomery form with R = 2^32. The forward
// transform takes natural order to bit-reversed order and the inverse one
// takes it back, so no permutation pass is needed.
#include <algorithm>
#include <bit>

#include "algebra/bignum.h"
#include "base/abandon.h"

#if defined(__x86_64__) && !defined(QUORVEL_NO_SIMD)
#include <immintrin.h>
#endif

namespace {

struct Prime {
    uint32_t p;
    uint32_t generator;  // of the multiplicative group
    int maxLog;          // 2^maxLog divides p - 1
};

constexpr Prime PRIMES[3] = {{754974721, 11, 24}, {167772161, 3, 25}, {469762049, 3, 26}};
constexpr int MAX_LOG = 24;  // the smallest maxLog: the longest transform is 2^24 columns
constexpr size_t MAX_COLUMNS = size_t(1) << MAX_LOG;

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
// j < h, w a primitive 2h-th root of unity. Only the largest stage is
// computed by products; a stage's roots are every other root of the next.
void makeRoots(const Prime& prime, const Montgomery& m, size_t n, Limb* roots) {
    size_t top = n / 2;
    uint32_t w = m.toForm(powerMod(prime.generator, (prime.p - 1) / n, prime.p));
    uint32_t x = m.toForm(1);
    for (size_t j = 0; j < top; ++j) {
        roots[top + j] = x;
        x = m.multiply(x, w);
    }
    for (size_t h = top / 2; h >= 1; h /= 2)
        for (size_t j = 0; j < h; ++j) roots[h + j] = roots[2 * h + 2 * j];
}

// The same for the inverse roots w^-j, from the roots: w^h = -1 for a
// primitive 2h-th root, so w^-j = -w^(h-j).
void makeInverseRoots(const Montgomery& m, size_t n, const Limb* roots, Limb* inverse) {
    for (size_t h = 1; h < n; h *= 2) {
        inverse[h] = roots[h];
        for (size_t j = 1; j < h; ++j) inverse[h + j] = m.p - roots[2 * h - j];
    }
}

// Decimation in frequency: natural order in, bit-reversed order out.
// Each pass below looks for an abandonment once per stage: a stage is n/2
// butterflies, a few milliseconds at the longest transform. A product cut
// short is thrown away by natMultiply.
void forwardTransform(Limb* a, size_t n, const Limb* roots, const Montgomery& m) {
    for (size_t h = n / 2; h >= 1; h /= 2) {
        if (abandonRequested()) return;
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
        if (abandonRequested()) return;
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

#if defined(__x86_64__) && !defined(QUORVEL_NO_SIMD)  // QUORVEL_NO_SIMD tries the plain code
// The same passes eight residues at a time in AVX2 registers, chosen at run
// time when the processor has them. Stages with fewer than eight butterflies
// in a group run the plain code.
#define QUORVEL_VECTOR_TRANSFORMS 1

struct VectorMontgomery {
    __m256i p, negInverse;
};

__attribute__((target("avx2"))) inline VectorMontgomery vectorMontgomery(const Montgomery& m) {
    return {_mm256_set1_epi32(int(m.p)), _mm256_set1_epi32(int(m.negInverse))};
}

// min(x, x - p) as unsigned lanes: x - p when x >= p, else x (x < 2p).
__attribute__((target("avx2"))) inline __m256i vectorFold(__m256i x, const VectorMontgomery& v) {
    return _mm256_min_epu32(x, _mm256_sub_epi32(x, v.p));
}

// Montgomery products of eight pairs: even and odd lanes in separate
// 32x32->64 multiplies, the results taken from the high halves.
__attribute__((target("avx2"))) inline __m256i vectorMultiply(__m256i a, __m256i b,
                                                              const VectorMontgomery& v) {
    __m256i even = _mm256_mul_epu32(a, b);
    __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32));
    __m256i evenM = _mm256_mul_epu32(even, v.negInverse), oddM = _mm256_mul_epu32(odd, v.negInverse);
    even = _mm256_add_epi64(even, _mm256_mul_epu32(evenM, v.p));
    odd = _mm256_add_epi64(odd, _mm256_mul_epu32(oddM, v.p));
    __m256i r = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
    return vectorFold(r, v);
}

__attribute__((target("avx2"))) inline __m256i load8(const Limb* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
__attribute__((target("avx2"))) inline void store8(Limb* p, __m256i x) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), x);
}

__attribute__((target("avx2"))) void forwardTransformVector(Limb* a, size_t n, const Limb* roots,
                                                            const Montgomery& m) {
    VectorMontgomery v = vectorMontgomery(m);
    size_t h = n / 2;
    for (; h >= 8; h /= 2) {
        if (abandonRequested()) return;
        const Limb* w = roots + h;
        for (size_t start = 0; start < n; start += 2 * h) {
            Limb* x = a + start;
            Limb* y = x + h;
            for (size_t j = 0; j < h; j += 8) {
                __m256i u = load8(x + j), t = load8(y + j);
                store8(x + j, vectorFold(_mm256_add_epi32(u, t), v));
                __m256i d = vectorFold(_mm256_add_epi32(_mm256_sub_epi32(u, t), v.p), v);
                store8(y + j, vectorMultiply(d, load8(w + j), v));
            }
        }
    }
    for (; h >= 1; h /= 2) {
        const Limb* w = roots + h;
        for (size_t start = 0; start < n; start += 2 * h)
            for (size_t j = 0; j < h; ++j) {
                uint32_t u = a[start + j], t = a[start + j + h];
                a[start + j] = m.add(u, t);
                a[start + j + h] = m.multiply(m.subtract(u, t), w[j]);
            }
    }
}

__attribute__((target("avx2"))) void inverseTransformVector(Limb* a, size_t n, const Limb* roots,
                                                            const Montgomery& m) {
    VectorMontgomery v = vectorMontgomery(m);
    size_t h = 1;
    for (; h < n && h < 8; h *= 2) {
        const Limb* w = roots + h;
        for (size_t start = 0; start < n; start += 2 * h)
            for (size_t j = 0; j < h; ++j) {
                uint32_t u = a[start + j], t = m.multiply(a[start + j + h], w[j]);
                a[start + j] = m.add(u, t);
                a[start + j + h] = m.subtract(u, t);
            }
    }
    for (; h < n; h *= 2) {
        if (abandonRequested()) return;
        const Limb* w = roots + h;
        for (size_t start = 0; start < n; start += 2 * h) {
            Limb* x = a + start;
            Limb* y = x + h;
            for (size_t j = 0; j < h; j += 8) {
                __m256i u = load8(x + j), t = vectorMultiply(load8(y + j), load8(w + j), v);
                store8(x + j, vectorFold(_mm256_add_epi32(u, t), v));
                store8(y + j, vectorFold(_mm256_add_epi32(_mm256_sub_epi32(u, t), v.p), v));
            }
        }
    }
}

// a[i] = a[i] * b[i] (Montgomery products) for i < n, n a multiple of 8.
__attribute__((target("avx2"))) void multiplyPointwiseVector(Limb* a, const Limb* b, size_t n,
                                                             const Montgomery& m) {
    VectorMontgomery v = vectorMontgomery(m);
    for (size_t i = 0; i < n; i += 8) store8(a + i, vectorMultiply(load8(a + i), load8(b + i), v));
}

__attribute__((target("avx2"))) void scaleVector(Limb* a, uint32_t factor, size_t n, const Montgomery& m) {
    VectorMontgomery v = vectorMontgomery(m);
    __m256i f = _mm256_set1_epi32(int(factor));
    for (size_t i = 0; i < n; i += 8) store8(a + i, vectorMultiply(load8(a + i), f, v));
}
#endif

// One prime's transforms of length n: its arithmetic and room for the
// roots of unity (2n limbs: the forward roots, then the inverse ones).
struct PrimeTransform {
    const Prime& prime;
    Montgomery m;
    size_t n;
    Limb* roots;
    bool vectors;

    PrimeTransform(const Prime& p, size_t length, Limb* rootRoom)
        : prime(p), m(p.p), n(length), roots(rootRoom), vectors(false) {
#ifdef QUORVEL_VECTOR_TRANSFORMS
        vectors = algebraState.transformVectorsAllowed && processorHasAvx2() && n >= 8;
#endif
    }

    // out = the forward transform of x[0..len) padded with zeros to n.
    void forward(const Limb* x, size_t len, Limb* out) {
        std::copy(x, x + len, out);
        std::fill(out + len, out + n, 0);
        makeRoots(prime, m, n, roots);
#ifdef QUORVEL_VECTOR_TRANSFORMS
        if (vectors) return forwardTransformVector(out, n, roots, m);
#endif
        forwardTransform(out, n, roots, m);
    }

    void multiplyPointwise(Limb* x, const Limb* y) {
#ifdef QUORVEL_VECTOR_TRANSFORMS
        if (vectors) return multiplyPointwiseVector(x, y, n, m);
#endif
        for (size_t i = 0; i < n; ++i) x[i] = m.multiply(x[i], y[i]);
    }

    // The inverse transform of a pointwise product, in place, scaled to the
    // column sums; the forward roots must be those of this prime.
    void inverse(Limb* x) {
        makeInverseRoots(m, n, roots, roots + n);
        const Limb* inverseRoots = roots + n;
        // The pointwise products carry a factor 2^-32 and the inverse
        // transform a factor n: one Montgomery product by 2^64 / n removes both.
        uint32_t scale = m.multiply(m.r2, m.toForm(powerMod(n, prime.p - 2, prime.p)));
#ifdef QUORVEL_VECTOR_TRANSFORMS
        if (vectors) {
            inverseTransformVector(x, n, inverseRoots, m);
            scaleVector(x, scale, n, m);
            return;
        }
#endif
        inverseTransform(x, n, inverseRoots, m);
        for (size_t i = 0; i < n; ++i) x[i] = m.multiply(x[i], scale);
    }
};

// out[0..n) = the cyclic convolution of a and b modulo prime, where a and b
// are limbs (all below every prime) padded with zeros to n. `work` has room
// for n limbs, `roots` for 2n.
void convolve(const Prime& prime, const Limb* a, size_t na, const Limb* b, size_t nb, size_t n, Limb* out,
              Limb* work, Limb* roots) {
    PrimeTransform t(prime, n, roots);
    t.forward(a, na, out);
    if (a == b && na == nb) {
        t.multiplyPointwise(out, out);
    } else {
        t.forward(b, nb, work);
        t.multiplyPointwise(out, work);
    }
    t.inverse(out);
}

// Column sums from their residues, carried into limbs r[0..length).
void combineColumns(const Limb* c0, const Limb* c1, const Limb* c2, Limb* r, size_t length) {
    constexpr uint64_t P0 = PRIMES[0].p, P1 = PRIMES[1].p, P2 = PRIMES[2].p;
    const uint64_t inverse01 = powerMod(P0, P1 - 2, uint32_t(P1));             // P0^-1 mod P1
    const uint64_t inverse012 = powerMod(P0 * P1 % P2, P2 - 2, uint32_t(P2));  // (P0 P1)^-1 mod P2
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

static_assert(AlgebraState{}.longestTransform == MAX_COLUMNS, "the longest transform starts at its bound");

namespace {

size_t powerOfTwoAtLeast(size_t length) {
    size_t n = 1;
    while (n < length) n *= 2;
    return n;
}

// One transform of the whole product.
void multiplyInOneTransform(Limb* r, const Limb* a, size_t na, const Limb* b, size_t nb) {
    size_t length = na + nb;
    size_t n = powerOfTwoAtLeast(length);
    Nat store(6 * n);
    Limb* work = store.data();
    Limb* roots = work + n;
    Limb* columns[3] = {roots + 2 * n, roots + 3 * n, roots + 4 * n};
    for (int i = 0; i < 3; ++i) {
        convolve(PRIMES[i], a, na, b, nb, n, columns[i], work, roots);
        if (abandonRequested()) return;
    }
    combineColumns(columns[0], columns[1], columns[2], r, length);
}

// The transform length for a times b, nb <= na, 2 nb <= longestTransform: pieces of
// a of n - nb limbs each fit a transform of n columns with b, and cost a
// forward and an inverse transform each, b's forward transform being made
// once. The length of least cost in transform steps, n log n each.
size_t pieceTransformLength(size_t na, size_t nb, size_t* pieces) {
    size_t best = 0;
    double bestCost = 0;
    // Transforms too short to pay for their set-up are not tried.
    for (size_t n = std::min(std::max(powerOfTwoAtLeast(nb + 1), size_t(64)), algebraState.longestTransform);
         n <= algebraState.longestTransform; n *= 2) {
        size_t piece = n - nb;
        size_t count = (na + piece - 1) / piece;
        double cost = double(count == 1 ? 3 : 1 + 2 * count) * double(n) * double(std::bit_width(n));
        if (best == 0 || cost < bestCost) {
            best = n;
            bestCost = cost;
            *pieces = count;
        }
        if (count == 1) break;  // longer transforms only cost more
    }
    return best;
}

// r[0..na+nb) = a * b by pieces of a of n - nb limbs each, for nb <= na.
void multiplyByPieces(Limb* r, const Limb* a, size_t na, const Limb* b, size_t nb, size_t n) {
    size_t piece = n - nb;
    // b's transforms under the three primes, the roots, a piece's columns.
    Nat store(3 * n + 2 * n + 3 * n);
    Limb* bTransforms = store.data();
    Limb* roots = bTransforms + 3 * n;
    Limb* columns[3] = {roots + 2 * n, roots + 3 * n, roots + 4 * n};
    for (int i = 0; i < 3; ++i) {
        PrimeTransform t(PRIMES[i], n, roots);
        t.forward(b, nb, bTransforms + i * n);
        if (abandonRequested()) return;
    }
    std::fill(r, r + na + nb, 0);
    Nat part(piece + nb);
    for (size_t at = 0; at < na; at += piece) {
        size_t length = std::min(piece, na - at);
        for (int i = 0; i < 3; ++i) {
            PrimeTransform t(PRIMES[i], n, roots);
            t.forward(a + at, length, columns[i]);
            t.multiplyPointwise(columns[i], bTransforms + i * n);
            t.inverse(columns[i]);
            if (abandonRequested()) return;
        }
        combineColumns(columns[0], columns[1], columns[2], part.data(), length + nb);
        // The sum so far is below B^(at + nb + piece), so nothing carries
        // past the end of r.
        limbsAddInPlace(r + at, na + nb - at, part.data(), length + nb);
    }
}

}  // namespace

void limbsMultiplyTransform(Limb* r, const Limb* a, size_t na, const Limb* b, size_t nb) {
    if (na < nb) {
        std::swap(a, b);
        std::swap(na, nb);
    }
    size_t half = std::min(algebraState.longestTransform, MAX_COLUMNS) / 2;
    if (nb > half) {
        // b too long for a transform beside any piece of a: b in pieces of
        // half the longest transform, each product by pieces of a.
        std::fill(r, r + na + nb, 0);
        Nat part(na + half);
        for (size_t at = 0; at < nb; at += half) {
            size_t length = std::min(half, nb - at);
            limbsMultiplyTransform(part.data(), a, na, b + at, length);
            if (abandonRequested()) return;
            limbsAddInPlace(r + at, na + nb - at, part.data(), na + length);
        }
        return;
    }
    if (a == b && na == nb && na + nb <= 2 * half) return multiplyInOneTransform(r, a, na, b, nb);
    size_t pieces = 1;
    size_t n = pieceTransformLength(na, nb, &pieces);
    if (pieces == 1) return multiplyInOneTransform(r, a, na, b, nb);
    multiplyByPieces(r, a, na, b, nb, n);
}
