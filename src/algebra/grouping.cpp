// Sums of monomials the factor search need not search, and value
// fingerprints of polynomial trees.
//
// Below depth 0 the search succeeds only by turning the whole sum into one
// product. Every element it builds there multiplies out, without collecting
// like terms, into exactly the terms it stands for, each once (a merge
// x^u*f(...) keeps this, and a sum can stand in it only to the first power),
// so a factored sum is x^u*B for a name x dividing every term, or a product
// A*B of two sums of two or more terms whose products a_i*b_j are all
// different: its terms. Weight the exponents so that one term of the sum is
// lowest and one highest: they are a0*b0 and a1*b1, for the lowest and
// highest terms of A and of B, and their product is that of the other two
// terms a0*b1 and a1*b0. A sum with no name in every term that has no such
// pair for some weighting, or that is irreducible, cannot be factored.
#include "algebra/grouping.h"

#include <cstring>
#include <unordered_map>

#include "algebra/modular_poly.h"

namespace {

constexpr uint64_t M61 = (uint64_t(1) << 61) - 1;

uint64_t mulM61(uint64_t a, uint64_t b) {
    unsigned __int128 z = (unsigned __int128)a * b;
    uint64_t r = uint64_t(z & M61) + uint64_t(z >> 61);
    return r >= M61 ? r - M61 : r;
}
uint64_t addMod64(uint64_t a, uint64_t b, uint64_t p) {
    uint64_t s = a + b;
    return s >= p ? s - p : s;
}
// Products modulo p: the prime 2^61-1 by its shape, primes below 2^32 in
// 64 bits.
uint64_t mulMod64(uint64_t a, uint64_t b, uint64_t p) { return p == M61 ? mulM61(a, b) : a * b % p; }
uint64_t powMod64(uint64_t a, uint64_t e, uint64_t p) {
    uint64_t r = 1 % p;
    for (; e; e >>= 1) {
        if (e & 1) r = mulMod64(r, a, p);
        a = mulMod64(a, a, p);
    }
    return r;
}
// The inverse of a (not a multiple of p) modulo the prime p, by Euclid.
uint64_t inverse64(uint64_t a, uint64_t p) {
    __int128 t = 0, newT = 1, r = p, newR = a % p;
    while (newR) {
        __int128 q = r / newR;
        __int128 x = t - q * newT;
        t = newT;
        newT = x;
        x = r - q * newR;
        r = newR;
        newR = x;
    }
    return uint64_t(t < 0 ? t + p : t);
}

// The value of a number atom modulo the prime p (2^61-1 or below 2^32);
// false when its denominator is a multiple of p.
bool residueOf(const Node* number, uint64_t p, uint64_t* residue) {
    uint64_t num = 0, v = 0;
    bool slash = false;
    for (const char* c = textOf(number); *c; ++c) {
        if (*c == '/') {
            num = v;
            v = 0;
            slash = true;
            continue;
        }
        v = addMod64(mulMod64(v, 10, p), uint64_t(*c - '0'), p);
    }
    uint64_t den = 1;
    if (slash)
        den = v;
    else
        num = v;
    if (den == 0) return false;
    uint64_t r = den == 1 ? num : mulMod64(num, inverse64(den, p), p);
    *residue = (number->kind & K_NEGATIVE) && r ? p - r : r;
    return true;
}

bool isPlainNumberAtom(const Node* n) {
    return isAtom(n) && (n->kind & K_NUMBER) && !(n->flags & F_PREFIXES);
}
// A name other than i; one with a minus mark is a name of its own, which
// sums and products never merge with the name without it.
bool isPlainName(const Node* n) {
    return isAtom(n) && !(n->kind & K_NUMBER) && !(n->flags & F_PREFIXES) && strcmp(textOf(n), "i") != 0;
}

bool sameName(const Node* a, const Node* b) {
    return ((a->kind ^ b->kind) & K_NEGATIVE) == 0 && strcmp(textOf(a), textOf(b)) == 0;
}
// A whole exponent from 1 to 10000, or 0.
int positiveExponent(const Node* n) {
    if (!isPlainNumberAtom(n) || (n->kind & (K_NEGATIVE | K_FRACTION | K_ZERO))) return 0;
    long v = 0;
    for (const char* c = textOf(n); *c; ++c) {
        v = v * 10 + (*c - '0');
        if (v > 10000) return 0;
    }
    return int(v);
}

int nameIndex(TermList& terms, const Node* name) {
    for (size_t i = 0; i < terms.names.size(); ++i)
        if (sameName(terms.names[i], name)) return int(i);
    terms.names.push_back(name);
    for (auto& e : terms.exponents) e.push_back(0);
    return int(terms.names.size()) - 1;
}

// One factor of a monomial into the last term; false when it is not one.
bool readFactor(TermList& terms, const Node* f) {
    const Node*& coefficient = terms.coefficients.back();
    if (isPlainNumberAtom(f)) {
        if (coefficient) return false;
        coefficient = f;
        return true;
    }
    const Node* name = f;
    int power = 1;
    if (isOp(f, OpPower) && !(f->flags & F_PREFIXES)) {
        name = leftOf(f);
        power = positiveExponent(rightOf(f));
    }
    if (!power || !isPlainName(name)) return false;
    int i = nameIndex(terms, name);
    std::vector<int>& e = terms.exponents.back();
    if (e[i]) return false;
    e[i] = power;
    return true;
}

uint64_t hashExponents(const std::vector<int>& e, uint64_t seed) {
    uint64_t h = seed;
    for (int v : e) h = (h ^ uint64_t(v)) * 0x100000001B3ull;
    return h;
}

// The weight of exponent vector e under weighting k: fixed integers that
// look random, one per name.
int64_t weightOf(const std::vector<int>& e, int k) {
    int64_t w = 0;
    for (size_t i = 0; i < e.size(); ++i) {
        uint64_t h = (uint64_t(k) + 1) * 0x9E3779B97F4A7C15ull ^ (uint64_t(i) + 1) * 0xD6E8FEB86659FD93ull;
        h ^= h >> 32;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 29;
        w += (int64_t(h % 2001) - 1000) * e[i];
    }
    return w;
}

constexpr int WEIGHTINGS = 8;

// Whether, for every weighting with one lowest and one highest term, two
// other terms have the same product as those two (exponents exactly,
// coefficients modulo 2^61-1, which can only make more products equal).
bool cornersPair(const TermList& terms) {
    size_t n = terms.exponents.size();
    std::vector<uint64_t> c(n, 1);
    for (size_t i = 0; i < n; ++i)
        if (terms.coefficients[i] && !residueOf(terms.coefficients[i], M61, &c[i])) return true;
    std::unordered_multimap<uint64_t, size_t> byExponents;
    for (size_t i = 0; i < n; ++i) byExponents.insert({hashExponents(terms.exponents[i], 0), i});
    auto termWith = [&](const std::vector<int>& e) -> long {
        auto range = byExponents.equal_range(hashExponents(e, 0));
        for (auto it = range.first; it != range.second; ++it)
            if (terms.exponents[it->second] == e) return long(it->second);
        return -1;
    };
    std::vector<int> want(terms.names.size());
    for (int k = 0; k < WEIGHTINGS; ++k) {
        size_t low = 0, high = 0;
        int lows = 0, highs = 0;
        int64_t lowest = 0, highest = 0;
        for (size_t i = 0; i < n; ++i) {
            int64_t w = weightOf(terms.exponents[i], k);
            if (i == 0 || w < lowest) lowest = w, low = i, lows = 0;
            if (i == 0 || w > highest) highest = w, high = i, highs = 0;
            lows += w == lowest;
            highs += w == highest;
        }
        if (lows != 1 || highs != 1) continue;
        uint64_t product = mulM61(c[low], c[high]);
        bool paired = false;
        for (size_t a = 0; a < n && !paired; ++a) {
            if (a == low || a == high) continue;
            for (size_t i = 0; i < want.size(); ++i)
                want[i] = terms.exponents[low][i] + terms.exponents[high][i] - terms.exponents[a][i];
            long b = termWith(want);
            paired = b >= 0 && size_t(b) != a && size_t(b) != low && size_t(b) != high &&
                     mulM61(c[a], c[size_t(b)]) == product;
        }
        if (!paired) return false;
    }
    return true;
}

bool hasCommonName(const TermList& terms) {
    for (size_t k = 0; k < terms.names.size(); ++k) {
        bool everywhere = true;
        for (const auto& e : terms.exponents) everywhere = everywhere && e[k] > 0;
        if (everywhere) return true;
    }
    return false;
}

// The primes below 2^30 the irreducibility test works modulo, largest
// first, and the points and directions of the lines it restricts the
// polynomial to.
constexpr int TEST_PRIMES = 32;
const uint32_t* testPrimes() {
    static uint32_t primes[TEST_PRIMES];
    if (!primes[0]) {
        int found = 0;
        for (uint32_t n = (uint32_t(1) << 30) - 1; found < TEST_PRIMES; n -= 2) {
            bool prime = true;
            for (uint32_t d = 3; d * d <= n && prime; d += 2) prime = n % d != 0;
            if (prime) primes[found++] = n;
        }
    }
    return primes;
}
constexpr int LINES = 3;
constexpr int PRIMES_PER_LINE = 12;

// The point and direction of line `line` in the coordinate of name k:
// fixed integers that look random, so that no structure of the polynomial
// makes the restriction factor.
int lineCoordinate(int line, size_t k, bool direction) {
    uint64_t h = (uint64_t(line) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(k) * 0xC2B2AE3D27D4EB4Full) ^
                 (direction ? 0x165667B19E3779F9ull : 0);
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    int v = int(h % 2001) - 1000;
    return v == 0 ? 1 : v;
}

uint32_t smallResidue(int v, uint32_t p) { return v >= 0 ? uint32_t(v) % p : p - uint32_t(-v) % p; }

// The polynomial restricted to the line name_k = a_k + b_k*s (line number
// `line`), modulo p, as a polynomial in s, given its coefficients modulo p.
void restrictToLine(const TermList& terms, int line, uint32_t p, const std::vector<uint32_t>& residues,
                    modp::Poly* out) {
    size_t nv = terms.names.size();
    std::vector<std::vector<modp::Poly>> powers(nv);
    for (size_t k = 0; k < nv; ++k) {
        int top = 0;
        for (const auto& e : terms.exponents) top = e[k] > top ? e[k] : top;
        modp::Poly linear{smallResidue(lineCoordinate(line, k, false), p),
                          smallResidue(lineCoordinate(line, k, true), p)};
        powers[k].push_back(modp::Poly{1});
        for (int i = 1; i <= top; ++i) powers[k].push_back(modp::multiply(powers[k].back(), linear, p));
    }
    modp::Poly sum;
    for (size_t t = 0; t < terms.exponents.size(); ++t) {
        modp::Poly term{1};
        for (size_t k = 0; k < nv; ++k)
            if (terms.exponents[t][k]) term = modp::multiply(term, powers[k][terms.exponents[t][k]], p);
        modp::addScaled(sum, term, residues[t], p);
    }
    *out = sum;
}

// The coefficients modulo each test prime, made when first asked for.
struct Residues {
    const TermList& terms;
    std::vector<std::vector<uint32_t>> byPrime = std::vector<std::vector<uint32_t>>(TEST_PRIMES);
    std::vector<signed char> state = std::vector<signed char>(TEST_PRIMES, 0);  // 1 made, -1 unusable

