// Function application: methods with its, objects and their death,
// macros, prefix transfer through the empty name, and the dep test.
#include <gtest/gtest.h>

#include "base/abandon.h"
#include "eval/apply.h"
#include "eval/variables.h"
#include "eval_fixture.h"

namespace {

// A row gives the outcome code and the printed value together, because a failing program still
// leaves a value: in (f=(.~!arg:?r))&f$a the match succeeds, ~ turns that into failure, and the
// value is still a.
struct ApplyCase {
    const char* input;
    int code;
    const char* value;
};

class ApplyTable : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyTable, Evaluates) {
    const ApplyCase& c = GetParam();
    Outcome o = run(c.input);
    EXPECT_EQ(o.code, c.code) << c.input;
    EXPECT_EQ(o.value, c.value) << c.input;
}

// The rows with its check that a method sees the members of the object it was called through: in
// (o..m)$x, arg is x and its.n is 1, so the body !arg !(its.n) yields x 1.
INSTANTIATE_TEST_SUITE_P(Calls, ApplyTable,
                         ::testing::Values(ApplyCase{"(f=(.!arg))&f$(a b)", EV_SUCCESS, "a b"},
                                           ApplyCase{"(f=(.!arg))&~(f$a)", EV_FAILURE, "a"},
                                           ApplyCase{"(f=(.~!arg:?r))&f$a", EV_FAILURE, "a"},
                                           ApplyCase{"(o=(n=1),(m=(.!(its.n))))&(o.m)$x", EV_SUCCESS, "1"},
                                           ApplyCase{"(o==(n=1),(m=(.!arg !(its.n))))&(o..m)$x", EV_SUCCESS,
                                                     "x 1"},
                                           ApplyCase{"(o==(k=(.!arg)))&(o..k)$v", EV_SUCCESS, "v"},
                                           ApplyCase{"(o==(n=1),(p=2))&!(o..p)", EV_SUCCESS, "2"},
                                           ApplyCase{"(o==(n=1),(p=2))&(o..p=5)&!(o..p)", EV_SUCCESS, "5"}));

// Only the outer macro level is filled in: with b=5, '(a '($b) $b) keeps the inner '$b as it is
// and replaces the last $b by 5. A name without a value makes the whole macro fail and come back
// unchanged. The last four rows apply the empty name, which moves its prefix onto the argument
// without evaluating it, so !$x gives !x even though x is 4.
INSTANTIATE_TEST_SUITE_P(Macros, ApplyTable,
                         ::testing::Values(ApplyCase{"(b=5)&'(a+$b*c)", EV_SUCCESS, "=a+5*c"},
                                           ApplyCase{"(b=5)&'(a '($b) $b)", EV_SUCCESS, "=a ()'$b 5"},
                                           ApplyCase{"'(x+$nosuchname)", EV_FAILURE, "'(x+$nosuchname)"},
                                           ApplyCase{"(b=y)&'(a+!($b))", EV_SUCCESS, "=a+!y"},
                                           ApplyCase{"(x=4)&$x", EV_SUCCESS, "x"},
                                           ApplyCase{"(x=4)&!$x", EV_SUCCESS, "!x"},
                                           ApplyCase{"-$3", EV_SUCCESS, "-3"},
                                           ApplyCase{"~$a", EV_FAILURE, "~a"}));

// The direct method path of a call must find exactly what the general
// lookup finds, or leave the call to it.
struct DirectMethodCase {
    // Program that binds the variable; it must succeed, or the row stops there.
    const char* setup;
    // The function part of a call, parsed but never evaluated, so both lookups start from the same
    // tree.
    const char* function;
    // Whether the direct path must find the object itself; false means it has to return null.
    bool direct;
};

class DirectMethodTable : public ::testing::TestWithParam<DirectMethodCase> {};

