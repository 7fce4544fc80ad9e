// Natural numbers of any length as little-endian limbs in base 10^8, and
// signed rationals built from them. This is the working representation of
// the number atoms: eight decimal digits per limb make the conversion from
// and to the atom text linear, and a limb product fits in 64 bits with room
// to accumulate over a thousand of them.
//
// A Nat is normalised: no zero limb at the top, zero is the empty vector.
// Routines taking raw limb pointers work on exactly the counts given.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "algebra/state.h"

using Limb = uint32_t;
constexpr Limb LIMB_BASE = 100000000;
constexpr int LIMB_DIGITS = 8;

// Storage for limb vectors. Large blocks are kept for reuse when freed:
// work on big numbers asks for the same few sizes step after step, and
// handing them back to the system costs page faults every time.
void* allocateLimbStorage(size_t bytes);
void freeLimbStorage(void* block, size_t bytes);

// Grows vectors without zero-filling the new limbs (every routine writes the
// limbs it asks room for), with storage from allocateLimbStorage.
template <class T>
struct LimbAllocator {
    using value_type = T;
    LimbAllocator() = default;
    template <class U>
    LimbAllocator(const LimbAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(allocateLimbStorage(n * sizeof(T))); }
    void deallocate(T* p, size_t n) { freeLimbStorage(p, n * sizeof(T)); }
    template <class U>
    void construct(U* p) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const LimbAllocator<U>&) const {
        return true;
    }
};

using Nat = std::vector<Limb, LimbAllocator<Limb>>;

#if defined(__x86_64__) && !defined(QUORVEL_NO_SIMD)
// Whether this processor runs the AVX2 loops of the limb routines (asked
// once; every vector path of the number routines asks here).
bool processorHasAvx2();
#endif

#ifdef QUORVEL_FUZZ
// The fuzzing build bounds time as well as steps: work on limbs is charged
// to the computation's step budget (a step per 512 limb operations), and
// an operation whose cost alone (in limb products) is too large abandons
// the computation; its caller then returns any well-formed number, which
// is never used.
void fuzzChargeWork(double limbOperations);
bool fuzzRefusesWork(double limbProducts);
#endif

// ---- basic operations (bignum_core.cpp) --------------------------------------
void natTrim(Nat& a);
Nat natFromWord(uint64_t v);
// True when a fits in 64 bits; then *v holds it.
bool natToWord(const Nat& a, uint64_t* v);
inline bool natIsOne(const Nat& a) { return a.size() == 1 && a[0] == 1; }
int natCompare(const Nat& a, const Nat& b);
Nat natAdd(const Nat& a, const Nat& b);
// a - b; requires a >= b.
Nat natSubtract(const Nat& a, const Nat& b);
// a + 1.
Nat natIncrement(const Nat& a);
// a * m for a single limb m (< LIMB_BASE).
Nat natMultiplyLimb(const Nat& a, Limb m);
// r[0..n] = a[0..n) * m for m < LIMB_BASE; r must not overlap a.
void limbsMultiplyLimb(Limb* r, const Limb* a, size_t n, Limb m);
// (algebraState.limbProductVectorsAllowed chooses the vector registers.)
// Replaces a by a / d for a single limb d > 0; returns the remainder.
Limb natDivideLimbInPlace(Nat& a, Limb d);
// The same on raw limbs a[0..n), left untrimmed.
Limb limbsDivideLimbInPlace(Limb* a, size_t n, Limb d);
// a mod d for a divisor d of up to 64 bits, d > 0.
uint64_t natModuloWord(const Nat& a, uint64_t d);
uint64_t limbsModuloWord(const Limb* a, size_t n, uint64_t d);

// Raw limb kernels shared by the multiplication and division files.
// r[0..n) = a[0..n) + b[0..m) with m <= n; returns the carry out (0 or 1).
Limb limbsAdd(Limb* r, const Limb* a, size_t n, const Limb* b, size_t m);
// a[0..n) -= b[0..m) with m <= n; returns the borrow out (0 or 1).
Limb limbsSubtractInPlace(Limb* a, size_t n, const Limb* b, size_t m);
// a[0..n) += b[0..m) with m <= n; returns the carry out (0 or 1).
Limb limbsAddInPlace(Limb* a, size_t n, const Limb* b, size_t m);

// ---- multiplication (bignum_multiply.cpp) ----------------------------------
Nat natMultiply(const Nat& a, const Nat& b);
// r[0..na+nb) = a * b for raw operands; r must not overlap them.
void limbsMultiply(Limb* r, const Limb* a, size_t na, const Limb* b, size_t nb);
// The same by schoolbook and Karatsuba alone, whatever the lengths.
void limbsMultiplyClassic(Limb* r, const Limb* a, size_t na, const Limb* b, size_t nb);

// ---- multiplication by transforms (bignum_transform.cpp) -------------------
// (algebraState.longestTransform bounds the transforms' length, and
// algebraState.transformVectorsAllowed chooses the vector registers.)
// r[0..na+nb) = a * b for na, nb >= 1, of any lengths; r must not overlap
// them.
void limbsMultiplyTransform(Limb* r, const Limb* a, size_t na, const Limb* b, size_t nb);