    // The coefficients modulo prime k, or null when a denominator is a
    // multiple of it.
    const std::vector<uint32_t>* modulo(int k) {
        if (state[k] == 0) {
            state[k] = 1;
            for (const Node* c : terms.coefficients) {
                uint64_t v = 1;
                if (c && !residueOf(c, testPrimes()[k], &v)) state[k] = -1;
                byPrime[k].push_back(uint32_t(v));
            }
        }
        return state[k] > 0 ? &byPrime[k] : nullptr;
    }
};

// The degrees a factor could have, given the degrees of the irreducible
// factors modulo one prime: every sum of some of them, as bits.
uint64_t possibleFactorDegrees(const std::vector<int>& degrees) {
    uint64_t sums = 1;
    for (int d : degrees) sums |= sums << d;
    return sums;
}

// Irreducible over the rationals, shown on one line: if the polynomial
// were a product, its restriction to any line keeping the whole degree
// would be one too, with a factor of each degree that some subset of the
// factors modulo each prime adds up to.
bool irreducibleOnALine(const TermList& terms) {
    int total = 0;
    for (const auto& e : terms.exponents) {
        int d = 0;
        for (int v : e) d += v;
        total = d > total ? d : total;
    }
    if (total == 1) return true;
    if (total > 60) return false;
    uint64_t proper = ((uint64_t(1) << total) - 1) & ~uint64_t(1);
    Residues residues{terms};
    for (int line = 0; line < LINES; ++line) {
        uint64_t possible = ~uint64_t(0);
        int used = 0;
        for (int k = 0; k < TEST_PRIMES && used < PRIMES_PER_LINE; ++k) {
            uint32_t p = testPrimes()[k];
            const std::vector<uint32_t>* coefficients = residues.modulo(k);
            if (!coefficients) continue;
            modp::Poly q;
            restrictToLine(terms, line, p, *coefficients, &q);
            if (modp::degree(q) != total) continue;
            std::vector<int> degrees = modp::factorDegrees(q, p);
            if (degrees.empty()) continue;
            ++used;
            possible &= possibleFactorDegrees(degrees);
            if (!(possible & proper)) return true;
        }
    }
    return false;
}

uint64_t nameFingerprint(const Node* name) {
    uint64_t h = name->kind & K_NEGATIVE ? 0x84222325CBF29CE4ull : 0xCBF29CE484222325ull;
    const char* text = textOf(name);
    for (const char* c = text; *c; ++c) h = (h ^ uint8_t(*c)) * 0x100000001B3ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return h % M61;
}

}  // namespace

