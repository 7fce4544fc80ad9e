// Linear limb arithmetic: comparison, addition, subtraction, and products
// and quotients by a single limb or word.
#include "algebra/bignum.h"

#include <algorithm>

#if defined(__x86_64__) && !defined(QUORVEL_NO_SIMD)
#include <immintrin.h>

bool processorHasAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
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

namespace {
#if defined(__x86_64__) && !defined(QUORVEL_NO_SIMD)
#define QUORVEL_VECTOR_ADDITION 1

// One step of an eight-lane carry chain on sums s below 2B: where s >= B
// the lane gives a carry to the next one up, the top lane's going to lane
// 0 of the next step through *previous (all ones for a carry). A limb of
// B - 1 that receives a carry is left as B; callers see it in the largest
// limb and carry such limbs on.
__attribute__((target("avx2"))) inline __m256i carryEightLanes(__m256i s, __m256i* previous) {
    const __m256i base = _mm256_set1_epi32(LIMB_BASE), top = _mm256_set1_epi32(LIMB_BASE - 1);
    const __m256i up = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);  // lane i takes lane i-1
    __m256i out = _mm256_cmpgt_epi32(s, top);                      // all ones where s >= B
    __m256i rotated = _mm256_permutevar8x32_epi32(out, up);
    __m256i in = _mm256_blend_epi32(rotated, *previous, 0x01);
    *previous = rotated;
    return _mm256_sub_epi32(_mm256_sub_epi32(s, _mm256_and_si256(out, base)), in);
}

// r[0..count) = a + b for count a multiple of 8, eight limbs a step: each
// sum above B - 1 gives a carry to the next limb, and a limb of B - 1 that
// receives one is left as B, which keeps the value right and which the
// result reports (the caller then carries such limbs on). *carry is the
// carry in, and then out.
__attribute__((target("avx2"))) bool addVector(Limb* r, const Limb* a, const Limb* b, size_t count,
                                               Limb* carry) {
    const __m256i top = _mm256_set1_epi32(LIMB_BASE - 1);
    __m256i previous = _mm256_setr_epi32(-int(*carry), 0, 0, 0, 0, 0, 0, 0);  // in lane 0
    __m256i largest = _mm256_setzero_si256();
    for (size_t i = 0; i < count; i += 8) {
        __m256i s = _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)),
                                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i)));
        __m256i t = carryEightLanes(s, &previous);
        largest = _mm256_max_epu32(largest, t);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r + i), t);
    }
    *carry = Limb(_mm256_cvtsi256_si32(previous)) & 1;
    __m256i beyond = _mm256_cmpgt_epi32(largest, top);
    return _mm256_testz_si256(beyond, beyond);
}
#endif
}  // namespace