TEST_P(DirectMethodTable, AgreesWithTheGeneralLookup) {
    if (!FAST_DIRECT_CALLS) GTEST_SKIP() << "direct method calls are switched off";
    const DirectMethodCase& c = GetParam();
    ASSERT_EQ(run(c.setup).code, EV_SUCCESS) << c.setup;
    Node* f = parseTemplateText(nullptr, c.function);
    // The general lookup first: it has the variable cache learn the name.
    ValueQuery q;
    q.wantMethod = true;
    bool found = getValue(f, q);
    // The lookup may hand over a reference of its own in q.value; it is given back here, since
    // only q.builtinObject and q.method are compared below.
    if (q.owned) releaseTree(q.value);
    const MethodEntry* method = nullptr;
    ObjectNode* object = directMethodObject(f, &method);
    EXPECT_EQ(object != nullptr, c.direct) << c.setup << " / " << c.function;
    if (object) {
        // For a built-in method the general lookup reports no value and returns false; its answer
        // is in the object and method fields, which must equal the direct path's by pointer.
        EXPECT_FALSE(found);
        EXPECT_EQ(static_cast<Node*>(object), q.builtinObject);
        EXPECT_EQ(method, q.method);
    }
    releaseTree(f);
}

// The direct rows include a hash after its Die call and hashes stored together with other terms.
// The others cover an unknown method name, a plain number, an object whose method is written in
// the language, and an unbound variable.
INSTANTIATE_TEST_SUITE_P(Paths, DirectMethodTable,
                         ::testing::Values(DirectMethodCase{"new$hash:?dh", "dh..insert", true},
                                           DirectMethodCase{"new$hash:?dh", "dh.x.find", true},
                                           DirectMethodCase{"new$hash:?dh&(dh..Die)", "dh..find", true},
                                           DirectMethodCase{"new$hash:?dh", "dh..nosuchmethod", false},
                                           DirectMethodCase{"new$hash:?dh&!dh (=(x=1)):?dv", "dv..find",
                                                            true},
                                           DirectMethodCase{"new$hash:?dh&(!dh,z) y:?dv", "dv..remove", true},
                                           DirectMethodCase{"(dv=5)", "dv..find", false},
                                           DirectMethodCase{"(dv==(n=1),(m=(.!arg)))", "dv..m", false},
                                           DirectMethodCase{"new$hash:?dh", "nosuchvariable..find", false}));

// The program exits with status 1 here, so the call runs in a child process of the death test. The
// expected text is a regular expression, hence the escaped parentheses.
TEST(Apply, NotAFunctionEndsTheProgram) {
    EXPECT_EXIT(run("(f=3)&f$2"), ::testing::ExitedWithCode(1),
                "\\(Syntax error\\) The following is not a function:\n\n  f");
}

TEST(Apply, CopiedObjectMembersAreIndependent) {
    initStoreOnce();
    installEvaluator();
    run("(cls=(n=0),(m=1))");
    Node* cls = parseTemplateText(nullptr, "cls");
    Node* obj = newObject(cls);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(printed(obj), "=(n=0),(m=1)");
    // Assigning a member of the copy leaves the class alone.
    Node* path = parseTemplateText(nullptr, "n");
    // Builds the target obj.n by hand. The new node takes over path and one extra reference to
    // obj, so releasing target later frees path but leaves obj alive for its own release.
    Node* target = newOperator(OpDot, F_TRUE, shareNode(obj), path);
    Node* seven = parseTemplateText(nullptr, "7");
    // assign leaves the caller's reference to the value alone, so seven is still released below.
    EXPECT_TRUE(assign(target, seven));
    EXPECT_EQ(printed(obj), "=(n=7),(m=1)");
    EXPECT_EQ(run("'($cls)").value, "=(n=0),(m=1)");
    releaseTree(seven);
    releaseTree(target);
    releaseTree(obj);
    releaseTree(cls);
}

// The die method writes done into count, which makes its run visible from outside: count must
// still be 0 after the first of two references goes, and done after the second.
TEST(Apply, DieMethodRunsOnceWhenTheLastReferenceGoes) {
    initStoreOnce();
    installEvaluator();
    run("(count=0)&(dying=(die=(.(count=done))))");
    Node* cls = parseTemplateText(nullptr, "dying");
    Node* obj = newObject(cls);
    asOp(obj)->objectWord |= OBJ_CONSTRUCTED;
    Node* second = shareNode(obj);
    releaseTree(obj);
    EXPECT_EQ(run("!count").value, "0");
    releaseTree(second);
    EXPECT_EQ(run("!count").value, "done");
    releaseTree(cls);
}

