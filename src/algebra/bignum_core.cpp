// Linear limb arithmetic: comparison, addition, subtraction, and products
// and quotients by a single limb or word.
#include "algebra/bignum.h"

#include <algorithm>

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

// Each limb product is split into its high and low limb independently, so
// the only dependency from one limb to the next is a carry of 0 or 1.
Nat natMultiplyLimb(const Nat& a, Limb m) {
    if (m == 0 || a.empty()) return Nat();
    Nat r(a.size() + 1);
    Limb previousHigh = 0, carry = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        uint64_t p = uint64_t(a[i]) * m;
        Limb high = Limb(p / LIMB_BASE);
        Limb low = Limb(p - uint64_t(high) * LIMB_BASE);
        Limb s = low + previousHigh + carry;
        carry = s >= LIMB_BASE;
        r[i] = carry ? s - LIMB_BASE : s;
        previousHigh = high;
    }
    r[a.size()] = previousHigh + carry;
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

uint64_t natModuloWord(const Nat& a, uint64_t d) {
    if (d == 1) return 0;
    if (d < LIMB_BASE) {
        WordDivisor v = wordDivisor(d);
        uint64_t rem = 0;
        for (size_t i = a.size(); i-- > 0;) divideWord(rem * LIMB_BASE + a[i], v, &rem);
        return rem;
    }
    unsigned __int128 rem = 0;
    for (size_t i = a.size(); i-- > 0;) rem = (rem * LIMB_BASE + a[i]) % d;
    return uint64_t(rem);
}