Limb limbsAdd(Limb* r, const Limb* a, size_t n, const Limb* b, size_t m) {
    Limb carry = 0;
    size_t i = 0;
#ifdef QUORVEL_VECTOR_ADDITION
    if (m >= 16 && algebraState.limbProductVectorsAllowed && processorHasAvx2()) {
        size_t count = m & ~size_t(7);
        if (!addVector(r, a, b, count, &carry)) {
            // Limbs left at B: carry them on, out of the vector part too.
            for (size_t j = 0; j < count; ++j) {
                if (r[j] < LIMB_BASE) continue;
                r[j] -= LIMB_BASE;
                if (j + 1 < count)
                    ++r[j + 1];
                else
                    ++carry;
            }
        }
        i = count;
    }
#endif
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

struct SplitProduct {
    Limb high, low;
};

inline SplitProduct splitProduct(Limb a, Limb m) {
    uint64_t p = uint64_t(a) * m;
    Limb high = Limb(p / LIMB_BASE);
    return {high, Limb(p - uint64_t(high) * LIMB_BASE)};
}

// The carry (0 or 1) that limb j of a * m receives from the limbs below.
// Limb i's sum low(a[i]m) + high(a[i-1]m) decides it unless it is exactly
// B - 1, when the carry into i decides; that is rare, so the walk down
// almost always stops at once.
Limb carryInto(const Limb* a, size_t j, Limb m) {
    for (size_t i = j; i-- > 0;) {
        Limb s = splitProduct(a[i], m).low + (i > 0 ? splitProduct(a[i - 1], m).high : 0);
        if (s >= LIMB_BASE) return 1;
        if (s < LIMB_BASE - 1) return 0;
    }
    return 0;
}

// The running state between limbs: the high limb of the previous product
// and the carry out of the previous sum.
struct CarryState {
    Limb high = 0;
    Limb carry = 0;
};

#if defined(__x86_64__) && !defined(QUORVEL_NO_SIMD)  // QUORVEL_NO_SIMD tries the plain code
#define QUORVEL_VECTOR_LIMB_PRODUCT 1

// r[0..count) = a[0..count) * m, count a multiple of 8, eight limbs a step
// in AVX2 registers, without a chain from limb to limb. For p = a[i] m the
// high limb is estimated as (a[i] floor(2^32 m / B)) >> 32, the true one or
// one below, and one comparison fixes it; the low limb is p - high B modulo
// 2^32. Then s[i] = low[i] + high[i-1] carries into limb i+1 exactly when
// s[i] >= B, unless the carry s[i] receives lifts B - 1 to B: that limb is
// left as B, which keeps the value right, and the result says so (about
// one limb in 10^8). *state carries the high limb and the carry from one
// call to the next.
__attribute__((target("avx2"))) bool multiplyLimbVector(Limb* r, const Limb* a, size_t count, Limb m,
                                                        CarryState* state) {
    const __m256i factor = _mm256_set1_epi32(int(m));
    const __m256i reciprocal = _mm256_set1_epi32(int(uint32_t((uint64_t(m) << 32) / LIMB_BASE)));
    const __m256i base = _mm256_set1_epi32(LIMB_BASE), top = _mm256_set1_epi32(LIMB_BASE - 1);
    const __m256i up = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);                     // lane i takes lane i-1
    __m256i previousHigh = _mm256_setr_epi32(int(state->high), 0, 0, 0, 0, 0, 0, 0);  // in lane 0
    __m256i previousCarry = _mm256_setr_epi32(-int(state->carry), 0, 0, 0, 0, 0, 0, 0);
    __m256i largest = _mm256_setzero_si256();
    for (size_t i = 0; i < count; i += 8) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        __m256i evenHigh = _mm256_srli_epi64(_mm256_mul_epu32(v, reciprocal), 32);
        __m256i oddHigh = _mm256_mul_epu32(_mm256_srli_epi64(v, 32), reciprocal);
        __m256i high = _mm256_blend_epi32(evenHigh, oddHigh, 0xAA);
        __m256i low = _mm256_sub_epi32(_mm256_mullo_epi32(v, factor), _mm256_mullo_epi32(high, base));
        __m256i over = _mm256_cmpgt_epi32(low, top);
        low = _mm256_sub_epi32(low, _mm256_and_si256(over, base));
        high = _mm256_sub_epi32(high, over);
        __m256i rotated = _mm256_permutevar8x32_epi32(high, up);
        __m256i s = _mm256_add_epi32(low, _mm256_blend_epi32(rotated, previousHigh, 0x01));
        previousHigh = rotated;
        __m256i t = carryEightLanes(s, &previousCarry);
        largest = _mm256_max_epu32(largest, t);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r + i), t);
    }
    state->high = Limb(_mm256_cvtsi256_si32(previousHigh));
    state->carry = Limb(_mm256_cvtsi256_si32(previousCarry)) & 1;
    __m256i beyond = _mm256_cmpgt_epi32(largest, top);
    return _mm256_testz_si256(beyond, beyond);
}

#endif

inline bool eightLimbsZero(const Limb* a) {
    uint64_t w[4];
    memcpy(w, a, sizeof w);
    return (w[0] | w[1] | w[2] | w[3]) == 0;
}

}  // namespace

LimbProductShape limbProductShape(const Limb* a, size_t n, Limb m) {
    Limb top = splitProduct(a[n - 1], m).high + carryInto(a, n, m);
    if (top != 0) return {n + 1, n * LIMB_DIGITS + wordDecimalLength(top)};
    // No carry leaves limb n-1, so its sum is below B.
    Limb below = n > 1 ? splitProduct(a[n - 2], m).high : 0;
    Limb last = splitProduct(a[n - 1], m).low + below + carryInto(a, n - 1, m);
    return {n, (n - 1) * LIMB_DIGITS + wordDecimalLength(last)};
}

