// Limb routines checked against each other and against plain references:
// the transform product against schoolbook and Karatsuba on random and
// extreme operands, the product by one limb with and without vector code
// (including the rare carry that the vector code hands back), the same
// product's shape, division and remainders by one word, the sum with and
// without vector code, the decimal writer against a limb-by-limb one, gcd
// against Euclid by long division, and
// what the routines give once a computation is abandoned.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "algebra/bignum.h"
#include "base/abandon.h"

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
    algebraState.transformVectorsAllowed = false;
    limbsMultiplyTransform(plain.data(), a.data(), a.size(), b.data(), b.size());
    algebraState.transformVectorsAllowed = true;
    EXPECT_TRUE(r == plain) << "vector and plain transforms differ at " << a.size() << " x " << b.size();
    return r;
}

TEST(BignumTransform, MatchesClassicProductOnRandomOperands) {
    std::mt19937_64 random(42);
    // Lengths: tiny, around a power of two (na + nb = 4096 and 4097),
    // unbalanced, and long enough for Karatsuba's deepest recursions.
    const std::pair<size_t, size_t> lengths[] = {{1, 1},    {3, 7},       {2048, 2048}, {2048, 2049},
                                                 {1, 5000}, {1500, 9000}, {7777, 6666}, {30000, 30000}};
    for (auto [na, nb] : lengths) {
        Nat a = randomLimbs(random, na), b = randomLimbs(random, nb);
        ASSERT_TRUE(transformProduct(a, b) == classicProduct(a, b)) << na << " x " << nb;
    }
}