// ---- division (bignum_divide.cpp) ------------------------------------------
// Truncating division of a by b > 0: quotient into *q and remainder into *r,
// either may be null when not wanted.
void natDivide(const Nat& a, const Nat& b, Nat* q, Nat* r);
// a / b where b is known to divide a.
Nat natDivideExact(const Nat& a, const Nat& b);

// ---- greatest common divisor (bignum_gcd.cpp) ------------------------------
uint64_t wordGcd(uint64_t a, uint64_t b);
unsigned __int128 wideGcd(unsigned __int128 a, unsigned __int128 b);
// gcd(a, b); gcd(0, b) is b.
Nat natGcd(const Nat& a, const Nat& b);

// ---- decimal text (bignum_text.cpp) ----------------------------------------
// The value of `length` decimal digits (no leading zeros needed).
Nat natFromDecimal(const char* digits, size_t length);
// Number of decimal digits of a (1 for zero).
size_t natDecimalLength(const Nat& a);
// Writes exactly natDecimalLength(a) digits at out; returns the end.
char* natWriteDecimal(const Nat& a, char* out);
// The same for the normalised limbs a[0..n) (n = 0 for zero), whole even
// when Ctrl-C abandons the computation; the output must not overlap them.
size_t limbsDecimalLength(const Limb* a, size_t n);
char* limbsWriteDecimal(const Limb* a, size_t n, char* out);
// The number of decimal digits of v (1 for zero): the bit length gives it
// to within one, a power of ten settles which.
inline size_t wordDecimalLength(uint64_t v) {
    static constexpr uint64_t powers[20] = {1ull,
                                            10ull,
                                            100ull,
                                            1000ull,
                                            10000ull,
                                            100000ull,
                                            1000000ull,
                                            10000000ull,
                                            100000000ull,
                                            1000000000ull,
                                            10000000000ull,
                                            100000000000ull,
                                            1000000000000ull,
                                            10000000000000ull,
                                            100000000000000ull,
                                            1000000000000000ull,
                                            10000000000000000ull,
                                            100000000000000000ull,
                                            1000000000000000000ull,
                                            10000000000000000000ull};
    unsigned t = (unsigned(std::bit_width(v)) * 1233) >> 12;  // bits * log10(2), 0..19
    return t + (v >= powers[t]) + (v == 0);
}
// Writes the eight digits of v < LIMB_BASE, leading zeros included.
inline void limbWriteEightDigits(Limb v, char* out) {
    uint64_t x = uint64_t(v / 10000) | (uint64_t(v % 10000) << 32);  // two quads
    uint64_t hundreds = ((x * 5243) >> 19) & 0x0000007F0000007Full;
    x = hundreds | ((x - hundreds * 100) << 16);  // four pairs
    uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000Full;
    x = tens | ((x - tens * 10) << 8);  // eight digits
    x += 0x3030303030303030ull;
    memcpy(out, &x, 8);
}
// Writes the decimal digits of v so that they end just before `end`: eight
// at a time from the back while more than eight remain, then two at a time.
inline void wordWriteDigitsBefore(uint64_t v, char* end) {
    while (v >= 100000000) {
        limbWriteEightDigits(Limb(v % 100000000), end - 8);
        v /= 100000000;
        end -= 8;
    }
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char* p = end;
    while (v >= 100) {
        unsigned r = unsigned(v % 100);
        v /= 100;
        p -= 2;
        memcpy(p, pairs + 2 * r, 2);
    }
    if (v >= 10)
        memcpy(p - 2, pairs + 2 * v, 2);
    else
        p[-1] = char('0' + v);
}
// Decimal digits of a word: writes them at out, returns the end.
inline char* wordWriteDecimal(uint64_t v, char* out) {
    char* end = out + wordDecimalLength(v);
    wordWriteDigitsBefore(v, end);
    return end;
}
char* wideWriteDecimal(unsigned __int128 v, char* out);

// ---- the shape of a product by one limb (bignum_core.cpp) -------------------
// The limb count (n or n + 1) and decimal length of a[0..n) * m, for a
// normalised a (n >= 1) and 1 <= m < LIMB_BASE, found from the top limbs.
struct LimbProductShape {
    size_t limbs;
    size_t digits;
};
LimbProductShape limbProductShape(const Limb* a, size_t n, Limb m);

// ---- signed rationals (bignum_rational.cpp) --------------------------------
// num / den with den >= 1 and the sign apart; zero has negative false and
// den 1. `reduced` records that gcd(num, den) is known to be 1, which lets
// sums and products reduce with small gcds on the denominators instead of
// one gcd of the full result.
struct Rational {
    Nat num;
    Nat den;
    bool negative = false;
    bool reduced = false;
};

inline bool isInteger(const Rational& x) { return natIsOne(x.den); }
// Every result is in lowest terms with `reduced` set.
Rational rationalAdd(const Rational& x, const Rational& y);
Rational rationalMultiply(const Rational& x, const Rational& y);
// x / y for y nonzero.
Rational rationalDivide(const Rational& x, const Rational& y);
// Brings num / den to lowest terms (den > 0).
void rationalReduce(Rational& x);
