// Multiplication of limb strings: column-wise schoolbook for short
// operands, Karatsuba above a threshold, unbalanced products cut into
// balanced pieces, and transforms (bignum_transform.cpp) for long ones.
#include <algorithm>
#include <cstring>

#include "algebra/bignum.h"
#include "base/abandon.h"

#if defined(__SSE2__) && !defined(QUORVEL_NO_SIMD)  // QUORVEL_NO_SIMD tries the plain code
#include <emmintrin.h>
#define QUORVEL_SIMD_PRODUCTS 1
#endif

namespace {

// Below this many limbs (of the shorter operand) schoolbook is faster.
constexpr size_t KARATSUBA_THRESHOLD = 128;

// Column sums hold at most this many limb products (each below 10^16) plus a
// carry, well inside 64 bits.
constexpr size_t SCHOOLBOOK_MAX_COLUMN = 1024;
// From this many limbs of the shorter operand on, transforms are faster.
constexpr size_t TRANSFORM_THRESHOLD = 1500;

static_assert(KARATSUBA_THRESHOLD <= SCHOOLBOOK_MAX_COLUMN, "schoolbook columns would overflow");

// Schoolbook looks for an abandonment every this many output columns (each
// column is at most KARATSUBA_THRESHOLD limb products when it runs long):
// about 10^5 products, a fraction of a millisecond. A product cut short is
// thrown away by natMultiply.
constexpr size_t COLUMNS_PER_CHECK = 1024;

// Stores column sums (each below 2^64) as limbs, carrying from one to the
// next; returns the carry out of the last one.
inline uint64_t carryColumn(uint64_t sum, uint64_t carry, Limb* out) {
    uint64_t v = sum + carry;
    uint64_t next = v / LIMB_BASE;
    *out = Limb(v - next * LIMB_BASE);
    return next;
}

#ifdef QUORVEL_SIMD_PRODUCTS
// r[0..na+nb) = a * b, four output columns at a time: column k is the sum
// of a[k-j] * b[j], and four neighbouring columns take their a limbs from
// one unaligned load, multiplied by b[j] in both halves of two registers.
// Limbs of a outside 0..na-1 read as zero from a padded copy. Requires
// 1 <= nb <= na and nb <= SCHOOLBOOK_MAX_COLUMN.
void schoolbook(Limb* r, const Limb* a, size_t na, const Limb* b, size_t nb) {
    constexpr size_t PAD = 4;
    Limb padded[2 * PAD + KARATSUBA_THRESHOLD];  // enough for the Karatsuba base case
    Nat heapPadded;
    Limb* pa = padded;
    if (na + 2 * PAD > std::size(padded)) {
        heapPadded.resize(na + 2 * PAD);
        pa = heapPadded.data();
    }
    std::fill(pa, pa + PAD, 0);
    std::copy(a, a + na, pa + PAD);
    std::fill(pa + PAD + na, pa + 2 * PAD + na, 0);
    const Limb* ap = pa + PAD;  // ap[t] is a[t], or 0 for t in -PAD..-1 and na..na+PAD-1

    __m128i zero = _mm_setzero_si128();
    size_t columns = na + nb - 1;
    uint64_t carry = 0;
    for (size_t k = 0; k < columns; k += 4) {
        if (k % COLUMNS_PER_CHECK == 0 && abandonRequested()) return;
        // Columns k..k+3 take terms with k - (na-1) <= j <= k + 3; the
        // padding supplies the zeros where k+c-j leaves 0..na-1.
        size_t first = k > na - 1 ? k - (na - 1) : 0;
        size_t last = std::min(nb - 1, k + 3);
        __m128i sum01 = zero, sum23 = zero;
        for (size_t j = first; j <= last; ++j) {
            __m128i four =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(ap + ptrdiff_t(k) - ptrdiff_t(j)));
            __m128i bj = _mm_set1_epi32(int(b[j]));
            sum01 = _mm_add_epi64(sum01, _mm_mul_epu32(_mm_unpacklo_epi32(four, zero), bj));
            sum23 = _mm_add_epi64(sum23, _mm_mul_epu32(_mm_unpackhi_epi32(four, zero), bj));
        }
        alignas(16) uint64_t sums[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(sums), sum01);
        _mm_store_si128(reinterpret_cast<__m128i*>(sums + 2), sum23);
        size_t count = std::min<size_t>(4, columns - k);
        for (size_t c = 0; c < count; ++c) carry = carryColumn(sums[c], carry, r + k + c);
    }
    r[na + nb - 1] = Limb(carry);
}
#else
// r[0..na+nb) = a * b, one output column at a time so that no accumulator
// array is needed. Requires 1 <= nb <= na and nb <= SCHOOLBOOK_MAX_COLUMN.
void schoolbook(Limb* r, const Limb* a, size_t na, const Limb* b, size_t nb) {
    uint64_t carry = 0;
    for (size_t k = 0; k + 1 < na + nb; ++k) {
        if (k % COLUMNS_PER_CHECK == 0 && abandonRequested()) return;
        size_t low = k >= na ? k - na + 1 : 0;
        size_t high = std::min(k, nb - 1);
        uint64_t sum = 0;
        for (size_t j = low; j <= high; ++j) sum += uint64_t(a[k - j]) * b[j];
        carry = carryColumn(sum, carry, r + k);
    }
    r[na + nb - 1] = Limb(carry);
}
#endif

