// The expression order: numbers by value with bound prefixes and before
// every other atom, words by minus mark and text, operators after atoms and
// by code, long chains.
#include <gtest/gtest.h>

#include "algebra/number.h"
#include "algebra/order.h"
#include "base/abandon.h"
#include "reader/parser.h"
#include "store_fixture.h"

namespace {

int sign(int x) { return (x > 0) - (x < 0); }

int compareTexts(const char* a, const char* b) {
    initStoreOnce();
    Node* x = parseTemplateText(nullptr, a);
    Node* y = parseTemplateText(nullptr, b);
    int r = sign(compareTrees(x, y));
    int back = sign(compareTrees(y, x));
    releaseTree(x);
    releaseTree(y);
    EXPECT_EQ(back, -r) << a << " vs " << b << ": not antisymmetric";
    return r;
}

struct OrderCase {
    const char* a;
    const char* b;
    int sign;
};

class Order : public ::testing::TestWithParam<OrderCase> {};

TEST_P(Order, ComparesTrees) {
    const OrderCase& c = GetParam();
    EXPECT_EQ(compareTexts(c.a, c.b), c.sign) << c.a << " vs " << c.b;
}

INSTANTIATE_TEST_SUITE_P(Atoms, Order,
                         ::testing::Values(OrderCase{"2", "10", -1}, OrderCase{"a2", "a10", 1},
                                           OrderCase{"-3", "2", -1}, OrderCase{"-3", "-2", -1},
                                           OrderCase{"ab", "abc", -1}, OrderCase{"ab", "ab", 0},
                                           OrderCase{"-x", "y", 1}, OrderCase{"-a", "-b", -1},
                                           OrderCase{"?x", "!x", 0}, OrderCase{"x", "?x", 0},
                                           OrderCase{"-3", "x", -1},   // numbers before every other atom
                                           OrderCase{"3", "2a", -1},   // a word that starts with a digit
                                           OrderCase{"10", "2a", -1},  //   follows them all
                                           OrderCase{"?3", "10", -1},  // numbers by value whatever the prefix
                                           OrderCase{"\x7f\xe9", "z", 1},  // bytes are unsigned
                                           OrderCase{"()", "a", -1}));

INSTANTIATE_TEST_SUITE_P(Bounds, Order,
                         ::testing::Values(OrderCase{"<5", "5", 0}, OrderCase{"5", ">5", 0},
                                           OrderCase{"<5", "~>5", -1}, OrderCase{"~>5", "~<5", -1},
                                           OrderCase{"~<5", ">5", -1}, OrderCase{"<5", ">5", -1},
                                           OrderCase{"~5", "~>5", 1},    // '~' alone ranks as none
                                           OrderCase{">4", "<5", -1}));  // the value decides first

INSTANTIATE_TEST_SUITE_P(Operators, Order,
                         ::testing::Values(OrderCase{"z", "a+b", -1}, OrderCase{"a^b", "a*b", -1},
                                           OrderCase{"a*b", "a+b", -1}, OrderCase{"a+b", "a,b", -1},
                                           OrderCase{"a+b+c", "a+b+d", -1}, OrderCase{"a+b+c", "a+b+c", 0},
                                           OrderCase{"(a*b)+c", "(a*c)+b", -1}, OrderCase{"a+b", "a+b+c", -1},
                                           OrderCase{"x=1", "x=1", 0}));

TEST(Order, PrefixRanks) {
    initStoreOnce();
    struct {
        const char* text;
        int rank;
    } cases[] = {{"<5", -2}, {"~>5", -1}, {"5", 0},    {"~<5", 1}, {">5", 2},
                 {"?5", 0},  {"<?5", 0},  {"~<>5", 0}, {"<x", -2}};
    for (auto& c : cases) {
        Node* n = parseTemplateText(nullptr, c.text);
        EXPECT_EQ(prefixRank(n), c.rank) << c.text;
        releaseTree(n);
    }
}

// Chains far longer than the stack could hold frames for are compared in a
// loop along their right operands.
TEST(Order, LongChainsIterate) {
    initStoreOnce();
    const int length = 2000000;
    auto chain = [](const char* last) {
        Node* n = newAtom(last, F_TRUE | F_DONE, 0);
        for (int i = 0; i < length; ++i) n = newOperator(OpPlus, F_TRUE, newAtom("t", F_TRUE | F_DONE, 0), n);
        return n;
    };
    Node* a = chain("x");
    Node* b = chain("y");
    EXPECT_LT(compareTrees(a, b), 0);
    EXPECT_EQ(compareTrees(a, a), 0);
    releaseTree(a);
    releaseTree(b);
}

// Two equal trees built apart, each of n nodes holding the one before it
// twice, take 2^n steps to compare; an abandoned computation ends the
// comparison at once, with the trees counted as different.
TEST(Order, AbandonmentEndsAComparisonOfSharedTrees) {
    initStoreOnce();
    auto doubled = [](int n) {
        Node* t = newAtom("a", F_TRUE | F_DONE, 0);
        for (int i = 0; i < n; ++i) t = newOperator(OpDot, F_TRUE, t, shareNode(t));
        return t;
    };
    Node* a = doubled(12);
    Node* b = doubled(12);
    EXPECT_EQ(compareTrees(a, b), 0);
    releaseTree(a);
    releaseTree(b);
    a = doubled(60);
    b = doubled(60);
    baseState.abandonReason = ABANDON_INTERRUPT;
    EXPECT_NE(compareTrees(a, b), 0);
    baseState.abandonReason = ABANDON_NONE;
    releaseTree(a);
    releaseTree(b);
}

}  // namespace
