// Sums of monomials the factor search need not search, and value
// fingerprints of polynomial trees.
//
// The search factors a sum by grouping: it merges two parts that share a
// factor, x^u*(...), until one element is left. Its last merge needs a
// factor common to two parts that together hold every term. When no name
// divides every term, that factor is a sum, made from some of the terms
// divided by a monomial and scaled, and it equals the like sum made from
// other terms: two disjoint sets of terms, one a multiple of the other by a
// monomial and a number. Two terms a, b of the one and their images a', b'
// in the other give a*b' = a'*b, two disjoint pairs with equal products.
// The factor also divides the whole sum, so an irreducible sum cannot be
// factored either.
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
uint64_t mulMod64(uint64_t a, uint64_t b, uint64_t p) { return uint64_t((unsigned __int128)a * b % p); }
uint64_t powMod64(uint64_t a, uint64_t e, uint64_t p) {
    uint64_t r = 1 % p;
    for (; e; e >>= 1) {
        if (e & 1) r = mulMod64(r, a, p);
        a = mulMod64(a, a, p);
    }
    return r;
}
uint64_t inverse64(uint64_t a, uint64_t p) { return powMod64(a, p - 2, p); }

// The value of a number atom modulo the prime p; false when its
// denominator is a multiple of p.
bool residueOf(const Node* number, uint64_t p, uint64_t* residue) {
    uint64_t num = 0, den = 1, v = 0;
    bool slash = false;
    for (const char* c = textOf(number); *c; ++c) {
        if (*c == '/') {
            num = v;
            v = 0;
            slash = true;
            continue;
        }
        v = addMod64(mulMod64(v, 10, p), uint64_t(*c - '0') % p, p);
    }
    if (slash)
        den = v;
    else
        num = v;
    if (den == 0) return false;
    uint64_t r = mulMod64(num, inverse64(den, p), p);
    *residue = (number->kind & K_NEGATIVE) && r ? p - r : r;
    return true;
}

bool isPlainNumberAtom(const Node* n) {
    return isAtom(n) && (n->kind & K_NUMBER) && !(n->flags & F_PREFIXES);
}
bool isPlainName(const Node* n) {
    return isAtom(n) && !(n->kind & (K_NUMBER | K_NEGATIVE)) && !(n->flags & F_PREFIXES) &&
           strcmp(textOf(n), "i") != 0;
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

int nameIndex(TermList& terms, const char* name) {
    for (size_t i = 0; i < terms.names.size(); ++i)
        if (strcmp(terms.names[i], name) == 0) return int(i);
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
    int i = nameIndex(terms, textOf(name));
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

// Two disjoint pairs of terms with equal products (exponents exactly,
// coefficients modulo 2^61-1, which can only make more pairs equal).
bool hasEqualProducts(const TermList& terms) {
    size_t n = terms.exponents.size();
    std::vector<uint64_t> c(n, 1);
    for (size_t i = 0; i < n; ++i)
        if (terms.coefficients[i] && !residueOf(terms.coefficients[i], M61, &c[i])) return true;
    struct Pair {
        uint32_t i, j;
    };
    std::unordered_multimap<uint64_t, Pair> products;
    std::vector<int> e(terms.names.size());
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = i + 1; j < n; ++j) {
            for (size_t k = 0; k < e.size(); ++k) e[k] = terms.exponents[i][k] + terms.exponents[j][k];
            uint64_t cp = mulM61(c[i], c[j]);
            uint64_t key = hashExponents(e, cp);
            auto range = products.equal_range(key);
            for (auto it = range.first; it != range.second; ++it) {
                Pair q = it->second;
                if (q.i == i || q.i == j || q.j == i || q.j == j) continue;
                if (mulM61(c[q.i], c[q.j]) != cp) continue;
                bool same = true;
                for (size_t k = 0; k < e.size() && same; ++k)
                    same = terms.exponents[q.i][k] + terms.exponents[q.j][k] == e[k];
                if (same) return true;
            }
            products.insert({key, {i, j}});
        }
    }
    return false;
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
constexpr int linePoints[] = {3, -2, 5, -7, 11, 4, -6, 9, 13, -10, 8, -3};
constexpr int lineDirections[] = {1, 2, -3, 5, -1, 4, 7, -5, 3, -2, 6, 1};
constexpr size_t LINE_NAMES = sizeof(linePoints) / sizeof(linePoints[0]);

uint32_t smallResidue(int v, uint32_t p) { return v >= 0 ? uint32_t(v) % p : p - uint32_t(-v) % p; }

// The polynomial restricted to the line name_k = a_k + b_k*s (line number
// `line`), modulo p, as a polynomial in s; false when a coefficient's
// denominator is a multiple of p.
bool restrictToLine(const TermList& terms, int line, uint32_t p, modp::Poly* out) {
    size_t nv = terms.names.size();
    std::vector<std::vector<modp::Poly>> powers(nv);
    for (size_t k = 0; k < nv; ++k) {
        int top = 0;
        for (const auto& e : terms.exponents) top = e[k] > top ? e[k] : top;
        size_t at = (k + size_t(line) * 5) % LINE_NAMES;
        modp::Poly linear{smallResidue(linePoints[at], p), smallResidue(lineDirections[at], p)};
        powers[k].push_back(modp::Poly{1});
        for (int i = 1; i <= top; ++i) powers[k].push_back(modp::multiply(powers[k].back(), linear, p));
    }
    modp::Poly sum;
    for (size_t t = 0; t < terms.exponents.size(); ++t) {
        uint64_t c = 1;
        if (terms.coefficients[t] && !residueOf(terms.coefficients[t], p, &c)) return false;
        modp::Poly term{1};
        for (size_t k = 0; k < nv; ++k)
            if (terms.exponents[t][k]) term = modp::multiply(term, powers[k][terms.exponents[t][k]], p);
        modp::addScaled(sum, term, uint32_t(c), p);
    }
    *out = sum;
    return true;
}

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
    for (int line = 0; line < 2; ++line) {
        uint64_t possible = ~uint64_t(0);
        int wholeDegree = 0;
        for (int k = 0; k < TEST_PRIMES; ++k) {
            uint32_t p = testPrimes()[k];
            modp::Poly q;
            if (!restrictToLine(terms, line, p, &q) || modp::degree(q) != total) continue;
            ++wholeDegree;
            std::vector<int> degrees = modp::factorDegrees(q, p);
            if (degrees.empty()) continue;
            possible &= possibleFactorDegrees(degrees);
            if (!(possible & proper)) return true;
        }
        if (wholeDegree) return false;
    }
    return false;
}

uint64_t nameFingerprint(const char* text) {
    uint64_t h = 0xCBF29CE484222325ull;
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
    if (!hasEqualProducts(terms)) return true;
    return irreducibleOnALine(terms);
}

uint64_t addFingerprints(uint64_t a, uint64_t b) { return addMod64(a, b, M61); }

bool valueFingerprint(const Node* tree, uint64_t* fingerprint) {
    if (tree->flags & F_PREFIXES) return false;
    if (isAtom(tree)) {
        if (tree->kind & K_NUMBER) return residueOf(tree, M61, fingerprint);
        if (!isPlainName(tree)) return false;
        *fingerprint = nameFingerprint(textOf(tree));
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
        default:
            return false;
    }
}
