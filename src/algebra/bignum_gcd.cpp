// Greatest common divisors: binary gcd on machine words, and Lehmer's
// algorithm on limb strings. Lehmer runs Euclid on the leading 62 bits of
// both numbers for as long as the quotients are certain, collecting the
// steps in a 2x2 matrix, and then applies the matrix to the full numbers in
// one linear pass: about thirty bits of progress per pass instead of one
// long division per Euclid step.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "algebra/bignum.h"
#include "base/abandon.h"

uint64_t wordGcd(uint64_t a, uint64_t b) {
    if (a == 0) return b;
    if (b == 0) return a;
    int shift = __builtin_ctzll(a | b);
    a >>= __builtin_ctzll(a);
    do {
        b >>= __builtin_ctzll(b);
        if (a > b) std::swap(a, b);
        b -= a;
    } while (b);
    return a << shift;
}

namespace {
using Wide = unsigned __int128;
inline int wideTrailingZeros(unsigned __int128 v) {
    uint64_t low = uint64_t(v);
    return low ? __builtin_ctzll(low) : 64 + __builtin_ctzll(uint64_t(v >> 64));
}
inline bool fitsWord(unsigned __int128 v) { return uint64_t(v >> 64) == 0; }
}  // namespace

unsigned __int128 wideGcd(unsigned __int128 a, unsigned __int128 b) {
    if (a == 0) return b;
    if (b == 0) return a;
    int shift = std::min(wideTrailingZeros(a), wideTrailingZeros(b));
    a >>= wideTrailingZeros(a);
    do {
        if (fitsWord(a) && fitsWord(b)) return Wide(wordGcd(uint64_t(a), uint64_t(b))) << shift;
        b >>= wideTrailingZeros(b);
        if (a > b) std::swap(a, b);
        b -= a;
    } while (b);
    return a << shift;
}

namespace {

// The cofactor bound keeps every product of a cofactor and a limb, and
// the sum of two of them, inside a signed 64-bit word.
constexpr int64_t COFACTOR_LIMIT = int64_t(1) << 32;

struct LehmerMatrix {
    int64_t a = 1, b = 0, c = 0, d = 1;
};

// The leading 62 bits of x and y, both cut at the same position, where x is
// the larger and has at least three limbs.
void leadingBits(const Nat& x, const Nat& y, uint64_t* xTop, uint64_t* yTop) {
    size_t k = x.size() - 3;
    auto top = [k](const Nat& v) {
        unsigned __int128 t = 0;
        for (size_t i = k + 3; i-- > k;) t = t * LIMB_BASE + (i < v.size() ? v[i] : 0);
        return t;
    };
    unsigned __int128 tx = top(x), ty = top(y);
    int bits =
        128 - (uint64_t(tx >> 64) ? __builtin_clzll(uint64_t(tx >> 64)) : 64 + __builtin_clzll(uint64_t(tx)));
    int shift = bits > 62 ? bits - 62 : 0;
    *xTop = uint64_t(tx >> shift);
    *yTop = uint64_t(ty >> shift);
}

// Euclid on the leading bits while the quotient is the same for both ends of
// the interval the true values lie in (Knuth's condition).
LehmerMatrix lehmerSteps(uint64_t xTop, uint64_t yTop) {
    LehmerMatrix m;
    int64_t x = int64_t(xTop), y = int64_t(yTop);
    for (;;) {
        if (y + m.c <= 0 || y + m.d <= 0) break;
        int64_t q = (x + m.a) / (y + m.c);
        if (q != (x + m.b) / (y + m.d)) break;
        int64_t c = m.a - q * m.c, d = m.b - q * m.d;
        if (c >= COFACTOR_LIMIT || -c >= COFACTOR_LIMIT || d >= COFACTOR_LIMIT || -d >= COFACTOR_LIMIT) break;
        m.a = m.c;
        m.b = m.d;
        m.c = c;
        m.d = d;
        int64_t t = x - q * y;
        x = y;
        y = t;
    }
    return m;
}

// (x, y) = (m.a*x + m.b*y, m.c*x + m.d*y) in one pass, in place, where both
// results are known to be non-negative and x is the longer. Limb i of each
// result needs only limb i of x and y and the carries, so each is written
// over the limb it was made from. A bias of BIAS_LIMBS limbs keeps the sums
// non-negative, so that the carries come from unsigned divisions by the base.
void combineInPlace(Nat& x, Nat& y, const LehmerMatrix& m) {
    constexpr uint64_t BIAS_LIMBS = uint64_t(1) << 35;  // B * 2^35 < 2^62, above any |sum| < 2^61
    constexpr uint64_t BIAS = BIAS_LIMBS * LIMB_BASE;
    size_t n = x.size();
    y.resize(n, 0);
    int64_t carryX = 0, carryY = 0;
    Limb* xs = x.data();
    Limb* ys = y.data();
    for (size_t i = 0; i < n; ++i) {
        int64_t u = int64_t(xs[i]), v = int64_t(ys[i]);
        uint64_t sx = uint64_t(carryX + m.a * u + m.b * v) + BIAS;
        uint64_t sy = uint64_t(carryY + m.c * u + m.d * v) + BIAS;
        uint64_t qx = sx / LIMB_BASE, qy = sy / LIMB_BASE;
        xs[i] = Limb(sx - qx * LIMB_BASE);
        ys[i] = Limb(sy - qy * LIMB_BASE);
        carryX = int64_t(qx) - int64_t(BIAS_LIMBS);
        carryY = int64_t(qy) - int64_t(BIAS_LIMBS);
    }
    // Both results are remainders of Euclid's sequence, below the old x:
    // nothing is left to carry, but a carry is kept rather than lost.
    if (carryX > 0) x.push_back(Limb(carryX));
    if (carryY > 0) y.push_back(Limb(carryY));
    natTrim(x);
    natTrim(y);
}

// ---- long pairs: reductions read from their leading limbs --------------------
// A pair of long numbers is reduced by a matrix found on its leading limbs
// alone: Euclid's steps on the top 2h limbs of both, themselves reduced the
// same way, shed about h limbs, and the matrix of those steps applied to
// the whole pair by long products sheds about as many. Every matrix used is
// a product of Euclid steps, row swaps and row negations, so its
// determinant is 1 or -1 and the pair keeps its gcd whatever the leading
// limbs missed; a reduction that did not shorten the larger number by at
// least half the limbs hoped for is not taken, and a plain step is made
// instead.

struct Signed {
    Nat magnitude;
    bool negative = false;
};

Signed signedSum(Signed x, Signed y) {
    if (x.negative == y.negative) return {natAdd(x.magnitude, y.magnitude), x.negative};
    if (natCompare(x.magnitude, y.magnitude) < 0) std::swap(x, y);
    Nat d = natSubtract(x.magnitude, y.magnitude);
    bool negative = x.negative && !d.empty();
    return {std::move(d), negative};
}

Signed signedProduct(const Signed& x, const Nat& y) {
    Nat p = natMultiply(x.magnitude, y);
    bool negative = x.negative && !p.empty();
    return {std::move(p), negative};
}

Signed signedOf(int64_t v) {
    uint64_t magnitude = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    return {magnitude ? natFromWord(magnitude) : Nat(), v < 0};
}

// (x', y') = M (x, y).
struct Matrix {
    Signed e[2][2];
};

Matrix identityMatrix() {
    Matrix m;
    m.e[0][0].magnitude = m.e[1][1].magnitude = Nat(1, 1);
    return m;
}

// Row i of l times the columns of r.
Matrix matrixProduct(const Matrix& l, const Matrix& r) {
    Matrix p;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            Signed u = signedProduct(l.e[i][0], r.e[0][j].magnitude),
                   v = signedProduct(l.e[i][1], r.e[1][j].magnitude);
            u.negative = u.negative != r.e[0][j].negative && !u.magnitude.empty();
            v.negative = v.negative != r.e[1][j].negative && !v.magnitude.empty();
            p.e[i][j] = signedSum(std::move(u), std::move(v));
        }
    return p;
}

