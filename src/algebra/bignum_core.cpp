// Linear limb arithmetic: comparison, addition, subtraction, and products
// and quotients by a single limb or word.
#include "algebra/bignum.h"

#include <algorithm>

#if defined(__x86_64__) && !defined(QUORVEL_NO_SIMD)
#include <immintrin.h>
#endif

void natTrim(Nat& a) {
    size_t n = a.size();
    while (n > 0 && a[n - 1] == 0) --n;
    a.resize(n);
}

Nat natFromWord(uint64_t v) {
    Nat a;
    while (v) {
        a.push_back(Limb(v % LIMB_BASE));
        v /= LIMB_BASE;
    }
    return a;
}

bool natToWord(const Nat& a, uint64_t* v) {
    if (a.size() > 3) return false;
    unsigned __int128 x = 0;
    for (size_t i = a.size(); i-- > 0;) x = x * LIMB_BASE + a[i];
    if (uint64_t(x >> 64)) return false;
    *v = uint64_t(x);
    return true;
}

int natCompare(const Nat& a, const Nat& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

Limb limbsAdd(Limb* r, const Limb* a, size_t n, const Limb* b, size_t m) {
    Limb carry = 0;
    size_t i = 0;
    for (; i < m; ++i) {
        Limb s = a[i] + b[i] + carry;
        carry = s >= LIMB_BASE;
        r[i] = carry ? s - LIMB_BASE : s;
    }
    for (; i < n && carry; ++i) {
        Limb s = a[i] + 1;
        carry = s == LIMB_BASE;
        r[i] = carry ? 0 : s;
    }
    if (r != a)
        for (; i < n; ++i) r[i] = a[i];
    return carry;
}

Limb limbsAddInPlace(Limb* a, size_t n, const Limb* b, size_t m) { return limbsAdd(a, a, n, b, m); }

Limb limbsSubtractInPlace(Limb* a, size_t n, const Limb* b, size_t m) {
    Limb borrow = 0;
    size_t i = 0;
    for (; i < m; ++i) {
        Limb d = a[i] - b[i] - borrow;  // wraps when negative
        borrow = d >= LIMB_BASE;
        a[i] = borrow ? d + LIMB_BASE : d;
    }
    for (; i < n && borrow; ++i) {
        borrow = a[i] == 0;
        a[i] = borrow ? LIMB_BASE - 1 : a[i] - 1;
    }
    return borrow;
}

Nat natAdd(const Nat& a, const Nat& b) {
    const Nat& big = a.size() >= b.size() ? a : b;
    const Nat& small = a.size() >= b.size() ? b : a;
    Nat r(big.size() + 1);
    r[big.size()] = limbsAdd(r.data(), big.data(), big.size(), small.data(), small.size());
    if (r.back() == 0) r.pop_back();
    return r;
}

Nat natSubtract(const Nat& a, const Nat& b) {
    Nat r(a);
    limbsSubtractInPlace(r.data(), r.size(), b.data(), b.size());
    natTrim(r);
    return r;
}

Nat natIncrement(const Nat& a) {
    static const Limb one = 1;
    Nat r(a.size() + 1);
    r[a.size()] = limbsAdd(r.data(), a.data(), a.size(), &one, a.empty() ? 0 : 1);
    if (a.empty()) r[0] = 1;
    if (r.back() == 0) r.pop_back();
    return r;
}

namespace {

// r[0..n] = a[0..n) * m. Each limb product is split into its high and low
// limb independently, so the only dependency from one limb to the next is a
// carry of 0 or 1.
void multiplyLimbPlain(Limb* r, const Limb* a, size_t n, Limb m) {
    Limb previousHigh = 0, carry = 0;
    for (size_t i = 0; i < n; ++i) {
        uint64_t p = uint64_t(a[i]) * m;
        Limb high = Limb(p / LIMB_BASE);
        Limb low = Limb(p - uint64_t(high) * LIMB_BASE);
        Limb s = low + previousHigh + carry;
        carry = s >= LIMB_BASE;
        r[i] = carry ? s - LIMB_BASE : s;
        previousHigh = high;
    }
    r[n] = previousHigh + carry;
}

#if defined(__x86_64__) && !defined(QUORVEL_NO_SIMD)  // QUORVEL_NO_SIMD tries the plain code
#define QUORVEL_VECTOR_LIMB_PRODUCT 1

// The same product four limbs at a time in AVX2 registers, without a chain
// from limb to limb. For p = a[i] * m < 10^16 the high limb is estimated as
// ((p >> 26) * floor(2^58 / 10^8)) >> 32, which is the true one or one
// below, and one comparison fixes it. Then s[i] = low[i] + high[i-1] < 2B
// carries into limb i+1 exactly when s[i] >= B, unless the carry s[i]
// receives itself lifts B-1 to B; that case (about one limb in 10^8) is
// reported and the caller redoes the product the plain way.
__attribute__((target("avx2"))) bool multiplyLimbVector(Limb* r, const Limb* a, size_t n, Limb m) {
    const __m256i factor = _mm256_set1_epi64x(m), reciprocal = _mm256_set1_epi64x(2882303761);
    const __m256i base = _mm256_set1_epi64x(LIMB_BASE), top = _mm256_set1_epi64x(LIMB_BASE - 1);
    const __m256i packLow = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    __m256i previousHigh = _mm256_setzero_si256(), previousCarry = _mm256_setzero_si256();  // in lane 0
    __m256i missed = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m256i v = _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)));
        __m256i p = _mm256_mul_epu32(v, factor);
        __m256i high = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(p, 26), reciprocal), 32);
        __m256i low = _mm256_sub_epi64(p, _mm256_mul_epu32(high, base));
        __m256i over = _mm256_cmpgt_epi64(low, top);
        low = _mm256_sub_epi64(low, _mm256_and_si256(over, base));
        high = _mm256_sub_epi64(high, over);
        // Lanes rotated up by one: lane 0 takes the previous group's lane 3.
        __m256i rotated = _mm256_permute4x64_epi64(high, _MM_SHUFFLE(2, 1, 0, 3));
        __m256i s = _mm256_add_epi64(low, _mm256_blend_epi32(rotated, previousHigh, 0x03));
        previousHigh = rotated;
        __m256i carry = _mm256_cmpgt_epi64(s, top);  // all ones where s >= B
        __m256i carryRotated = _mm256_permute4x64_epi64(carry, _MM_SHUFFLE(2, 1, 0, 3));
        __m256i carryIn = _mm256_blend_epi32(carryRotated, previousCarry, 0x03);
        previousCarry = carryRotated;
        missed = _mm256_or_si256(missed, _mm256_and_si256(_mm256_cmpeq_epi64(s, top), carryIn));
        __m256i t = _mm256_sub_epi64(s, carryIn);
        t = _mm256_sub_epi64(t, _mm256_and_si256(_mm256_cmpgt_epi64(t, top), base));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r + i),
                         _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(t, packLow)));
    }
    Limb high = Limb(_mm256_cvtsi256_si32(previousHigh));
    Limb carry = Limb(_mm256_cvtsi256_si32(previousCarry)) & 1;
    bool plainMissed = false;
    for (; i < n; ++i) {
        uint64_t p = uint64_t(a[i]) * m;
        Limb nextHigh = Limb(p / LIMB_BASE);
        Limb s = Limb(p - uint64_t(nextHigh) * LIMB_BASE) + high;
        Limb nextCarry = s >= LIMB_BASE;
        plainMissed |= s == LIMB_BASE - 1 && carry;
        Limb t = s + carry;
        r[i] = t >= LIMB_BASE ? t - LIMB_BASE : t;
        high = nextHigh;
        carry = nextCarry;
    }
    r[n] = high + carry;
    return _mm256_testz_si256(missed, missed) && !plainMissed;
}