bool readTerms(const std::vector<Node*>& elements, TermList& terms) {
    for (const Node* e : elements) {
        terms.coefficients.push_back(nullptr);
        terms.exponents.emplace_back(terms.names.size(), 0);
        if (e->flags & F_PREFIXES) return false;
        if (isOp(e, OpTimes)) {
            const Node* f = e;
            for (; isOp(f, OpTimes); f = rightOf(f))
                if ((f->flags & F_PREFIXES) || !readFactor(terms, leftOf(f))) return false;
            if (!readFactor(terms, f)) return false;
        } else if (!readFactor(terms, e)) {
            return false;
        }
    }
    std::unordered_multimap<uint64_t, size_t> seen;
    for (size_t i = 0; i < terms.exponents.size(); ++i) {
        uint64_t h = hashExponents(terms.exponents[i], 0);
        auto range = seen.equal_range(h);
        for (auto it = range.first; it != range.second; ++it)
            if (terms.exponents[it->second] == terms.exponents[i]) return false;
        seen.insert({h, i});
    }
    return true;
}

bool cannotFactorByGrouping(const TermList& terms) {
    if (terms.exponents.size() < 2 || hasCommonName(terms)) return false;
    if (!cornersPair(terms)) return true;
    return irreducibleOnALine(terms);
}