// Here dep declares that y depends on x and z on w. So x depends on itself, z does not depend on
// x, and a sum, product or comma list depends on x as soon as one operand does.
TEST(Apply, DependsOnDeclarationsInDep) {
    initStoreOnce();
    installEvaluator();
    run("(dep=(y.x) (z.w))&(u=x)");
    Node* x = parseTemplateText(nullptr, "x");
    struct {
        const char* expr;
        int expected;
    } cases[] = {{"x", 1}, {"z", 0}, {"a+x*b", 1}, {"a,x,b", 1}, {"a,b", 0}};
    for (auto& c : cases) {
        Node* e = parseTemplateText(nullptr, c.expr);
        EXPECT_EQ(dependsOn(x, e), c.expected) << c.expr;
        releaseTree(e);
    }
    // u's value mentions x but dep does not declare it: warned, not counted.
    char* buf = nullptr;
    size_t len = 0;
    FILE* err = open_memstream(&buf, &len);
    // The whole state is copied so that the error stream can be put back before err is closed;
    // otherwise later messages would go to a closed stream.
    BaseState saved = baseState;
    baseState.errorStream = err;
    Node* u = parseTemplateText(nullptr, "u");
    EXPECT_EQ(dependsOn(x, u), 0);
    baseState = saved;
    // Closing the memory stream brings buf and len up to date, so they are read only afterwards;
    // the buffer then belongs to the test, which frees it.
    fclose(err);
    EXPECT_EQ(std::string(buf, len),
              "Warning:Obsolete dependency is neglected (!u depends on x, but is not mentioned "
              "in variable dep).\n");
    free(buf);
    releaseTree(u);
    releaseTree(x);
}

// Values that mention each other several times make the walk exponential in
// its depth bound; a pending interrupt must end it instead of letting it run.
TEST(Apply, DependencyWalkStopsOnInterrupt) {
    // Each value names the other three times, so every level triples the work: ten levels down
    // there are already 3^10 = 59049 visits.
    initStoreOnce();
    installEvaluator();
    run("(wp=wq wq wq)&(wq=wp wp wp)");
    Node* x = parseTemplateText(nullptr, "x");
    Node* e = parseTemplateText(nullptr, "wp");
    // Set only after the setup and the parsing, which must run undisturbed, and cleared right
    // after the walk because baseState is shared with the tests that follow.
    baseState.abandonReason = ABANDON_INTERRUPT;
    EXPECT_EQ(dependsOn(x, e), 0);
    baseState.abandonReason = ABANDON_NONE;
    releaseTree(e);
    releaseTree(x);
}

// The evaluator hands applyFunction a private application node, but a shared
// one must work too: it lends its argument to arg and keeps its own operands.
TEST(Apply, SharedApplicationLendsItsArgument) {
    initStoreOnce();
    installEvaluator();
    run("(fshared=(.!arg))");
    Node* app = parseTemplateText(nullptr, "fshared$x");
    // The second reference is what makes the application shared when applyFunction receives it.
    Node* held = shareNode(app);
    // The call goes through the address of app because applyFunction may put another node there.
    // CALL_FUNCTION comes back with arg bound but the body not yet evaluated, which is why !arg
    // can be read next.
    int code = applyFunction(&app);
    ASSERT_EQ(code, CALL_FUNCTION);
    EXPECT_EQ(run("!arg").value, "x");
    // The binding of arg outlives applyFunction, so the test has to remove it itself.
    popCallValue(CALL_NAME_ARG);
    releaseTree(app);
    // Checked after app is released: the held application must still have both its function name
    // and its argument.
    EXPECT_EQ(printed(held), "fshared$x");
    releaseTree(held);
}

}  // namespace
