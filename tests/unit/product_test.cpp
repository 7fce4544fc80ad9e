// Products and powers: factorisation for roots, the rule steps' declines,
// flags carried onto results, and node balance of every rewrite.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "algebra/normalise.h"
#include "algebra/number.h"
#include "algebra/product.h"
#include "eval/eval.h"
#include "eval/variables.h"
#include "eval_fixture.h"
#include "reader/parser.h"
#include "store_fixture.h"

namespace {

// ---- factorisation -----------------------------------------------------------

struct FactorCase {
    const char* digits;
    const char* text;  // expected template text, E standing for placeholder 1; null: fails
};

std::string shown(const std::string& t) {
    std::string s;
    for (char c : t) s += c == '\x01' ? std::string("E") : std::string(1, c);
    return s;
}

class Factorise : public ::testing::TestWithParam<FactorCase> {};

TEST_P(Factorise, GivesPrimePowers) {
    const FactorCase& c = GetParam();
    std::string out = "keep";
    bool ok = factorise(c.digits, strlen(c.digits), out);
    if (!c.text) {
        EXPECT_FALSE(ok) << c.digits;
        EXPECT_EQ(out, "keep") << "a failed factorisation must add nothing";
        return;
    }
    ASSERT_TRUE(ok) << c.digits;
    EXPECT_EQ(shown(out), std::string("keep") + c.text) << c.digits;
}

INSTANTIATE_TEST_SUITE_P(
    Wheel, Factorise,
    ::testing::Values(FactorCase{"12", "2^(2*E)*3^E"}, FactorCase{"8", "2^(3*E)"},
                      FactorCase{"36", "2^(2*E)*3^(2*E)"}, FactorCase{"4", "2^(2*E)"},
                      FactorCase{"49", "7^(2*E)"},  // the wheel's composites never divide first
                      FactorCase{"2401", "7^(4*E)"}, FactorCase{"169", "13^(2*E)"},
                      FactorCase{"2000006", "2^(1*E)*1000003^E"},  // large prime cofactor
                      FactorCase{"223092870",
                                 "2^(1*E)*3^(1*E)*5^(1*E)*7^(1*E)*11^(1*E)*13^(1*E)*"
                                 "17^(1*E)*19^(1*E)*23^E"},
                      FactorCase{"2147483646", "2^(1*E)*3^(2*E)*7^(1*E)*11^(1*E)*31^(1*E)*151^(1*E)*331^E"},
                      FactorCase{"1369", "37^(2*E)"},  // first candidate of the repeating period
                      FactorCase{"2209", "47^(2*E)"}, FactorCase{"13", nullptr}, FactorCase{"1", nullptr},
                      FactorCase{"0", nullptr}, FactorCase{"2147483647", nullptr},  // prime
                      FactorCase{"2147483648", nullptr},                            // does not fit
                      FactorCase{"99999999999999999999", nullptr}));

// ---- the steps on their own --------------------------------------------------

// Parses, evaluates the operands only, and hands the node to one step.
struct StepRun {
    bool acted;
    std::string value;
};

StepRun runStep(const char* text, bool (*step)(Node**)) {
    initStoreOnce();
    installEvaluator();
    Node* t = parseTemplateText(nullptr, text);
    evaluate(leftSlot(t));
    evaluate(rightSlot(t));
    t->flags |= F_DONE;
    bool acted = step(&t);
    StepRun r{acted, printed(t)};
    releaseTree(t);
    return r;
}

TEST(ProductSteps, DeclineWhereTheirRuleDoesNotApply) {
    EXPECT_FALSE(runStep("x*y", productNumbers).acted);
    EXPECT_FALSE(runStep("2*x", productNumbers).acted);
    EXPECT_FALSE(runStep("x*y", productOrder).acted);
    EXPECT_FALSE(runStep("2*i*x", productOrder).acted);
    EXPECT_FALSE(runStep("x^y", powerSpecial).acted);
    EXPECT_FALSE(runStep("2^x", powerNumeric).acted);
    EXPECT_FALSE(runStep("x^2", powerNumeric).acted);
    EXPECT_FALSE(runStep("x^2", powerOfProduct).acted);
    EXPECT_FALSE(runStep("x^y", powerOfPower).acted);
}

TEST(ProductSteps, OneRewritePerCall) {
    EXPECT_EQ(runStep("y*x", productOrder).value, "x*y");
    EXPECT_EQ(runStep("x*2*y", productOrder).value, "2*x*y");
    EXPECT_EQ(runStep("x*x*y", productOrder).value, "x^2*y");
    EXPECT_EQ(runStep("x^a*x^b", productOrder).value, "x^(a+b)");
    EXPECT_EQ(runStep("i^n*-i", productOrder).value, "i^(-1+n)");
    EXPECT_EQ(runStep("2^7", powerNumeric).value, "(2^3)^2*2^1");
    EXPECT_EQ(runStep("2^-3", powerNumeric).value, "(2^3)^-1");
    EXPECT_EQ(runStep("(x*y)^n", powerOfProduct).value, "x^n*y^n");
    EXPECT_EQ(runStep("i^-3", powerSpecial).value, "-i^3");
}

void markDone(Node* n) {
    n->flags |= F_DONE;
    if (isOperator(n)) {
        markDone(leftOf(n));
        markDone(rightOf(n));
    }
}

TEST(ProductSteps, PowerOfPowerFoldsEveryLevel) {
    // Nested powers that are finished but not folded (evaluation would have
    // folded the inner one first) all fold in one call.
    initStoreOnce();
    Node* t = parseTemplateText(nullptr, "((a^b)^c)^d");
    markDone(t);
    EXPECT_TRUE(powerOfPower(&t));
    EXPECT_EQ(printed(t), "a^(b*c*d)");
    releaseTree(t);
}

TEST(ProductSteps, SquaringKeepsTheExponentsBoundPrefix) {
    EXPECT_EQ(runStep("3^<5", powerNumeric).value, "<(3^2)^2*3^1");
    EXPECT_EQ(runStep("3^~>5", powerNumeric).value, "~>(3^2)^2*3^1");
    EXPECT_EQ(runStep("3^>2", powerNumeric).value, ">(3*3)");
}

// ---- whole evaluation ----------------------------------------------------------

TEST(Products, ConstantResultsKeepPolarityAndFence) {
    // A zero or one that replaces the node is still the node's result: a
    // negated product fails, a fenced one keeps the fence.
    EXPECT_EQ(run("~(0*x)").code, EV_FAILURE);
    EXPECT_EQ(run("~(x*0)").code, EV_FAILURE);
    EXPECT_EQ(run("~(x^0)").code, EV_FAILURE);
    EXPECT_EQ(run("`~(x^0)").code, EV_FENCED);
    EXPECT_EQ(run("~(i^4)").code, EV_FAILURE);
    EXPECT_EQ(run("~(i^2)").code, EV_FAILURE);
    EXPECT_EQ(run("~(1*x)").code, EV_FAILURE);
    EXPECT_EQ(run("~(x^1)").code, EV_FAILURE);
    EXPECT_EQ(run("0*x").code, EV_SUCCESS);
}

TEST(Products, StoredFactorsAreNotChanged) {
    // The same stored atom on both sides of a squaring, and stored powers
    // that merge, must come out of evaluation unchanged.
    EXPECT_EQ(run("(n=3)&(p=x^2)&(!n*!n*!p) (!n^2) !n !p").value, "9*x^2 9 3 x^2");
}

TEST(Products, RewritesGiveBackEveryNode) {
    initStoreOnce();
    const char* cases[] = {"2*3*x*y*x", "x*e*pi*i*2", "-3*i*y",    "i*-i*i",       "x^2*x^3*x",   "2^10",
                           "2^-2",      "(2/3)^5",    "12^(1/2)",  "(4/9)^(-1/2)", "(2/3)^(1/2)", "i^7",
                           "i^-5",      "(x^2)^3",    "(x*y*z)^3", "0*x*y",        "(-8)^(1/3)",  "x^a*x^-a"};
    for (const char* c : cases) {
        run(c);  // first run may create variables or caches
        long before = storeState.liveBlocks;
        run(c);
        EXPECT_EQ(storeState.liveBlocks, before) << c;
    }
}

}  // namespace
