// Sums, logarithms and derivatives at the level of trees: the term split,
// the shape of normalised chains (right-nested, finished, nothing leaked),
// copy-on-write of shared right operands, and flags carried to results.
// The printed normal forms of whole programs are in the language cases.
#include <gtest/gtest.h>

#include <string>

#include "algebra/normalise.h"
#include "algebra/sum.h"
#include "eval/eval.h"
#include "eval_fixture.h"
#include "reader/parser.h"
#include "store_fixture.h"

namespace {

Node* parsed(const char* text) {
    initStoreOnce();
    return parseTemplateText(nullptr, text);
}

std::string partText(const Node* n) { return n ? printed(n) : "-"; }

struct SplitCase {
    const char* term;
    const char* coefficient;
    const char* unit;
    const char* rest;
};

class SplitTerm : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTerm, ReadsCoefficientUnitAndRest) {
    const SplitCase& c = GetParam();
    Node* t = parsed(c.term);
    TermParts p = splitTerm(t);
    EXPECT_EQ(partText(p.coefficient), c.coefficient) << c.term;
    EXPECT_EQ(partText(p.unit), c.unit) << c.term;
    EXPECT_EQ(partText(p.rest), c.rest) << c.term;
    releaseTree(t);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SplitTerm,
    ::testing::Values(SplitCase{"5", "5", "-", "-"}, SplitCase{"-3/4", "-3/4", "-", "-"},
                      SplitCase{"i", "-", "i", "-"}, SplitCase{"-i", "-", "-i", "-"},
                      SplitCase{"3*i*x*y", "3", "i", "x*y"}, SplitCase{"3*-i", "3", "-i", "-"},
                      SplitCase{"3*x*y", "3", "-", "x*y"}, SplitCase{"i*x", "-", "i", "x"},
                      SplitCase{"x", "-", "-", "x"}, SplitCase{"x^2", "-", "-", "x^2"},
                      SplitCase{"a\x0e"
                                "b",
                                "-", "-", "a\\Lb"},
                      // Only the first factor is a coefficient, only the next one the unit.
                      SplitCase{"x*3", "-", "-", "x*3"}, SplitCase{"x*i", "-", "-", "x*i"},
                      SplitCase{"3*x*i", "3", "-", "x*i"},
                      // A number with a matching prefix is no coefficient; i with one is still i.
                      SplitCase{"#5*x", "-", "-", "#5*x"}, SplitCase{"?i", "-", "?i", "-"}));

// Every node of the sum's spine is finished and right-nested: no term is
// itself a sum.
bool wellFormedChain(const Node* n) {
    for (; isOp(n, OpPlus); n = rightOf(n)) {
        if (!(n->flags & F_DONE) || isOp(leftOf(n), OpPlus)) return false;
    }
    return n->flags & F_DONE;
}

struct SumCase {
    const char* input;
    const char* value;
};

class SumChain : public ::testing::TestWithParam<SumCase> {};

TEST_P(SumChain, NormalisesWithoutLeaks) {
    const SumCase& c = GetParam();
    initStoreOnce();
    long before = storeState.liveBlocks;
    Node* t = parsed(c.input);
    EXPECT_EQ(evaluate(&t), EV_SUCCESS) << c.input;
    EXPECT_EQ(printed(t), c.value) << c.input;
    EXPECT_TRUE(wellFormedChain(t)) << c.input << " -> " << dumpTree(t);
    releaseTree(t);
    EXPECT_EQ(storeState.liveBlocks, before) << c.input;
}

// Cases that need only the sum rules and number addition; each takes a
// different way through the placing of the first term.
INSTANTIATE_TEST_SUITE_P(
    Placing, SumChain,
    ::testing::Values(SumCase{"1+2", "3"}, SumCase{"x+1", "1+x"}, SumCase{"y+x", "x+y"}, SumCase{"0+x", "x"},
                      SumCase{"x+0", "x"}, SumCase{"2+x+3", "5+x"}, SumCase{"(1+x)+2", "3+x"},
                      SumCase{"1/2+x+1/3", "5/6+x"},
                      // Deep in the right operand: insert, merge, append.
                      SumCase{"b+(a+c)", "a+b+c"}, SumCase{"d+(a+b+c)", "a+b+c+d"},
                      SumCase{"c+(a+b+c)", "a+b+2*c"}, SumCase{"b+(a+b+c)", "a+2*b+c"},
                      // A left chain merged into a right one.
                      SumCase{"(b+d)+(a+c+e)", "a+b+c+d+e"}, SumCase{"(a+c)+(a+b)", "2*a+b+c"},
                      SumCase{"(x+y+z)+(x+y+z)", "2*x+2*y+2*z"},
                      // The imaginary unit: after the other terms, the term without rest first.
                      SumCase{"i+x", "x+i"}, SumCase{"i+(x+2*i)", "x+3*i"},
                      SumCase{"2*i*x+(y+i)", "y+i+2*i*x"}, SumCase{"x+i+1", "1+x+i"},
                      // Terms that cancel vanish, also deep in the chain.
                      SumCase{"i+-i", "0"}, SumCase{"-i+(x+i)", "x"}, SumCase{"i+(a+b+-i)", "a+b"}));

