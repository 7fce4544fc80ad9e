// A product by one limb computed in place and written as decimal text in
// the same pass: the step of a running product (n! by a loop), whose limbs
// are kept from one step to the next and whose text is needed every step.
// The text's length is worked out first from the top limbs, so that the
// digits of each limb can go straight to their place while it is made.
#include "algebra/bignum.h"

#if defined(__x86_64__) && !defined(QUORVEL_NO_SIMD)  // QUORVEL_NO_SIMD tries the plain code
#include <immintrin.h>
#define QUORVEL_VECTOR_LIMB_TEXT 1
#endif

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

#ifdef QUORVEL_VECTOR_LIMB_TEXT
// A constant the compiler may not fold into the code that uses it: it would
// turn the 16-bit products below into longer runs of shifts and adds.
template <class T>
__attribute__((target("avx2"))) inline __m256i opaque(T value) {
    __m256i v = sizeof(T) == 2 ? _mm256_set1_epi16(int16_t(value)) : _mm256_set1_epi32(int32_t(value));
    asm("" : "+x"(v));
    return v;
}

// Writes the digits of limbs[0..count), count a multiple of 8, so that
// limb i's eight end at end - 8 i; eight limbs a step. The limbs are placed
// so that the pair unpacking below yields the digits in text order; each
// limb is split into two quads, the quads into pairs, the pairs into
// digits, with every lane of the registers in use at each stage.
__attribute__((target("avx2"))) void writeLimbsBackward(const Limb* limbs, size_t count, char* end) {
    const __m256i textOrder = _mm256_setr_epi32(7, 6, 3, 2, 5, 4, 1, 0);
    const __m256i quadReciprocal = opaque(uint32_t(6871948)), quadMultiple = opaque(uint32_t(655359999));
    const __m256i hundredth = opaque(uint16_t(5243)), hundred = opaque(uint16_t(100));
    const __m256i tenth = opaque(uint16_t(6554)), tenMultiple = opaque(uint16_t(2559));
    const __m256i zeroChar = _mm256_set1_epi8('0');
    for (size_t i = 0; i < count; i += 8) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(limbs + i));
        v = _mm256_permutevar8x32_epi32(v, textOrder);
        // v / 10^4 as (v >> 4) / 625 by a reciprocal, exact for v < 10^8.
        __m256i x = _mm256_srli_epi32(v, 4);
        __m256i evenHigh = _mm256_srli_epi64(_mm256_mul_epu32(x, quadReciprocal), 32);
        __m256i oddHigh = _mm256_mul_epu32(_mm256_srli_epi64(x, 32), quadReciprocal);
        __m256i high = _mm256_blend_epi32(evenHigh, oddHigh, 0xAA);
        // high + (v - 10^4 high) << 16, taken modulo 2^32: the high quad in
        // the low half of each lane, the low quad in the upper half.
        __m256i quads = _mm256_sub_epi32(_mm256_slli_epi32(v, 16), _mm256_mullo_epi32(high, quadMultiple));
        __m256i hundreds = _mm256_srli_epi16(_mm256_mulhi_epu16(quads, hundredth), 3);
        __m256i rest = _mm256_sub_epi16(quads, _mm256_mullo_epi16(hundreds, hundred));
        __m256i pairs[2] = {_mm256_unpacklo_epi16(hundreds, rest), _mm256_unpackhi_epi16(hundreds, rest)};
        // A pair p = 10 tens + units becomes the bytes tens, units: that is
        // 256 p - 2559 tens.
        char* out = end - LIMB_DIGITS * (i + 8);
        for (int k = 0; k < 2; ++k) {
            __m256i tens = _mm256_mulhi_epu16(pairs[k], tenth);
            __m256i digits = _mm256_sub_epi16(_mm256_slli_epi16(pairs[k], 8), _mm256_mullo_epi16(tens, tenMultiple));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * k), _mm256_add_epi8(digits, zeroChar));
        }
    }
}