void limbsMultiplyLimb(Limb* r, const Limb* a, size_t n, Limb m) {
    // Zero limbs at the bottom (a running product gathers factors of ten)
    // stay zero.
    size_t i = 0;
    while (i + 8 <= n && eightLimbsZero(a + i)) i += 8;
    while (i < n && a[i] == 0) ++i;
    memset(r, 0, i * sizeof(Limb));
    CarryState state;
    bool normal = true;
#ifdef QUORVEL_VECTOR_LIMB_PRODUCT
    if (n - i >= 8 && algebraState.limbProductVectorsAllowed && processorHasAvx2()) {
        size_t count = (n - i) & ~size_t(7);
        normal = multiplyLimbVector(r + i, a + i, count, m, &state);
        i += count;
    }
#endif
    for (; i < n; ++i) {
        SplitProduct p = splitProduct(a[i], m);
        Limb s = p.low + state.high + state.carry;
        state.carry = s >= LIMB_BASE;
        r[i] = state.carry ? s - LIMB_BASE : s;
        state.high = p.high;
    }
    r[n] = state.high + state.carry;
    if (!normal) {
        // Limbs left at B by the vector code: carry them on.
        for (size_t j = 0; j < n; ++j) {
            if (r[j] >= LIMB_BASE) {
                r[j] -= LIMB_BASE;
                ++r[j + 1];
            }
        }
    }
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

namespace {

// The remainder of a long number by a divisor d below one limb as a sum of
// products: limb j of a block of BLOCK_LIMBS counts B^j mod d times, and
// each product is below 2^54, so a block's sum of them fits a word and
// needs one division; the blocks are joined by Horner's rule with B^BLOCK
// mod d. Multiplications without a chain between them, four at a time in
// vector registers where the processor has them.
constexpr size_t BLOCK_LIMBS = 64;
constexpr size_t WEIGHTED_MODULO_MIN = 2 * BLOCK_LIMBS;

uint64_t weightedSumPlain(const Limb* a, const uint64_t* weights, size_t count) {
    uint64_t sum = 0;
    for (size_t j = 0; j < count; ++j) sum += uint64_t(a[j]) * weights[j];
    return sum;
}

#ifdef QUORVEL_VECTOR_LIMB_PRODUCT
__attribute__((target("avx2"))) uint64_t weightedSumVector(const Limb* a, const uint64_t* weights) {
    __m256i s0 = _mm256_setzero_si256(), s1 = _mm256_setzero_si256();
    for (size_t j = 0; j < BLOCK_LIMBS; j += 8) {
        __m256i x0 = _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + j)));
        __m256i x1 = _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + j + 4)));
        __m256i w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + j));
        __m256i w1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + j + 4));
        s0 = _mm256_add_epi64(s0, _mm256_mul_epu32(x0, w0));
        s1 = _mm256_add_epi64(s1, _mm256_mul_epu32(x1, w1));
    }
    __m256i s = _mm256_add_epi64(s0, s1);
    __m128i h = _mm_add_epi64(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    return uint64_t(_mm_cvtsi128_si64(h)) + uint64_t(_mm_extract_epi64(h, 1));
}
#endif

struct WeightedRemainder {
    WordDivisor v;
    uint64_t weights[BLOCK_LIMBS];
    uint64_t blockShift;  // B^BLOCK_LIMBS mod d
    bool vectors = false;

    explicit WeightedRemainder(const WordDivisor& divisor) : v(divisor) {
        // The first eight weights by a chain, the others eight chains
        // abreast, each stepping by B^8 mod d.
        uint64_t w = 1 % v.d, b = LIMB_BASE % v.d;
        for (size_t j = 0; j < 8; ++j) {
            weights[j] = w;
            divideWord(w * b, v, &w);
        }
        for (size_t j = 8; j < BLOCK_LIMBS; ++j) divideWord(weights[j - 8] * w, v, &weights[j]);
        divideWord(weights[BLOCK_LIMBS - 8] * w, v, &blockShift);
#ifdef QUORVEL_VECTOR_LIMB_PRODUCT
        vectors = algebraState.limbProductVectorsAllowed && processorHasAvx2();
#endif
    }

    uint64_t blockSum(const Limb* block) const {
#ifdef QUORVEL_VECTOR_LIMB_PRODUCT
        if (vectors) return weightedSumVector(block, weights);
#endif
        return weightedSumPlain(block, weights, BLOCK_LIMBS);
    }