// Records the step l (already applied to the pair) in *m: *m = l * *m.
void record(Matrix* m, const Matrix& l) {
    if (m) *m = matrixProduct(l, *m);
}

void swapPair(Nat& a, Nat& b, Matrix* m) {
    std::swap(a, b);
    if (m) {
        std::swap(m->e[0][0], m->e[1][0]);
        std::swap(m->e[0][1], m->e[1][1]);
    }
}

// One step on a >= b, b longer than a word: Lehmer's matrix from the leading
// bits, or a long division where the quotient is too large for it.
void euclidStep(Nat& a, Nat& b, Matrix* m) {
    uint64_t xTop, yTop;
    leadingBits(a, b, &xTop, &yTop);
    LehmerMatrix l = lehmerSteps(xTop, yTop);
    if (l.b == 0) {
        Nat q, r;
        natDivide(a, b, m ? &q : nullptr, &r);
        a = std::move(b);
        b = std::move(r);
        if (m) {
            Matrix step;
            step.e[0][1].magnitude = Nat(1, 1);
            step.e[1][0].magnitude = Nat(1, 1);
            step.e[1][1] = {std::move(q), true};
            natTrim(step.e[1][1].magnitude);
            if (step.e[1][1].magnitude.empty()) step.e[1][1].negative = false;
            record(m, step);
        }
        return;
    }
    combineInPlace(a, b, l);
    if (m) {
        Matrix step;
        step.e[0][0] = signedOf(l.a);
        step.e[0][1] = signedOf(l.b);
        step.e[1][0] = signedOf(l.c);
        step.e[1][1] = signedOf(l.d);
        record(m, step);
    }
    if (natCompare(a, b) < 0) swapPair(a, b, m);
}