// Products longer than the longest transform, with the longest transform
// lowered to 2^12 columns so that short operands take the same paths: the
// longer operand in pieces beside the whole shorter one, the shorter one in
// pieces too when it is longer than half a transform, squares of both
// kinds, and limbs at their largest, whose column sums are the largest.
TEST(BignumTransform, ProductsBeyondTheLongestTransform) {
    std::mt19937_64 random(29);
    const std::pair<size_t, size_t> lengths[] = {
        {5000, 1500}, {9000, 2048}, {9000, 2049}, {6000, 6000}, {4096, 4097}};
    struct Lowered {
        Lowered() { algebraState.longestTransform = 4096; }
        ~Lowered() { algebraState.longestTransform = size_t(1) << 24; }
    } lowered;
    for (auto [na, nb] : lengths) {
        Nat a = randomLimbs(random, na), b = randomLimbs(random, nb);
        ASSERT_TRUE(transformProduct(a, b) == classicProduct(a, b)) << na << " x " << nb;
        ASSERT_TRUE(transformProduct(a, a) == classicProduct(a, a)) << na << " squared";
    }
    Nat nines(7000, LIMB_BASE - 1), ninesToo(3000, LIMB_BASE - 1);
    ASSERT_TRUE(transformProduct(nines, ninesToo) == classicProduct(nines, ninesToo));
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

// The product by one limb, vector code and plain, against schoolbook with
// a one-limb operand.
Nat limbProduct(const Nat& a, Limb m, bool vectors) {
    algebraState.limbProductVectorsAllowed = vectors;
    Nat r(a.size() + 1);
    limbsMultiplyLimb(r.data(), a.data(), a.size(), m);
    algebraState.limbProductVectorsAllowed = true;
    return r;
}

TEST(BignumLimbProduct, MatchesSchoolbook) {
    std::mt19937_64 random(3);
    const Limb factors[] = {1, 2, 99991, LIMB_BASE - 1};
    for (size_t n : {size_t(1), size_t(8), size_t(13), size_t(1000)})
        for (Limb m : factors) {
            Nat a = randomLimbs(random, n);
            Nat b(1, m);
            Nat expected = classicProduct(a, b);
            ASSERT_TRUE(limbProduct(a, m, true) == expected) << n << " limbs times " << m;
            ASSERT_TRUE(limbProduct(a, m, false) == expected) << n << " limbs times " << m;
        }
    Nat nines(20, LIMB_BASE - 1);
    Nat b(1, LIMB_BASE - 1);
    EXPECT_TRUE(limbProduct(nines, LIMB_BASE - 1, true) == classicProduct(nines, b));
}

// 99999999, 33333333, 33333333 times 3: the middle limb's sum is 10^8 + 1
// and carries, and the carry lifts the next sum from 10^8 - 1 to 10^8, so a
// carry must pass through two limbs. Placed in every position of a vector
// group and in the plain tail.
TEST(BignumLimbProduct, CarryThroughTwoLimbs) {
    std::mt19937_64 random(5);
    for (size_t offset = 0; offset + 3 <= 15; ++offset) {
        Nat a = randomLimbs(random, 15);
        a[offset] = 99999999;
        a[offset + 1] = a[offset + 2] = 33333333;
        Nat expected = classicProduct(a, Nat(1, 3));
        ASSERT_TRUE(limbProduct(a, 3, true) == expected) << "at " << offset;
    }
}

// The product by one limb, vector code and plain, and its shape (limb
// count and digit count), which must be right before the product exists:
// operands whose top carry comes from far below are included.
void checkProductAndShape(const Nat& a, Limb m, const std::string& what) {
    Nat expected = classicProduct(a, Nat(1, m));
    natTrim(expected);
    for (bool vectors : {true, false}) {
        Nat r = limbProduct(a, m, vectors);
        natTrim(r);
        ASSERT_TRUE(r == expected) << what << (vectors ? " (vectors)" : " (plain)");
    }
    LimbProductShape shape = limbProductShape(a.data(), a.size(), m);
    ASSERT_EQ(shape.limbs, expected.size()) << what;
    ASSERT_EQ(shape.digits, natDecimalLength(expected)) << what;
}

TEST(BignumLimbProduct, MatchesSchoolbookWithShape) {
    std::mt19937_64 random(13);
    // Lengths about the groups of eight limbs.
    const size_t lengths[] = {1, 2, 8, 9, 16, 17, 24, 511, 513, 1030};
    const Limb factors[] = {1, 3, 99991, LIMB_BASE - 1};
    for (size_t n : lengths)
        for (Limb m : factors) {
            Nat a = randomLimbs(random, n);
            a[n / 2] = 7;  // digits with leading zeros in the middle
            if (a.back() == 0) a.back() = 1;
            checkProductAndShape(a, m, std::to_string(n) + " limbs times " + std::to_string(m));
            a.back() = 1;  // a product that may stay at n limbs
            checkProductAndShape(a, m, std::to_string(n) + " limbs, top 1, times " + std::to_string(m));
            for (size_t i = 0; i < n / 2 + 3 && i + 1 < n; ++i) a[i] = 0;  // zero limbs at the bottom
            checkProductAndShape(a, m,
                                 std::to_string(n) + " limbs, low ones zero, times " + std::to_string(m));
        }
    for (size_t n : {size_t(1), size_t(9), size_t(40)})
        checkProductAndShape(Nat(n, LIMB_BASE - 1), LIMB_BASE - 1, std::to_string(n) + " limbs of nines");
}

// 33333333 repeated, times 3, is all nines: a 4 in the lowest limb carries
// through every limb to a new top limb, so the shape has to look all the
// way down. Then the carry that lifts B - 1 to B (see CarryThroughTwoLimbs)
// at every position of a vector group and in the tail.
TEST(BignumLimbProduct, CarriesFromFarBelow) {
    for (size_t n : {size_t(1), size_t(3), size_t(12), size_t(600)}) {
        Nat threes(n, 33333333);
        checkProductAndShape(threes, 3, std::to_string(n) + " limbs of threes");
        threes[0] = 33333334;
        checkProductAndShape(threes, 3, std::to_string(n) + " limbs of threes, last 4");
    }
    std::mt19937_64 random(17);
    for (size_t offset : {0, 1, 5, 6, 7, 8, 13, 509, 510, 511, 512, 530}) {
        Nat a = randomLimbs(random, 540);
        a[offset] = 99999999;
        a[offset + 1] = a[offset + 2] = 33333333;
        checkProductAndShape(a, 3, "carry through two limbs at " + std::to_string(offset));
    }
}

// Remainders by one word against long division, for every length mod 4
// (the remainder runs in four chains) and divisors below and above a limb.
TEST(BignumModuloWord, MatchesLongDivision) {
    std::mt19937_64 random(11);
    const uint64_t divisors[] = {2, 3, 10000, 99999989, LIMB_BASE - 1, LIMB_BASE, 123456789012345ull};
    for (size_t n = 1; n <= 13; ++n)
        for (uint64_t d : divisors) {
            Nat a = randomLimbs(random, n);
            if (a.back() == 0) a.back() = 1;
            Nat r;
            natDivide(a, natFromWord(d), nullptr, &r);
            uint64_t expected = 0;
            ASSERT_TRUE(natToWord(r, &expected) || r.empty());
            ASSERT_EQ(natModuloWord(a, d), expected) << n << " limbs mod " << d;
        }
}

// Long numbers by one word: the remainder (by weighted sums of blocks of
// 256 limbs from 512 limbs on) against a plain remainder loop, and the
// quotient (in four chains from 64 limbs on) by q * d + r == a with r < d.
// Lengths about the block and chain limits; numbers of nines make every
// weighted sum as large as it gets.
TEST(BignumModuloWord, LongNumbersByOneWord) {
    std::mt19937_64 random(19);
    const uint64_t divisors[] = {2, 7, 65536, 99999989, LIMB_BASE - 1};
    for (size_t n : {size_t(63), size_t(64), size_t(67), size_t(511), size_t(512), size_t(513), size_t(1000),
                     size_t(2051)})
        for (uint64_t d : divisors)
            for (bool nines : {false, true}) {
                Nat a = nines ? Nat(n, LIMB_BASE - 1) : randomLimbs(random, n);
                if (a.back() == 0) a.back() = 1;
                unsigned __int128 expected = 0;
                for (size_t i = n; i-- > 0;) expected = (expected * LIMB_BASE + a[i]) % d;
                for (bool vectors : {true, false}) {
                    algebraState.limbProductVectorsAllowed = vectors;
                    uint64_t r = limbsModuloWord(a.data(), a.size(), d);
                    algebraState.limbProductVectorsAllowed = true;
                    ASSERT_EQ(r, uint64_t(expected))
                        << n << " limbs mod " << d << (vectors ? "" : " (plain)");
                }
                Nat q = a;
                Limb r = natDivideLimbInPlace(q, Limb(d));
                ASSERT_EQ(r, Limb(expected)) << n << " limbs by " << d;
                Nat back = natMultiplyLimb(q, Limb(d));
                if (r) back = natAdd(back, Nat(1, r));
                ASSERT_TRUE(back == a) << n << " limbs by " << d;
            }
}

// The sum with vector code and without: random limbs, and sums whose limbs
// come to B - 1 so that a carry must pass through them, at every position
// of a vector group, across groups and into the limbs after the vector part.
TEST(BignumAddition, VectorSumMatchesPlain) {
    std::mt19937_64 random(23);
    auto sum = [](const Nat& a, const Nat& b, bool vectors) {
        algebraState.limbProductVectorsAllowed = vectors;
        Nat r = natAdd(a, b);
        algebraState.limbProductVectorsAllowed = true;
        return r;
    };
    auto plainSum = [](const Nat& a, const Nat& b) {  // limb by limb, a the longer
        Nat r(a.size() + 1);
        Limb carry = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            Limb s = a[i] + (i < b.size() ? b[i] : 0) + carry;
            carry = s >= LIMB_BASE;
            r[i] = carry ? s - LIMB_BASE : s;
        }
        r[a.size()] = carry;
        natTrim(r);
        return r;
    };
    for (size_t n : {size_t(16), size_t(17), size_t(40), size_t(1001)}) {
        Nat a = randomLimbs(random, n), b = randomLimbs(random, n - n / 3);
        a.back() = 1 + a.back() % (LIMB_BASE - 1);
        ASSERT_TRUE(sum(a, b, true) == plainSum(a, b)) << n;
        ASSERT_TRUE(sum(b, a, true) == plainSum(a, b)) << n;
    }
    for (size_t offset = 0; offset < 30; ++offset)
        for (size_t run : {size_t(1), size_t(9)}) {
            // a + b is B - 1 in `run` limbs from offset + 1 on, with a carry
            // coming into the first of them.
            Nat a = randomLimbs(random, 32), b = randomLimbs(random, 32);
            a[offset] = LIMB_BASE - 1;
            b[offset] = 1;
            for (size_t i = offset + 1; i <= offset + run && i < 32; ++i) {
                a[i] = Limb(random() % LIMB_BASE);
                b[i] = LIMB_BASE - 1 - a[i];
            }
            a.back() = 1;
            ASSERT_TRUE(sum(a, b, true) == plainSum(a, b)) << "at " << offset << ", " << run << " limbs";
        }
    Nat nines(24, LIMB_BASE - 1);
    ASSERT_TRUE(sum(nines, nines, true) == plainSum(nines, nines));
}

