// Long division of limb strings: Knuth's algorithm D in base 10^8. Both
// operands are scaled so that the divisor's top limb is at least half the
// base; then each quotient limb is estimated from the top two limbs of the
// running remainder, corrected at most twice, and confirmed by one
// multiply-and-subtract pass.
#include "algebra/bignum.h"
#include "base/abandon.h"

namespace {

// u[0..n] -= q * v[0..n); returns true when the result went negative (then
// u holds it plus B^(n+1)).
bool multiplySubtract(Limb* u, const Limb* v, size_t n, Limb q) {
    uint64_t carry = 0;
    int64_t borrow = 0;
    for (size_t i = 0; i < n; ++i) {
        uint64_t p = uint64_t(q) * v[i] + carry;
        carry = p / LIMB_BASE;
        int64_t t = int64_t(u[i]) - int64_t(p - carry * LIMB_BASE) - borrow;
        borrow = t < 0;
        u[i] = Limb(t + (borrow ? LIMB_BASE : 0));
    }
    int64_t t = int64_t(u[n]) - int64_t(carry) - borrow;
    bool negative = t < 0;
    u[n] = Limb(negative ? t + LIMB_BASE : t);
    return negative;
}

// The quotient limb of u[0..n] / v[0..n) where u < B * v, v's top limb
// being at least B/2.
Limb estimateQuotientLimb(const Limb* u, const Limb* v, size_t n) {
    uint64_t top = uint64_t(u[n]) * LIMB_BASE + u[n - 1];
    uint64_t q = top / v[n - 1];
    uint64_t rest = top - q * v[n - 1];
    if (q >= LIMB_BASE) {
        q = LIMB_BASE - 1;
        rest = top - q * v[n - 1];
    }
    while (rest < LIMB_BASE && q * v[n - 2] > rest * LIMB_BASE + u[n - 2]) {
        --q;
        rest += v[n - 1];
    }
    return Limb(q);
}

void divideByLimb(const Nat& a, Limb d, Nat* q, Nat* r) {
    Nat quotient(a);
    Limb rem = natDivideLimbInPlace(quotient, d);
    if (r) *r = rem ? Nat(1, rem) : Nat();
    if (q) *q = std::move(quotient);
}

}  // namespace

namespace {
// An abandoned computation throws its numbers away: both results are zero.
void abandonDivision(Nat* q, Nat* r) {
    if (q) q->clear();
    if (r) r->clear();
}
// The quotient loop looks for an abandonment every this many quotient
// limbs; each costs a pass over the divisor's limbs.
constexpr size_t QUOTIENT_LIMBS_PER_CHECK = 64;
}  // namespace

void natDivide(const Nat& a, const Nat& b, Nat* q, Nat* r) {
    // Once an abandonment is pending (the divisor may then be a product cut
    // short to zero), nothing is divided.
    if (abandonRequested()) {
        abandonDivision(q, r);
        return;
    }
    if (natCompare(a, b) < 0) {
        if (r) *r = a;
        if (q) q->clear();
        return;
    }
#ifdef QUORVEL_FUZZ
    if (fuzzRefusesWork(double(a.size() - b.size() + 1) * double(b.size()))) {
        abandonDivision(q, r);
        return;
    }
#endif
    size_t n = b.size();
    if (n == 1) {
        divideByLimb(a, b[0], q, r);
        return;
    }
    size_t m = a.size() - n;
    Limb scale = Limb(LIMB_BASE / (uint64_t(b[n - 1]) + 1));
    Nat u = natMultiplyLimb(a, scale);
    u.resize(a.size() + 1, 0);
    Nat v = natMultiplyLimb(b, scale);
    Nat quotient(m + 1);
    for (size_t j = m + 1; j-- > 0;) {
        if (j % QUOTIENT_LIMBS_PER_CHECK == 0 && abandonRequested()) {
            abandonDivision(q, r);
            return;
        }
        Limb qj = estimateQuotientLimb(u.data() + j, v.data(), n);
        if (qj && multiplySubtract(u.data() + j, v.data(), n, qj)) {
            --qj;
            Limb carry = limbsAddInPlace(u.data() + j, n, v.data(), n);
            u[j + n] = Limb((u[j + n] + carry) % LIMB_BASE);
        }
        quotient[j] = qj;
    }
    if (q) {
        natTrim(quotient);
        *q = std::move(quotient);
    }
    if (r) {
        u.resize(n);
        natTrim(u);
        natDivideLimbInPlace(u, scale);
        *r = std::move(u);
    }
}

Nat natDivideExact(const Nat& a, const Nat& b) {
    if (natIsOne(b)) return a;
    Nat q;
    natDivide(a, b, &q, nullptr);
    return q;
}
