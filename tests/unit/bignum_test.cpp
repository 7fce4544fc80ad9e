// Limb routines checked against each other: the transform product against
// schoolbook and Karatsuba on random and extreme operands, balanced,
// unbalanced and squared.
#include <gtest/gtest.h>

#include <random>

#include "algebra/bignum.h"

namespace {

Nat randomLimbs(std::mt19937_64& random, size_t n) {
    Nat a(n);
    for (Limb& l : a) l = Limb(random() % LIMB_BASE);
    return a;
}

Nat classicProduct(const Nat& a, const Nat& b) {
    Nat r(a.size() + b.size());
    limbsMultiplyClassic(r.data(), a.data(), a.size(), b.data(), b.size());
    return r;
}

// The transform product with the vector code, and again without it; both
// must agree before the result is compared with the classic one.
Nat transformProduct(const Nat& a, const Nat& b) {
    Nat r(a.size() + b.size()), plain(a.size() + b.size());
    limbsMultiplyTransform(r.data(), a.data(), a.size(), b.data(), b.size());
    transformVectorsAllowed = false;
    limbsMultiplyTransform(plain.data(), a.data(), a.size(), b.data(), b.size());
    transformVectorsAllowed = true;
    EXPECT_TRUE(r == plain) << "vector and plain transforms differ at " << a.size() << " x " << b.size();
    return r;
}

TEST(BignumTransform, MatchesClassicProductOnRandomOperands) {
    std::mt19937_64 random(42);
    // Lengths: tiny, around a power of two (na + nb = 4096 and 4097),
    // unbalanced, and long enough for Karatsuba's deepest recursions.
    const std::pair<size_t, size_t> lengths[] = {{1, 1},       {3, 7},       {2048, 2048}, {2048, 2049},
                                                 {1, 5000},    {1500, 9000}, {7777, 6666}, {30000, 30000}};
    for (auto [na, nb] : lengths) {
        Nat a = randomLimbs(random, na), b = randomLimbs(random, nb);
        ASSERT_TRUE(transformProduct(a, b) == classicProduct(a, b)) << na << " x " << nb;
    }
}

// Every limb at its largest makes every column sum as large as it gets for
// the length; squares take the path that transforms one operand only.
TEST(BignumTransform, MatchesClassicProductOnLargestLimbsAndSquares) {
    std::mt19937_64 random(7);
    for (size_t n : {size_t(2000), size_t(40000)}) {
        Nat nines(n, LIMB_BASE - 1);
        Nat other = randomLimbs(random, n / 3);
        ASSERT_TRUE(transformProduct(nines, nines) == classicProduct(nines, nines)) << n;
        ASSERT_TRUE(transformProduct(nines, other) == classicProduct(nines, other)) << n;
        Nat a = randomLimbs(random, n);
        ASSERT_TRUE(transformProduct(a, a) == classicProduct(a, a)) << n;
    }
}

}  // namespace