TEST(BignumText, WritesEveryLimbWithLeadingZeros) {
    std::mt19937_64 random(9);
    // Short numbers, and long ones whose limbs below the top one fill the
    // writer's blocks of 2^18 exactly, or overrun them by a few.
    std::vector<size_t> sizes;
    for (size_t n = 1; n <= 21; ++n) sizes.push_back(n);
    for (size_t n : {(size_t(1) << 18) + 1, (size_t(1) << 18) + 3, (size_t(1) << 19) + 6}) sizes.push_back(n);
    for (size_t n : sizes) {
        Nat a = randomLimbs(random, n);
        a[n / 2] = 7;  // a limb that needs seven leading zeros
        if (a.back() == 0) a.back() = 1;
        char limb[16];
        std::string expected = std::to_string(a.back());
        for (size_t i = n - 1; i-- > 0;) {
            snprintf(limb, sizeof limb, "%08u", unsigned(a[i]));
            expected += limb;
        }
        std::string written(natDecimalLength(a), '?');
        char* end = natWriteDecimal(a, written.data());
        EXPECT_EQ(size_t(end - written.data()), written.size());
        EXPECT_EQ(written, expected) << n << " limbs";
        EXPECT_TRUE(natFromDecimal(written.data(), written.size()) == a) << n << " limbs read back";
    }
}