// A right operand that is shared (a stored value) is copied along the walk,
// never changed in place.
TEST(SumSharing, SharedRightOperandIsNotChanged) {
    Node* stored = parsed("a+b+c");
    ASSERT_EQ(evaluate(&stored), EV_SUCCESS);
    for (const char* first : {"b", "d", "0", "i"}) {
        Node* sum = newOperator(OpPlus, F_TRUE, parsed(first), shareNode(stored));
        evaluate(&sum);
        EXPECT_EQ(printed(stored), "a+b+c") << first;
        releaseTree(sum);
        EXPECT_FALSE(isShared(stored)) << first;
    }
    releaseTree(stored);
}

// A rewritten or dissolved sum hands its negation and fence to the result.
TEST(SumFlags, NegationAndFenceCarryOver) {
    struct {
        const char* input;
        int code;
    } cases[] = {{"~(x+x)", EV_FAILURE}, {"~(0+x)", EV_FAILURE},     {"~(x+0)", EV_FAILURE},
                 {"~(y+x)", EV_FAILURE}, {"~(b+(a+b))", EV_FAILURE}, {"`~(x+x)", EV_FENCED},
                 {"~(1+x)", EV_FAILURE}, {"~~(y+x)", EV_SUCCESS}};
    for (auto& c : cases) EXPECT_EQ(run(c.input).code, c.code) << c.input;
}

// Constant results of logarithms and derivatives keep the node's negation.
TEST(ConstantResults, KeepNegation) {
    for (const char* input : {"~(a\x0e"
                              "a)",
                              "~(a\x0e"
                              "1)",
                              "~(x\x0fx)",
                              "~(x\x0f"
                              "5)"})
        EXPECT_EQ(run(input).code, EV_FAILURE) << input;
    EXPECT_EQ(run("x\x0fx").value, "1");
}

// Evaluates the input and expects success with the tree as written.
void expectUnchanged(const char* input) {
    Outcome o = run(input);
    EXPECT_EQ(o.code, EV_SUCCESS) << input;
    Node* t = parsed(input);
    EXPECT_EQ(o.value, printed(t)) << input;
    releaseTree(t);
}

// Logarithms that the numeric steps would rewrite forever stay unchanged.
TEST(Logarithm, NonTerminatingCasesStay) {
    for (const char* input : {"1\x0e"
                              "5",
                              "2\x0e"
                              "0",
                              "0\x0e"
                              "5",
                              "-2\x0e"
                              "8",
                              "1/2\x0e"
                              "0"})
        expectUnchanged(input);
}

// A finished derivative node over finished operands, as the loop hands it over.
Node* derivativeNode(const char* variable, const char* expression) {
    Node* y = parsed(expression);
    for (Node* n = y; isOperator(n); n = rightOf(n)) n->flags |= F_DONE;
    return newOperator(OpDiff, F_TRUE | F_DONE, parsed(variable), y);
}

// An application that depends on the variable stays symbolic; one that
// does not is left to the general rules, which keep it as written.
TEST(Derivative, ApplicationsStaySymbolic) {
    Node* d = derivativeNode("x", "f$x");
    Node* before = d;
    EXPECT_TRUE(diffSpecial(&d));
    EXPECT_EQ(d, before);
    EXPECT_EQ(printed(d), "x\\Df$x");
    releaseTree(d);

    d = derivativeNode("x", "f$y");
    EXPECT_FALSE(diffSpecial(&d));
    EXPECT_TRUE(diffRules(&d));
    EXPECT_EQ(printed(d), "x\\Df$y");
    releaseTree(d);
}

// Operators without a rule stay as written; a derivative that no rule
// resolves fails.
TEST(Derivative, OtherOperatorsAndUnresolved) {
    expectUnchanged("x\x0f(x,y)");
    EXPECT_EQ(run("(x+y)\x0f(x*y)").code, EV_FAILURE);
}

}  // namespace