// Below this many limbs to shed, plain steps cost less than a reduction by
// the leading limbs.
constexpr size_t PREFIX_MIN_SHED = 48;
// Pairs from this many limbs on are reduced by their leading limbs.
constexpr size_t PREFIX_MIN_LENGTH = 400;

void reduceBelow(Nat& a, Nat& b, size_t stop, Matrix* m);

enum class Shed { DONE, NOT_TRIED, NO_GAIN };

// Sheds about h limbs from a >= b through their top 2h limbs. The pair is
// left unchanged when b is too short for that (NOT_TRIED: a division comes
// first) or when too little was gained (NO_GAIN).
Shed shedByLeadingLimbs(Nat& a, Nat& b, size_t h, Matrix* m) {
    size_t n = a.size();
    if (2 * h >= n) return Shed::NOT_TRIED;
    size_t cut = n - 2 * h;
    if (b.size() <= cut + h) return Shed::NOT_TRIED;
    Nat x(a.begin() + ptrdiff_t(cut), a.end()), y(b.begin() + ptrdiff_t(cut), b.end());
    Matrix p = identityMatrix();
    reduceBelow(x, y, h, &p);
    if (abandonRequested()) return Shed::NO_GAIN;
    Signed u = signedSum(signedProduct(p.e[0][0], a), signedProduct(p.e[0][1], b));
    Signed v = signedSum(signedProduct(p.e[1][0], a), signedProduct(p.e[1][1], b));
    if (abandonRequested()) return Shed::NO_GAIN;
    // Rows negated and swapped so that both are non-negative and the first
    // is the larger.
    for (int i = 0; i < 2; ++i) {
        Signed& w = i == 0 ? u : v;
        if (!w.negative) continue;
        w.negative = false;
        for (Signed& e : p.e[i]) e.negative = !e.negative && !e.magnitude.empty();
    }
    if (natCompare(u.magnitude, v.magnitude) < 0) {
        std::swap(u, v);
        std::swap(p.e[0], p.e[1]);
    }
    // Leading limbs that misled show as a pair that did not get shorter;
    // at least half of the limbs hoped for must be gone.
    if (u.magnitude.size() + h / 2 > n) return Shed::NO_GAIN;
    a = std::move(u.magnitude);
    b = std::move(v.magnitude);
    record(m, p);
    return Shed::DONE;
}

// Reduces a >= b in place until b has at most `stop` limbs (stop >= 4, so
// that every step has numbers longer than a word); *m, when given, is
// multiplied by every step made.
// Once a reduction by the leading limbs fails (where the gcd is long, the
// pair has fewer limbs left to shed than hoped), only shorter ones are
// tried, so that failures cost no more than a few successes.
void reduceBelow(Nat& a, Nat& b, size_t stop, Matrix* m) {
    size_t ceiling = SIZE_MAX;
    while (b.size() > stop) {
        if (abandonRequested()) return;
        size_t h = std::min({a.size() - stop, a.size() / 4, ceiling});
        if (h >= PREFIX_MIN_SHED) {
            Shed done = shedByLeadingLimbs(a, b, h, m);
            if (done == Shed::DONE) continue;
            if (done == Shed::NO_GAIN) ceiling = h / 2;
        }
        euclidStep(a, b, m);
    }
}

}  // namespace

Nat natGcd(const Nat& a0, const Nat& b0) {
#ifdef QUORVEL_FUZZ
    if (fuzzRefusesWork(double(a0.size()) * double(b0.size()))) return Nat(1, 1);
#endif
    // One operand of a word (the denominators of a running sum of terms
    // 1/k): one remainder pass over the other, which is not copied.
    uint64_t w;
    const Nat* other = natToWord(b0, &w) ? &a0 : natToWord(a0, &w) ? &b0 : nullptr;
    if (other) {
        if (w == 0) return *other;
        uint64_t v;
        uint64_t rest = natToWord(*other, &v) ? v % w : natModuloWord(*other, w);
        return natFromWord(wordGcd(w, rest));
    }
    Nat a = a0, b = b0;
    if (natCompare(a, b) < 0) std::swap(a, b);
    size_t ceiling = SIZE_MAX;  // as in reduceBelow
    while (!b.empty()) {
        // Each round is a pass over the limbs; an abandoned computation
        // throws the result away, and one is as good as any.
        if (abandonRequested()) return Nat(1, 1);
        uint64_t aw, bw;
        if (natToWord(b, &bw)) {
            uint64_t rest = natToWord(a, &aw) ? aw % bw : natModuloWord(a, bw);
            return natFromWord(wordGcd(bw, rest));
        }
        // Here a >= b > 2^64, so a has at least three limbs.
        if (size_t h = std::min(a.size() / 4, ceiling);
            b.size() >= PREFIX_MIN_LENGTH && h >= PREFIX_MIN_SHED) {
            Shed done = shedByLeadingLimbs(a, b, h, nullptr);
            if (done == Shed::DONE) continue;
            if (done == Shed::NO_GAIN) ceiling = h / 2;
        }
        euclidStep(a, b, nullptr);
    }
    return a;
}