    // a[0..n) mod d: the top limbs that make no whole block first, as a
    // block of their own.
    uint64_t of(const Limb* a, size_t n) const {
        size_t i = n - n % BLOCK_LIMBS;
        uint64_t rem;
        divideWord(weightedSumPlain(a + i, weights, n - i), v, &rem);
        for (; i > 0; i -= BLOCK_LIMBS) {
            // rem * blockShift < 2^54 and the sum < 2^60.
            divideWord(rem * blockShift + blockSum(a + i - BLOCK_LIMBS), v, &rem);
        }
        return rem;
    }
};

// B^e mod d.
uint64_t limbBasePowerModulo(size_t e, const WordDivisor& v) {
    uint64_t r = 1 % v.d, b = LIMB_BASE % v.d;
    for (; e; e >>= 1) {
        if (e & 1) divideWord(r * b, v, &r);
        divideWord(b * b, v, &b);
    }
    return r;
}

// a[0..n) /= d in place for 2 <= d < B, n >= 4 * DIVISION_CHAINS_MIN: the
// limbs are cut into four runs, each divided in a chain of its own, so that
// four divisions overlap where one chain would wait for each in turn. A
// run's chain starts from the remainder of everything above it, which one
// pass of weighted sums (WeightedRemainder) gives first.
constexpr size_t DIVISION_CHAINS_MIN = 16;
uint64_t divideInFourChains(Limb* a, size_t n, const WordDivisor& v) {
    size_t run = n / 4, top = n - 3 * run;  // runs 0-2 of `run` limbs, run 3 of `top`
    Limb *a0 = a, *a1 = a + run, *a2 = a + 2 * run, *a3 = a + 3 * run;
    WeightedRemainder remainder(v);
    uint64_t r1 = remainder.of(a1, run), r2 = remainder.of(a2, run), r3 = remainder.of(a3, top), r0;
    // The remainder of the value above each run.
    uint64_t shift = limbBasePowerModulo(run, v);
    uint64_t in3 = 0, in2 = r3, in1, in0;
    divideWord(in2 * shift + r2, v, &in1);
    divideWord(in1 * shift + r1, v, &in0);
    r0 = in0, r1 = in1, r2 = in2, r3 = in3;
    for (size_t i = top; i-- > run;) a3[i] = Limb(divideWord(r3 * LIMB_BASE + a3[i], v, &r3));
    for (size_t i = run; i-- > 0;) {
        a0[i] = Limb(divideWord(r0 * LIMB_BASE + a0[i], v, &r0));
        a1[i] = Limb(divideWord(r1 * LIMB_BASE + a1[i], v, &r1));
        a2[i] = Limb(divideWord(r2 * LIMB_BASE + a2[i], v, &r2));
        a3[i] = Limb(divideWord(r3 * LIMB_BASE + a3[i], v, &r3));
    }
    return r0;
}

}  // namespace

Limb limbsDivideLimbInPlace(Limb* a, size_t n, Limb d) {
    if (d == 1) return 0;
    WordDivisor v = wordDivisor(d);
    if (n >= 4 * DIVISION_CHAINS_MIN) return Limb(divideInFourChains(a, n, v));
    uint64_t rem = 0;
    for (size_t i = n; i-- > 0;) a[i] = Limb(divideWord(rem * LIMB_BASE + a[i], v, &rem));
    return Limb(rem);
}

Limb natDivideLimbInPlace(Nat& a, Limb d) {
    Limb rem = limbsDivideLimbInPlace(a.data(), a.size(), d);
    natTrim(a);
    return rem;
}

// For a divisor below one limb the remainder is taken in four independent
// chains, one for the limbs at each position mod 4, each stepping by
// B^4 mod d; the four remainders are combined at the end. One chain alone
// would wait for every division before the next could start. Long numbers
// go by weighted sums (WeightedRemainder).
uint64_t natModuloWord(const Nat& a, uint64_t d) { return limbsModuloWord(a.data(), a.size(), d); }

uint64_t limbsModuloWord(const Limb* a, size_t n, uint64_t d) {
    if (d == 1) return 0;
    if (d < LIMB_BASE) {
        WordDivisor v = wordDivisor(d);
        if (n >= WEIGHTED_MODULO_MIN) return WeightedRemainder(v).of(a, n);
        uint64_t rem = 0;
        size_t i = n;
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
    for (size_t i = n; i-- > 0;) rem = (rem * LIMB_BASE + a[i]) % d;
    return uint64_t(rem);
}
