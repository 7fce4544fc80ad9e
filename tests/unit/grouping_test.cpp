// The facts the factor search prunes with: factor degrees modulo a prime,
// the sums a factoring by grouping cannot turn into a product, and value
// fingerprints.
#include <gtest/gtest.h>

#include <algorithm>

#include "algebra/grouping.h"
#include "algebra/modular_poly.h"
#include "eval_fixture.h"

namespace {

constexpr uint32_t P = 2147483647u;  // 3 mod 4: x^2+1 has no root

std::vector<int> sortedDegrees(const modp::Poly& f) {
    std::vector<int> d = modp::factorDegrees(f, P);
    std::sort(d.begin(), d.end());
    return d;
}

TEST(ModularPoly, FactorDegrees) {
    // (x-1)(x-2)(x^2+1) = x^4 - 3x^3 + 3x^2 - 3x + 2
    EXPECT_EQ(sortedDegrees({2, P - 3, 3, P - 3, 1}), (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(sortedDegrees({1, 0, 1}), (std::vector<int>{2}));
    // (x^2+1)(x^3+x+1 times the unit 5): a quadratic and whatever the cubic splits into
    modp::Poly cubic = modp::multiply({1, 1, 0, 1}, {5}, P);
    std::vector<int> c = sortedDegrees(cubic);
    std::vector<int> both = sortedDegrees(modp::multiply({1, 0, 1}, cubic, P));
    c.push_back(2);
    std::sort(c.begin(), c.end());
    EXPECT_EQ(both, c);
    // Not squarefree: (x-1)^2 (x+1)
    EXPECT_TRUE(modp::factorDegrees({1, P - 1, P - 1, 1}, P).empty());
}

// The terms of an evaluated sum.
TermList termsOf(const char* sum, std::vector<Node*>& keep) {
    initStoreOnce();
    installEvaluator();
    Node* t = parseTemplateText(nullptr, sum);
    evaluate(&t);
    keep.push_back(t);
    std::vector<Node*> elements;
    Node* n = t;
    for (; isOp(n, OpPlus); n = rightOf(n)) elements.push_back(leftOf(n));
    elements.push_back(n);
    TermList terms;
    EXPECT_TRUE(readTerms(elements, terms)) << sum;
    return terms;
}

struct GroupingCase {
    const char* sum;
    bool cannot;
};

class Grouping : public ::testing::TestWithParam<GroupingCase> {};

TEST_P(Grouping, Decides) {
    std::vector<Node*> keep;
    TermList terms = termsOf(GetParam().sum, keep);
    EXPECT_EQ(cannotFactorByGrouping(terms), GetParam().cannot) << GetParam().sum;
    for (Node* n : keep) releaseTree(n);
}

INSTANTIATE_TEST_SUITE_P(
    Factoring, Grouping,
    ::testing::Values(
        // Products of sums multiplied out without terms meeting: the search
        // must look.
        GroupingCase{"1+x+y+x*y", false}, GroupingCase{"1+x+x*y+x^2*y", false},
        GroupingCase{"2+2*x+z+2*y^2+x*z+y^2*z", false}, GroupingCase{"1+x+y+z+x*y+x*z+x*y*z+y*z", false},
        // A name in every term.
        GroupingCase{"x+x^2+x*y", false},
        // Irreducible, or reducible only into factors whose products meet.
        GroupingCase{"1+x+y^2", true}, GroupingCase{"1+3*x+3*x^2+x^3", true},
        GroupingCase{"1+2*x+2*y+x^2+y^2+2*x*y", true}, GroupingCase{"1+2*x+y+x^2+2*x*y+x^2*y", false},
        GroupingCase{"3*x+-3/2*y+3*x^2+x^3+3/4*y^2+-1/8*y^3+-9/2*x*y+9/4*x*y^2+-3/8*x*y^3+-9/2*x^2*y+"
                     "9/4*x^2*y^2+-3/8*x^2*y^3+-3/2*x^3*y+3/4*x^3*y^2+-1/8*x^3*y^3",
                     true},
        // A name with a minus mark is a name of its own: y+-y is of degree 1
        // in two names, (1+y)*(1+-y) a product to look at.
        GroupingCase{"y+-y", true}, GroupingCase{"1+y+-y+y*-y", false}));

TEST(Grouping, ReadsMonomialsOnly) {
    initStoreOnce();
    installEvaluator();
    for (const char* t : {"x^(1/2)", "i*x", "x^-1", "(1+x)*y"}) {
        Node* n = parseTemplateText(nullptr, t);
        evaluate(&n);
        TermList terms;
        EXPECT_FALSE(readTerms({n}, terms)) << t;
        releaseTree(n);
    }
}

TEST(Fingerprint, EqualValuesAgree) {
    initStoreOnce();
    Node* a = parseTemplateText(nullptr, "(1+x)*(1+x)*y^-2");
    Node* b = parseTemplateText(nullptr, "y^-2+2*x*y^-2+x^2*y^-2");
    Node* c = parseTemplateText(nullptr, "1+x^2*y^-2");
    Node* d = parseTemplateText(nullptr, "x^(1/2)");
    uint64_t fa, fb, fc, fd;
    ASSERT_TRUE(valueFingerprint(a, &fa));
    ASSERT_TRUE(valueFingerprint(b, &fb));
    ASSERT_TRUE(valueFingerprint(c, &fc));
    EXPECT_EQ(fa, fb);
    EXPECT_NE(fa, fc);
    EXPECT_FALSE(valueFingerprint(d, &fd));
    Node* y = parseTemplateText(nullptr, "y");
    Node* minusY = parseTemplateText(nullptr, "-y");
    uint64_t fy, fm;
    ASSERT_TRUE(valueFingerprint(y, &fy));
    ASSERT_TRUE(valueFingerprint(minusY, &fm));
    EXPECT_NE(fy, fm);
    for (Node* n : {a, b, c, d, y, minusY}) releaseTree(n);
}

}  // namespace