// The gcd (Lehmer's steps, and reductions by the leading limbs from 400
// limbs on) against Euclid by long division, on multiples of a common
// factor of several lengths, consecutive Fibonacci numbers (every quotient
// 1, the most steps), limbs at their largest, and operands of very
// different lengths.
Nat euclidGcd(Nat a, Nat b) {
    while (!b.empty()) {
        Nat r;
        natDivide(a, b, nullptr, &r);
        a = std::move(b);
        b = std::move(r);
    }
    return a;
}

TEST(BignumGcd, LehmerMatchesEuclid) {
    std::mt19937_64 random(26);
    auto check = [](const Nat& a, const Nat& b, const char* what) {
        Nat want = euclidGcd(a, b);
        EXPECT_TRUE(natGcd(a, b) == want) << what << ", " << a.size() << " and " << b.size() << " limbs";
        EXPECT_TRUE(natGcd(b, a) == want) << what << " swapped";
    };
    struct Shape {
        size_t common, x, y;
    } shapes[] = {{1, 3, 3},       {2, 40, 39}, {5, 300, 300},     {50, 200, 7},    {300, 300, 1},
                  {1, 1200, 1190}, {700, 3, 2}, {900, 2000, 1999}, {3, 3000, 2600}, {1000, 120, 110}};
    for (const Shape& s : shapes) {
        Nat g = randomLimbs(random, s.common), x = randomLimbs(random, s.x), y = randomLimbs(random, s.y);
        g.back() = x.back() = y.back() = 1 + Limb(random() % (LIMB_BASE - 1));
        check(natMultiply(g, x), natMultiply(g, y), "random multiples");
        Nat full(s.x, LIMB_BASE - 1);
        check(natMultiply(g, full), natMultiply(g, y), "limbs at their largest");
    }
    Nat f0 = natFromWord(1), f1 = natFromWord(1);
    for (int i = 0; i < 30000; ++i) {
        Nat f2 = natAdd(f0, f1);
        f0 = std::move(f1);
        f1 = std::move(f2);
    }
    check(f1, f0, "consecutive Fibonacci numbers");
    check(natMultiply(f1, f1), natMultiply(f0, f1), "multiples of a Fibonacci number");
}

// Once an abandonment is pending the routines give well-formed values at
// once, whatever the operands: a text of the promised length in digits, and
// no division by the zero that a product cut short leaves.
TEST(BignumAbandoned, GivesWellFormedPlaceholders) {
    std::mt19937_64 random(3);
    Nat a = randomLimbs(random, 600000), b = randomLimbs(random, 300000);
    a.back() = b.back() = 1;
    baseState.abandonReason = ABANDON_INTERRUPT;
    EXPECT_TRUE(natMultiply(a, b).empty());
    Nat q(1, 5), r(1, 5);
    natDivide(a, Nat(), &q, &r);
    EXPECT_TRUE(q.empty() && r.empty());
    EXPECT_TRUE(natIsOne(natGcd(a, b)));
    EXPECT_TRUE(natFromDecimal(std::string(5000000, '7').data(), 5000000).empty());
    std::string written(natDecimalLength(a), '?');
    char* end = natWriteDecimal(a, written.data());
    baseState.abandonReason = ABANDON_NONE;
    EXPECT_EQ(size_t(end - written.data()), written.size());
    EXPECT_EQ(written.find_first_not_of("0123456789"), std::string::npos);
}

}  // namespace
