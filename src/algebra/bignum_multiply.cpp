// Multiplication of limb strings: column-wise schoolbook for short
// operands, Karatsuba above a threshold, and unbalanced products cut into
// balanced pieces.
#include <algorithm>
#include <cstring>

#include "algebra/bignum.h"

namespace {

// Below this many limbs (of the shorter operand) schoolbook is faster.
constexpr size_t KARATSUBA_THRESHOLD = 40;

// Column sums hold at most this many limb products (each below 10^16) plus a
// carry, well inside 64 bits.
constexpr size_t SCHOOLBOOK_MAX_COLUMN = 1024;

// r[0..na+nb) = a * b, one output column at a time so that no accumulator
// array is needed. Requires 1 <= nb <= na and nb <= SCHOOLBOOK_MAX_COLUMN.
void schoolbook(Limb* r, const Limb* a, size_t na, const Limb* b, size_t nb) {
    uint64_t carry = 0;
    for (size_t k = 0; k + 1 < na + nb; ++k) {
        size_t low = k >= na ? k - na + 1 : 0;
        size_t high = std::min(k, nb - 1);
        uint64_t even = carry, odd = 0;
        size_t j = low;
        for (; j + 1 <= high; j += 2) {
            even += uint64_t(a[k - j]) * b[j];
            odd += uint64_t(a[k - j - 1]) * b[j + 1];
        }
        if (j == high) even += uint64_t(a[k - j]) * b[j];
        uint64_t sum = even + odd;
        carry = sum / LIMB_BASE;
        r[k] = Limb(sum - carry * LIMB_BASE);
    }
    r[na + nb - 1] = Limb(carry);
}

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
        size_t length = std::min(nb, na - offset);
        if (length == nb)
            balancedMultiply(piece.data(), a + offset, b, nb);
        else
            limbsMultiply(piece.data(), b, nb, a + offset, length);
        limbsAddInPlace(r + offset, na + nb - offset, piece.data(), length + nb);
    }
}

Nat natMultiply(const Nat& a, const Nat& b) {
    if (a.empty() || b.empty()) return Nat();
    if (b.size() == 1) return natMultiplyLimb(a, b[0]);
    if (a.size() == 1) return natMultiplyLimb(b, a[0]);
    Nat r(a.size() + b.size());
    limbsMultiply(r.data(), a.data(), a.size(), b.data(), b.size());
    natTrim(r);
    return r;
}
