// Conversion between decimal digit text and limbs. A limb is exactly eight
// digits, so both directions are one linear pass. Sixteen characters (two
// limbs) are converted at a time in SSE2 registers where available, which
// keeps the work off the scalar multiplier; otherwise eight at a time inside
// a 64-bit word.
#include <cstring>

#include "algebra/bignum.h"
#include "base/abandon.h"

#if defined(__SSE2__) && !defined(QUORVEL_NO_SIMD)  // QUORVEL_NO_SIMD tries the plain code
#include <immintrin.h>
#define QUORVEL_SIMD_DIGITS 1
#endif

namespace {

// The value of eight ASCII digits, the first one most significant.
inline Limb parseEightDigits(const char* p) {
    uint64_t v;
    memcpy(&v, p, 8);
    v -= 0x3030303030303030ull;
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;       // pairs
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;     // quads
    return Limb((v * 10000 + (v >> 32)) & 0xFFFFFFFFull);  // all eight
}

inline Limb parseFewDigits(const char* p, size_t n) {
    Limb v = 0;
    for (size_t i = 0; i < n; ++i) v = v * 10 + Limb(p[i] - '0');
    return v;
}

#ifdef QUORVEL_SIMD_DIGITS
// Sixteen ASCII digits at p: out[0] receives the value of the last eight,
// out[1] that of the first eight. Digits are combined into pairs, quads and
// eights by multiply-add steps on 16-bit lanes.
inline void parseSixteenDigits(const char* p, Limb* out) {
    __m128i d = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8('0'));
    __m128i zero = _mm_setzero_si128();
    __m128i tenOne = _mm_set1_epi32(0x0001000A);
    __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(d, zero), tenOne),
                                    _mm_madd_epi16(_mm_unpackhi_epi8(d, zero), tenOne));
    __m128i quads = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));
    __m128i eights = _mm_madd_epi16(_mm_packs_epi32(quads, quads), _mm_set1_epi32(0x00012710));
    uint64_t both = uint64_t(_mm_cvtsi128_si64(eights));
    out[0] = Limb(both >> 32);
    out[1] = Limb(both);
}

// Writes the sixteen digits of two limbs, `pair[1]` first, `pair[0]` second.
// Each limb is split into quads with a multiply by 2^40/10^4, the quads into
// pairs and the pairs into digits with 16-bit high multiplies.
inline void writeSixteenDigits(const Limb* pair, char* out) {
    __m128i limbs = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair));
    __m128i v = _mm_shuffle_epi32(limbs, _MM_SHUFFLE(3, 0, 3, 1));  // 64-bit lanes: pair[1], pair[0]
    __m128i high = _mm_srli_epi64(_mm_mul_epu32(v, _mm_set1_epi32(109951163)), 40);
    __m128i low = _mm_sub_epi32(v, _mm_mul_epu32(high, _mm_set1_epi32(10000)));
    __m128i quads = _mm_or_si128(high, _mm_slli_epi64(low, 32));
    __m128i hundreds = _mm_srli_epi16(_mm_mulhi_epu16(quads, _mm_set1_epi32(5243)), 3);
    __m128i rest = _mm_sub_epi16(quads, _mm_mullo_epi16(hundreds, _mm_set1_epi32(100)));
    __m128i pairs = _mm_or_si128(hundreds, _mm_slli_epi32(rest, 16));
    __m128i tens = _mm_mulhi_epu16(pairs, _mm_set1_epi16(6554));
    __m128i units = _mm_sub_epi16(pairs, _mm_mullo_epi16(tens, _mm_set1_epi16(10)));
    __m128i digits = _mm_or_si128(tens, _mm_slli_epi16(units, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi8(digits, _mm_set1_epi8('0')));
}

// Writes the 8 * count digits of limbs[count-1] down to limbs[0], count a
// multiple of 4: the steps of writeSixteenDigits on four limbs at a time in
// AVX2 registers. Used when the processor has them.
__attribute__((target("avx2"))) void writeLimbDigitsVector(const Limb* limbs, size_t count, char* out) {
    const __m256i reciprocal = _mm256_set1_epi32(109951163), tenThousand = _mm256_set1_epi32(10000);
    const __m256i hundredth = _mm256_set1_epi32(5243), hundred = _mm256_set1_epi32(100);
    const __m256i tenth = _mm256_set1_epi16(6554), ten = _mm256_set1_epi16(10),
                  zeroChar = _mm256_set1_epi8('0');
    for (size_t i = count; i >= 4; i -= 4, out += 4 * LIMB_DIGITS) {
        __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(limbs + i - 4));
        __m256i v =
            _mm256_cvtepu32_epi64(_mm_shuffle_epi32(four, _MM_SHUFFLE(0, 1, 2, 3)));  // top limb first
        __m256i high = _mm256_srli_epi64(_mm256_mul_epu32(v, reciprocal), 40);
        __m256i low = _mm256_sub_epi32(v, _mm256_mul_epu32(high, tenThousand));
        __m256i quads = _mm256_or_si256(high, _mm256_slli_epi64(low, 32));
        __m256i hundreds = _mm256_srli_epi16(_mm256_mulhi_epu16(quads, hundredth), 3);
        __m256i rest = _mm256_sub_epi16(quads, _mm256_mullo_epi16(hundreds, hundred));
        __m256i pairs = _mm256_or_si256(hundreds, _mm256_slli_epi32(rest, 16));
        __m256i tens = _mm256_mulhi_epu16(pairs, tenth);
        __m256i units = _mm256_sub_epi16(pairs, _mm256_mullo_epi16(tens, ten));
        __m256i digits = _mm256_or_si256(tens, _mm256_slli_epi16(units, 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_add_epi8(digits, zeroChar));
    }
}
#endif