uint64_t addFingerprints(uint64_t a, uint64_t b) { return addMod64(a, b, M61); }

bool valueFingerprint(const Node* tree, uint64_t* fingerprint) {
    if (tree->flags & F_PREFIXES) return false;
    if (isAtom(tree)) {
        if (tree->kind & K_NUMBER) return residueOf(tree, M61, fingerprint);
        if (!isPlainName(tree)) return false;
        *fingerprint = nameFingerprint(tree);
        return true;
    }
    uint64_t a, b;
    switch (codeOf(tree)) {
    case OpPlus:
    case OpTimes:
        if (!valueFingerprint(leftOf(tree), &a) || !valueFingerprint(rightOf(tree), &b)) return false;
        *fingerprint = codeOf(tree) == OpPlus ? addMod64(a, b, M61) : mulM61(a, b);
        return true;
    case OpPower: {
        const Node* e = rightOf(tree);
        if (!isPlainNumberAtom(e) || (e->kind & K_FRACTION) || strlen(textOf(e)) > 18) return false;
        if (!valueFingerprint(leftOf(tree), &a)) return false;
        uint64_t k = 0;
        for (const char* c = textOf(e); *c; ++c) k = k * 10 + uint64_t(*c - '0');
        if (e->kind & K_NEGATIVE) {
            if (a == 0) return false;
            a = inverse64(a, M61);
        }
        *fingerprint = powMod64(a, k, M61);
        return true;
    }
    default: return false;
    }
}