// a[0..count) *= m in place, count a multiple of 8, eight limbs a step.
// For p = a[i] m the high limb is estimated as (a[i] floor(2^32 m / B))
// >> 32, the true one or one below, and one comparison fixes it; the low
// limb is p - high B modulo 2^32. Then s[i] = low[i] + high[i-1] carries
// into limb i+1 exactly when s[i] >= B, unless the carry s[i] receives
// lifts B - 1 to B: that limb is left as B, which keeps the value right,
// and the return value says so (about one limb in 10^8). *state carries
// the high limb and the carry from one call to the next.
__attribute__((target("avx2"))) bool multiplyLimbInPlace(Limb* a, size_t count, Limb m, CarryState* state) {
    const __m256i factor = _mm256_set1_epi32(int(m));
    const __m256i reciprocal = _mm256_set1_epi32(int(uint32_t((uint64_t(m) << 32) / LIMB_BASE)));
    const __m256i base = _mm256_set1_epi32(LIMB_BASE), top = _mm256_set1_epi32(LIMB_BASE - 1);
    const __m256i up = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);  // lane i takes lane i-1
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
        __m256i carry = _mm256_cmpgt_epi32(s, top);  // all ones where s >= B
        __m256i carryRotated = _mm256_permutevar8x32_epi32(carry, up);
        __m256i carryIn = _mm256_blend_epi32(carryRotated, previousCarry, 0x01);
        previousCarry = carryRotated;
        __m256i t = _mm256_sub_epi32(_mm256_sub_epi32(s, _mm256_and_si256(carry, base)), carryIn);
        largest = _mm256_max_epu32(largest, t);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + i), t);
    }
    state->high = Limb(_mm256_cvtsi256_si32(previousHigh));
    state->carry = Limb(_mm256_cvtsi256_si32(previousCarry)) & 1;
    __m256i beyond = _mm256_cmpgt_epi32(largest, top);
    return _mm256_testz_si256(beyond, beyond);
}

// The two passes above in slices that stay in the first-level cache.
bool multiplyWriteVector(Limb* a, size_t count, Limb m, char* end, CarryState* state) {
    constexpr size_t SLICE = 512;
    bool normal = true;
    for (size_t i = 0; i < count; i += SLICE) {
        size_t n = count - i < SLICE ? count - i : SLICE;
        normal &= multiplyLimbInPlace(a + i, n, m, state);
        writeLimbsBackward(a + i, n, end - LIMB_DIGITS * i);
    }
    return normal;
}

bool haveVectorLimbText() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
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

void limbsMultiplyLimbWriting(Limb* a, size_t n, Limb m, const LimbProductShape& shape, char* out) {
#ifdef QUORVEL_FUZZ
    fuzzChargeWork(double(n));
#endif
    size_t top = shape.limbs - 1;  // the limbs below it take eight digits each
    char* end = out + shape.digits;
    // Zero limbs at the bottom (a running product gathers factors of ten)
    // stay zero: only their digits are written.
    size_t i = 0;
    while (i + 8 <= top && eightLimbsZero(a + i)) i += 8;
    while (i < top && a[i] == 0) ++i;
    memset(end - LIMB_DIGITS * i, '0', LIMB_DIGITS * i);
    CarryState state;
    bool normal = true;
#ifdef QUORVEL_VECTOR_LIMB_TEXT
    if (top - i >= 8 && algebraState.limbProductVectorsAllowed && haveVectorLimbText()) {
        size_t count = (top - i) & ~size_t(7);
        normal = multiplyWriteVector(a + i, count, m, end - LIMB_DIGITS * i, &state);
        i += count;
    }
#endif
    for (; i < n; ++i) {
        SplitProduct p = splitProduct(a[i], m);
        Limb s = p.low + state.high + state.carry;
        state.carry = s >= LIMB_BASE;
        a[i] = state.carry ? s - LIMB_BASE : s;
        state.high = p.high;
        if (i < top) limbWriteEightDigits(a[i], end - LIMB_DIGITS * (i + 1));
    }
    if (shape.limbs > n) a[n] = state.high + state.carry;
    if (!normal) {
        // Limbs left at B by the vector code: carry them on and write the
        // digits again.
        for (size_t j = 0; j < top; ++j) {
            if (a[j] >= LIMB_BASE) {
                a[j] -= LIMB_BASE;
                ++a[j + 1];
            }
            limbWriteEightDigits(a[j], end - LIMB_DIGITS * (j + 1));
        }
    }
    wordWriteDecimal(a[top], out);
}
