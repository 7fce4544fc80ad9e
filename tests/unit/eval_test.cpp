// The evaluation loop: control operators, failure and fences, assignment,
// lookup, lists, the '_' operator, re-association and user functions.
#include <gtest/gtest.h>

#include <string>

#include "algebra/normalise.h"
#include "base/abandon.h"
#include "eval/eval.h"
#include "eval/variables.h"
#include "eval_fixture.h"
#include "reader/parser.h"
#include "startup/stack.h"
#include "startup/startup.h"
#include "store_fixture.h"

namespace {

// One row: the text to evaluate, the code evaluate() must return, and the tree left behind as
// printed() writes it. That tree is compared after a failure too, and prefixes such as ~ and ` are
// part of the expected text.
struct EvalCase {
    const char* input;
    int code;
    const char* value;
};

class EvalTable : public ::testing::TestWithParam<EvalCase> {};

TEST_P(EvalTable, Evaluates) {
    const EvalCase& c = GetParam();
    Outcome o = run(c.input);
    EXPECT_EQ(o.code, c.code) << c.input;
    EXPECT_EQ(o.value, c.value) << c.input;
}

// The backquote rows show what a fence does to a failing left operand: "`~a&b" goes on to b, while
// "`~a|b" fails without trying b. When the enclosing node has a fence of its own, the code is
// EV_FENCED instead of EV_FAILURE.
INSTANTIATE_TEST_SUITE_P(
    Control, EvalTable,
    ::testing::Values(EvalCase{"a", EV_SUCCESS, "a"}, EvalCase{"~a", EV_FAILURE, "~a"},
                      EvalCase{"!nosuch", EV_FAILURE, "!nosuch"},
                      EvalCase{"~!nosuch", EV_SUCCESS, "~!nosuch"}, EvalCase{"a&b", EV_SUCCESS, "b"},
                      EvalCase{"~a&b", EV_FAILURE, "~a"}, EvalCase{"~(~a&b)", EV_SUCCESS, "~a"},
                      EvalCase{"~a|b", EV_SUCCESS, "b"}, EvalCase{"a|b", EV_SUCCESS, "a"},
                      EvalCase{"`~a&b", EV_SUCCESS, "b"}, EvalCase{"`~a|b", EV_FAILURE, "~a"},
                      EvalCase{"`(`~a|b)", EV_FENCED, "~`a"}, EvalCase{"~a:b", EV_FAILURE, "~a"},
                      EvalCase{"`~a:?x", EV_FENCED, "~`a"}, EvalCase{"(=a)", EV_SUCCESS, "=a"},
                      EvalCase{"~a.b", EV_SUCCESS, "~a.b"}, EvalCase{"~(a.b)", EV_FAILURE, "~(a.b)"},
                      EvalCase{"a_b", EV_SUCCESS, "a b"}));

// Variables outlive a run, so each row assigns what it reads, and no row may assign nosuchf. In
// the fourth row x holds the name y, so (!x=5) assigns to y. In the last row the call sets its
// local x to inner, and the !x after the call must see outer again.
INSTANTIATE_TEST_SUITE_P(
    Variables, EvalTable,
    ::testing::Values(EvalCase{"(x=b)&!x", EV_SUCCESS, "b"}, EvalCase{"(x=b)", EV_SUCCESS, "x"},
                      EvalCase{"~(x=b)", EV_FAILURE, "x"}, EvalCase{"(y=v)&(x=y)&(!x=5)&!y", EV_SUCCESS, "5"},
                      EvalCase{"(x=!y)&(y=7)&!x", EV_SUCCESS, "7"}, EvalCase{"(x=a&b)&!x", EV_SUCCESS, "b"},
                      EvalCase{"(f=(.!arg))&f$2", EV_SUCCESS, "2"},
                      EvalCase{"(f=(.!arg))&f'(a&b)", EV_SUCCESS, "b"},
                      EvalCase{"nosuchf$2", EV_FAILURE, "nosuchf$2"},
                      EvalCase{"(f=(x.(x=!arg)&!x))&(x=outer)&f$inner.!x", EV_SUCCESS, "inner.outer"}));

// An empty element vanishes from a blank list unless it carries a prefix: "a () b" loses it, "a
// ~() b" keeps it. A failing element does not make its list fail, and lists nested to the left
// come out flat.
INSTANTIATE_TEST_SUITE_P(
    Lists, EvalTable,
    ::testing::Values(EvalCase{"a () b", EV_SUCCESS, "a b"}, EvalCase{"a b ()", EV_SUCCESS, "a b"},
                      EvalCase{"() ()", EV_SUCCESS, ""}, EvalCase{"a ~() b", EV_SUCCESS, "a ~ b"},
                      EvalCase{"(a,b),c", EV_SUCCESS, "a,b,c"}, EvalCase{"a,~b,c", EV_SUCCESS, "a,~b,c"},
                      EvalCase{"(a b) c", EV_SUCCESS, "a b c"}, EvalCase{"~(a b)", EV_FAILURE, "~(a b)"}));

TEST(Eval, StoredValueIsNotChangedByEvaluation) {
    Outcome o = run("(x=(a=1)&~b|c)&!x&!x&(=!x)");
    EXPECT_EQ(o.code, EV_SUCCESS);
    // The nameless '=' keeps its right side unevaluated, so the value is the lookup itself and not
    // c. Reaching it proves that both lookups before it succeeded.
    EXPECT_EQ(o.value, "=!x");
    EXPECT_EQ(run("(x=(a=1)&~b|c)&!x").value, "c");
}

TEST(Eval, LocalsAndArgArePoppedAfterFailingBody) {
    // The body sets loc to 1 and then fails; the ~ around the call turns that into success so that
    // the last operand runs. Had the failure path skipped a pop, it would show z or 1 in place of
    // the outer values.
    Outcome o = run("(arg=keep)&(loc=keep2)&(f=(loc.(loc=1)&~a))&~(f$z)&!arg !loc");
    EXPECT_EQ(o.value, "keep keep2");
}

TEST(Eval, ReassociateUnrollsLeftChains) {
    initStoreOnce();
    Node* t = parseTemplateText(nullptr, "((a$b)$c)$d");
    EXPECT_TRUE(reassociateChain(t));
    EXPECT_EQ(printed(t), "a$(b$(c$d))");
    releaseTree(t);
    // One rotation is not enough here: it gives a$(((b$c)$d)$e), whose right operand leans left
    // again, so the unrolling must continue down the right side.
    t = parseTemplateText(nullptr, "(a$((b$c)$d))$e");
    reassociateChain(t);
    EXPECT_EQ(printed(t), "a$(b$(c$(d$e)))");
    releaseTree(t);
}

// A pending abandonment stops the unrolling between two rotations (a list
// nested deep to the left costs time in its length); the tree stays whole
// and unrolls once the abandonment is over.
TEST(Eval, AbandonmentStopsUnrollingLeftChains) {
    initStoreOnce();
    Node* t = parseTemplateText(nullptr, "((a$b)$c)$d");
    baseState.abandonReason = ABANDON_INTERRUPT;
    EXPECT_FALSE(reassociateChain(t));
    baseState.abandonReason = ABANDON_NONE;  // the printer too stops while it is pending
    EXPECT_EQ(printed(t), "((a$b)$c)$d");
    EXPECT_TRUE(reassociateChain(t));
    EXPECT_EQ(printed(t), "a$(b$(c$d))");
    releaseTree(t);
}

TEST(Eval, KeepOperandVariants) {
    initStoreOnce();
    Node* x = parseTemplateText(nullptr, "x");
    // keepOperand takes over the reference it is given and returns the node to use from then on,
    // so only the last result is released.
    Node* r = keepOperand(F_TRUE | F_BACKQUOTE, x, KEEP_RIGHT_SUCCEEDED);
    EXPECT_EQ(printed(r), "`x");
    r = keepOperand(F_TRUE, r, KEEP_LEFT_OWN_FENCE);
    EXPECT_EQ(printed(r), "x");
    r = keepOperand(F_TRUE, r, KEEP_LEFT_FAILED);
    EXPECT_EQ(printed(r), "x");
    // The printed text is "x" before and after this step, so the success bit has to be tested
    // directly.
    EXPECT_FALSE(r->flags & F_TRUE);
    releaseTree(r);
}

int deepAndChain(void*) {
    // A long '&' chain iterates: no stack per link.
    std::string s;
    for (int i = 0; i < 200000; ++i) s += "a&";
    s += "b";
    Outcome o = run(s.c_str());
    return o.code == EV_SUCCESS && o.value == "b";
}

TEST(Eval, LongChainsAndLists) {
    EXPECT_TRUE(deepAndChain(nullptr));
    std::string s;
    for (int i = 0; i < 100000; ++i) s += "a ";
    s += "b";
    // This list assigns no variable, so run() must give back every block it took, the parsed input
    // included.
    long before = storeState.liveBlocks;
    Outcome o = run(s.c_str());
    EXPECT_EQ(o.code, EV_SUCCESS);
    EXPECT_EQ(storeState.liveBlocks, before);
}

TEST(Eval, NoLeaksAcrossControlAndCalls) {
    initStoreOnce();
    const char* programs[] = {"(f=(.!arg))&f$(a b)&(~x|y)&(q=r)&!q", "(a,b),(c,d)", "~(a:b)|(z=1)",
                              "(g=(x.(x=2)&f$!x))&g$1", "'(a+$q)"};
    // The values these programs store stay live after the run. The second pass only replaces them
    // with equal ones, so the count must not move. The order matters too: g calls the f that the
    // first program defines.
    for (const char* p : programs) run(p);  // the variables now exist
    long before = storeState.liveBlocks;
    for (const char* p : programs) run(p);
    EXPECT_EQ(storeState.liveBlocks, before);
}

}  // namespace