bool haveVectorLimbProduct() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

}  // namespace

void limbsMultiplyLimb(Limb* r, const Limb* a, size_t n, Limb m) {
#ifdef QUORVEL_VECTOR_LIMB_PRODUCT
    if (n >= 8 && algebraState.limbProductVectorsAllowed && haveVectorLimbProduct() && multiplyLimbVector(r, a, n, m)) return;
#endif
    multiplyLimbPlain(r, a, n, m);
}

Nat natMultiplyLimb(const Nat& a, Limb m) {
    if (m == 0 || a.empty()) return Nat();
    Nat r(a.size() + 1);
    limbsMultiplyLimb(r.data(), a.data(), a.size(), m);
    if (r.back() == 0) r.pop_back();
    return r;
}

namespace {

// Division by a fixed divisor d >= 2 through its reciprocal: the estimate
// floor(x * floor(2^64/d) / 2^64) is the quotient or one below it, so one
// comparison fixes it. Cheaper than a hardware division for every limb.
struct WordDivisor {
    uint64_t d;
    uint64_t inverse;
};

inline WordDivisor wordDivisor(uint64_t d) { return {d, uint64_t(((unsigned __int128)1 << 64) / d)}; }

inline uint64_t divideWord(uint64_t x, const WordDivisor& v, uint64_t* remainder) {
    uint64_t q = uint64_t(((unsigned __int128)x * v.inverse) >> 64);
    uint64_t r = x - q * v.d;
    if (r >= v.d) {
        r -= v.d;
        ++q;
    }
    *remainder = r;
    return q;
}

}  // namespace

Limb natDivideLimbInPlace(Nat& a, Limb d) {
    if (d == 1) return 0;
    WordDivisor v = wordDivisor(d);
    uint64_t rem = 0;
    for (size_t i = a.size(); i-- > 0;) a[i] = Limb(divideWord(rem * LIMB_BASE + a[i], v, &rem));
    natTrim(a);
    return Limb(rem);
}

// For a divisor below one limb the remainder is taken in four independent
// chains, one for the limbs at each position mod 4, each stepping by
// B^4 mod d; the four remainders are combined at the end. One chain alone
// would wait for every division before the next could start.
uint64_t natModuloWord(const Nat& a, uint64_t d) {
    if (d == 1) return 0;
    if (d < LIMB_BASE) {
        WordDivisor v = wordDivisor(d);
        uint64_t rem = 0;
        size_t i = a.size();
        for (; i % 4 != 0; --i) divideWord(rem * LIMB_BASE + a[i - 1], v, &rem);
        if (i == 0) return rem;
        uint64_t step1 = LIMB_BASE % d, step2 = step1 * step1 % d, step4 = step2 * step2 % d;
        // rem so far is the value of the top limbs; it joins chain 0 scaled
        // by B^4 at the next step, like a limb above the others.
        uint64_t r0 = rem, r1 = 0, r2 = 0, r3 = 0;
        for (; i >= 4; i -= 4) {
            divideWord(r0 * step4 + a[i - 4], v, &r0);
            divideWord(r1 * step4 + a[i - 3], v, &r1);
            divideWord(r2 * step4 + a[i - 2], v, &r2);
            divideWord(r3 * step4 + a[i - 1], v, &r3);
        }
        uint64_t step3 = step2 * step1 % d;
        divideWord(r1 * step1 + r0, v, &r0);
        divideWord(r2 * step2 + r0, v, &r0);
        divideWord(r3 * step3 + r0, v, &r0);
        return r0;
    }
    unsigned __int128 rem = 0;
    for (size_t i = a.size(); i-- > 0;) rem = (rem * LIMB_BASE + a[i]) % d;
    return uint64_t(rem);
}