size_t karatsubaScratch(size_t n) {
    size_t total = 0;
    while (n >= KARATSUBA_THRESHOLD) {
        size_t high = n - n / 2;
        total += 4 * (high + 1);
        n = high + 1;
    }
    return total;
}

// r[0..2n) = a[0..n) * b[0..n). With a = a1*B^h + a0 and b likewise,
// the middle term is (a0+a1)(b0+b1) - a0*b0 - a1*b1.
void karatsuba(Limb* r, const Limb* a, const Limb* b, size_t n, Limb* scratch) {
    if (n < KARATSUBA_THRESHOLD) {
        schoolbook(r, a, n, b, n);
        return;
    }
    // Abandoned: the product is thrown away, so nothing more is done. Each
    // call above the threshold looks, so between two looks there is at most
    // one base case and the linear passes of one level.
    if (abandonRequested()) return;
    size_t h = n / 2, high = n - h;
    Limb* sumA = scratch;
    Limb* sumB = sumA + high + 1;
    Limb* middle = sumB + high + 1;
    Limb* deeper = middle + 2 * (high + 1);
    sumA[high] = limbsAdd(sumA, a + h, high, a, h);
    sumB[high] = limbsAdd(sumB, b + h, high, b, h);
    karatsuba(r, a, b, h, deeper);
    karatsuba(r + 2 * h, a + h, b + h, high, deeper);
    karatsuba(middle, sumA, sumB, high + 1, deeper);
    if (abandonRequested()) return;
    size_t middleLength = 2 * (high + 1);
    limbsSubtractInPlace(middle, middleLength, r, 2 * h);
    limbsSubtractInPlace(middle, middleLength, r + 2 * h, 2 * high);
    // The middle term is below 2*B^n, so limbs past r's end are zero.
    limbsAddInPlace(r + h, 2 * n - h, middle, std::min(middleLength, 2 * n - h));
}

void balancedMultiply(Limb* r, const Limb* a, const Limb* b, size_t n) {
    Nat scratch(karatsubaScratch(n) + 1);
    karatsuba(r, a, b, n, scratch.data());
}

}  // namespace

void limbsMultiply(Limb* r, const Limb* a, size_t na, const Limb* b, size_t nb) {
    if (std::min(na, nb) >= TRANSFORM_THRESHOLD) {
        limbsMultiplyTransform(r, a, na, b, nb);
        return;
    }
    limbsMultiplyClassic(r, a, na, b, nb);
}

void limbsMultiplyClassic(Limb* r, const Limb* a, size_t na, const Limb* b, size_t nb) {
    if (na < nb) {
        std::swap(a, b);
        std::swap(na, nb);
    }
    if (nb == 0) {
        std::fill(r, r + na, 0);
        return;
    }
    if (nb < KARATSUBA_THRESHOLD) {
        schoolbook(r, a, na, b, nb);
        return;
    }
    if (na == nb) {
        balancedMultiply(r, a, b, na);
        return;
    }
    // Cut the longer operand into pieces as long as the shorter one and add
    // the piece products at their offsets.
    std::fill(r, r + na + nb, 0);
    Nat piece(2 * nb);
    for (size_t offset = 0; offset < na; offset += nb) {
        if (abandonRequested()) return;
        size_t length = std::min(nb, na - offset);
        if (length == nb)
            balancedMultiply(piece.data(), a + offset, b, nb);
        else
            limbsMultiplyClassic(piece.data(), b, nb, a + offset, length);
        limbsAddInPlace(r + offset, na + nb - offset, piece.data(), length + nb);
    }
}

#ifdef QUORVEL_FUZZ
void fuzzChargeWork(double limbOperations) { fuzzChargeSteps(long(limbOperations / 512)); }

bool fuzzRefusesWork(double limbProducts) {
    fuzzChargeWork(limbProducts);
    if (limbProducts <= 5e7) return false;
    if (baseState.abandonReason == ABANDON_NONE) baseState.abandonReason = ABANDON_INTERRUPT;
    return true;
}
#endif

// An abandoned computation throws its numbers away, so once an abandonment
// is pending any well-formed value will do: the kernels stop part way and
// the product is zero, as when the fuzzing build refuses the work.
Nat natMultiply(const Nat& a, const Nat& b) {
    if (a.empty() || b.empty() || abandonRequested()) return Nat();
#ifdef QUORVEL_FUZZ
    if (fuzzRefusesWork(double(a.size()) * double(b.size()))) return Nat();
#endif
    if (b.size() == 1) return natMultiplyLimb(a, b[0]);
    if (a.size() == 1) return natMultiplyLimb(b, a[0]);
    Nat r(a.size() + b.size());
    limbsMultiply(r.data(), a.data(), a.size(), b.data(), b.size());
    if (abandonRequested()) return Nat();
    natTrim(r);
    return r;
}