// Long conversions look for an abandonment once per this many limbs (two
// million digits, well under a millisecond). An abandoned computation's
// numbers are thrown away: reading gives zero, writing fills the rest of
// the text with zeros, so that it stays digits.
constexpr size_t LIMBS_PER_CHECK = size_t(1) << 18;

// Writes the 8 * count digits of limbs[count-1] down to limbs[0].
[[gnu::always_inline]] inline void writeLowerLimbs(const Limb* limbs, size_t count, char* out) {
    size_t i = count;
#ifdef QUORVEL_SIMD_DIGITS
    if (i >= 8 && processorHasAvx2()) {
        size_t vectored = i & ~size_t(3);
        writeLimbDigitsVector(limbs + (i - vectored), vectored, out);
        out += vectored * LIMB_DIGITS;
        i -= vectored;
    }
    for (; i >= 2; i -= 2) {
        writeSixteenDigits(limbs + (i - 2), out);
        out += 2 * LIMB_DIGITS;
    }
#endif
    while (i-- > 0) {
        limbWriteEightDigits(limbs[i], out);
        out += LIMB_DIGITS;
    }
}

inline int limbDecimalLength(Limb v) {
    int n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

}  // namespace

namespace {
// The digits from `digits` to `end` as limbs, the last eight first, into
// out[0], out[1], ...; the first limb may have fewer digits.
[[gnu::always_inline]] inline void readLowerLimbs(const char* digits, const char* end, Limb* out) {
    size_t i = 0;
#ifdef QUORVEL_SIMD_DIGITS
    for (; end - digits >= 2 * LIMB_DIGITS; i += 2) {
        end -= 2 * LIMB_DIGITS;
        parseSixteenDigits(end, out + i);
    }
#endif
    for (; end - digits >= LIMB_DIGITS; ++i) {
        end -= LIMB_DIGITS;
        out[i] = parseEightDigits(end);
    }
    if (end > digits) out[i] = parseFewDigits(digits, size_t(end - digits));
}
}  // namespace

Nat natFromDecimal(const char* digits, size_t length) {
    while (length > 0 && *digits == '0') {
        ++digits;
        --length;
    }
    Nat a((length + LIMB_DIGITS - 1) / LIMB_DIGITS);
    constexpr size_t BLOCK_DIGITS = LIMBS_PER_CHECK * LIMB_DIGITS;
    Limb* out = a.data();
    const char* end = digits + length;
    for (; size_t(end - digits) > BLOCK_DIGITS; end -= BLOCK_DIGITS, out += LIMBS_PER_CHECK) {
        if (abandonRequested()) return Nat();
        readLowerLimbs(end - BLOCK_DIGITS, end, out);
    }
    readLowerLimbs(digits, end, out);
    return a;
}

size_t limbsDecimalLength(const Limb* a, size_t n) {
    if (n == 0) return 1;
    return (n - 1) * LIMB_DIGITS + size_t(limbDecimalLength(a[n - 1]));
}
size_t natDecimalLength(const Nat& a) { return limbsDecimalLength(a.data(), a.size()); }

// With checks for Ctrl-C between blocks of limbs when `abandonable`.
[[gnu::always_inline]] inline char* writeDecimal(const Limb* a, size_t n, char* out, bool abandonable) {
    if (n == 0) {
        *out = '0';
        return out + 1;
    }
    out = wordWriteDecimal(a[n - 1], out);
    size_t i = n - 1;  // limbs below the top one still to write
    char* end = out + i * LIMB_DIGITS;
    for (; abandonable && i > LIMBS_PER_CHECK; i -= LIMBS_PER_CHECK) {
        if (abandonRequested()) {
            memset(out, '0', size_t(end - out));
            return end;
        }
        writeLowerLimbs(&a[i - LIMBS_PER_CHECK], LIMBS_PER_CHECK, out);
        out += LIMBS_PER_CHECK * LIMB_DIGITS;
    }
    writeLowerLimbs(a, i, out);
    return end;
}
char* natWriteDecimal(const Nat& a, char* out) { return writeDecimal(a.data(), a.size(), out, true); }
char* limbsWriteDecimal(const Limb* a, size_t n, char* out) { return writeDecimal(a, n, out, false); }

// Splits off the low 19 digits so that the word routine does the rest.
char* wideWriteDecimal(unsigned __int128 v, char* out) {
    constexpr uint64_t TEN19 = 10000000000000000000ull;
    if (uint64_t(v >> 64) == 0) return wordWriteDecimal(uint64_t(v), out);
    unsigned __int128 high = v / TEN19;
    uint64_t low = uint64_t(v - high * TEN19);
    out = wideWriteDecimal(high, out);
    for (int i = 18; i >= 0; --i) {
        out[i] = char('0' + low % 10);
        low /= 10;
    }
    return out + 19;
}
