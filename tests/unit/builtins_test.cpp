// The built-in functions, evaluated from program text as a user writes it:
// values and outcomes, the handle table of the raw memory functions, the
// variable list, objects with constructors and destructors, and the clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

#include "builtins/clock.h"
#include "builtins/dispatch.h"
#include "eval/apply.h"
#include "eval/eval.h"
#include "eval/variables.h"
#include "eval_fixture.h"
#include "reader/reader.h"
#include "writer/printer.h"

namespace {

// Reads source as the user's input and evaluates it.
Node* evaluated(const char* source, int* code) {
    initStoreOnce();
    installEvaluator();
    std::string text = source;
    textCursor = text.data();
    Node* t = nullptr;
    readExpression(nullptr, &t, MODE_MEM, nullptr);
    *code = evaluate(&t);
    return t;
}

Outcome runSource(const char* source) {
    int code;
    Node* t = evaluated(source, &code);
    Outcome o{code, printed(t)};
    releaseTree(t);
    return o;
}

// What the program writes on standard output (not through the printer's
// sinks) while source runs.
std::string stdoutOf(const char* source) {
    fflush(stdout);
    FILE* capture = tmpfile();
    int saved = dup(1);
    dup2(fileno(capture), 1);
    Outcome o = runSource(source);
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string s;
    rewind(capture);
    for (int c; (c = fgetc(capture)) != EOF;) s += char(c);
    fclose(capture);
    return s;
}

void collectName(Variable* v, void* names) {
    static_cast<std::vector<std::string>*>(names)->push_back(v->name);
}

// Removes every variable, so that mem$ sees only what a test made.
void clearVariables() {
    initStoreOnce();
    std::vector<std::string> names;
    forEachVariable(collectName, &names);
    for (const std::string& name : names) {
        Node* atom = newAtom(name.c_str(), F_TRUE | F_DONE, 0);
        resizeVariable(atom, constZero, constZero);
        releaseTree(atom);
    }
}

struct Case {
    const char* input;
    int code;
    const char* value;
};

class BuiltinValue : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override { clearVariables(); }
};

TEST_P(BuiltinValue, Evaluates) {
    const Case& c = GetParam();
    Outcome o = runSource(c.input);
    EXPECT_EQ(o.value, c.value) << c.input;
    EXPECT_EQ(o.code, c.code) << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Text, BuiltinValue,
    ::testing::Values(Case{"asc$\"\"", EV_SUCCESS, "0"}, Case{"asc$abc", EV_SUCCESS, "97"},
                      Case{"asc$(-b)", EV_SUCCESS, "98"}, Case{"asc$(a+b)", EV_FAILURE, "asc$(a+b)"},
                      Case{"chr$65", EV_SUCCESS, "A"}, Case{"chr$321", EV_SUCCESS, "A"},
                      Case{"chr$0", EV_FAILURE, "chr$0"}, Case{"chr$256", EV_FAILURE, "chr$256"},
                      Case{"chr$(-65)", EV_FAILURE, "chr$-65"},
                      Case{"chr$a", EV_FAILURE, "chr$a"},
                      // operator characters and digits come out as atoms
                      Case{"chr$43 chr$40", EV_SUCCESS, "\"+\" \"(\""},
                      Case{"den$(chr$55)", EV_SUCCESS, "1"},
                      Case{"asc$(chr$200)", EV_SUCCESS, "200"},
                      Case{"str$(a b \"c d\" 12)", EV_SUCCESS, "\"abc d12\""},
                      Case{"div$(str$(1 2),5)", EV_SUCCESS, "2"},
                      Case{"str$(\"1 2\")", EV_SUCCESS, "\"1 2\""},
                      Case{"str$(f$(x,-y)^2)", EV_SUCCESS, "\"f$(x,-y)^2\""},
                      Case{"str$\"a\\\"b\"", EV_SUCCESS, "a\\\"b"},
                      Case{"str$(a \"\\n\" b)", EV_SUCCESS, "a\\nb"},
                      Case{"~(str$x)", EV_SUCCESS, "x"}));

INSTANTIATE_TEST_SUITE_P(
    Numbers, BuiltinValue,
    ::testing::Values(Case{"div$(7,2) div$(7,-2) div$(-7,2) div$(-7,-2)", EV_SUCCESS, "3 -3 -4 4"},
                      Case{"mod$(7,2) mod$(7,-2) mod$(-7,2) mod$(-7/2,1)", EV_SUCCESS, "1 1 1 1/2"},
                      Case{"den$(3/4) den$(-6/8) den$5", EV_SUCCESS, "4 4 1"},
                      Case{"div$(7,0)", EV_FAILURE, "0"}, Case{"mod$(7,0)", EV_SUCCESS, "7"},
                      Case{"div$(a,b)", EV_FAILURE, "div$(a,b)"},
                      Case{"div$7", EV_FAILURE, "div$7"},
                      Case{"mod$(a,b)", EV_SUCCESS, "mod$(a,b)"},
                      Case{"mod$7", EV_SUCCESS, "mod$7"}, Case{"den$x", EV_SUCCESS, "den$x"},
                      // div$ and den$ read past ~ < >, mod$ does not
                      Case{"div$(<7,>2)", EV_SUCCESS, "3"},
                      Case{"mod$(<7,2)", EV_SUCCESS, "mod$(<7,2)"},
                      Case{"den$(>3/4)", EV_SUCCESS, "4"},
                      Case{"div$(?7,2)", EV_FAILURE, "div$(?7,2)"},
                      Case{"~(div$(7,0))", EV_SUCCESS, "0"}));

INSTANTIATE_TEST_SUITE_P(
    Memory, BuiltinValue,
    // "?" keeps the handle in the empty-named variable, read back as «!».
    ::testing::Values(
        Case{"alc$0", EV_FAILURE, "alc$0"}, Case{"alc$(-3)", EV_FAILURE, "alc$-3"},
        Case{"alc$65533", EV_FAILURE, "alc$65533"},
        Case{"\"?\"$(alc$4)&pok$(!,258,2)&pee$(!,2) pee$(!,1) pee$(!,4) (fre$!&ok)", EV_SUCCESS,
             "258 2 258 ok"},
        Case{"\"?\"$(alc$4)&pok$(!,-1,4)&pee$(!,4) pee$(!,2)", EV_SUCCESS, "4294967295 65535"},
        Case{"\"?\"$(alc$2)&pok$(!,70000,2)&pee$(!,2)", EV_SUCCESS, "4464"},
        Case{"\"?\"$(alc$3)&pee$!", EV_SUCCESS, "0"},
        // a block of 2 bytes cannot be read or written 4 bytes wide
        Case{"\"?\"$(alc$2)&(pee$(!,4)|no)", EV_SUCCESS, "no"},
        Case{"\"?\"$(alc$2)&(pok$(!,1,4)|no)", EV_SUCCESS, "no"},
        Case{"\"?\"$(alc$2)&(pok$(!,1/2)|no)", EV_SUCCESS, "no"},
        Case{"pok$1", EV_FAILURE, "pok$1"},
        // numbers that name no live block reach nothing
        Case{"pee$999", EV_FAILURE, "pee$999"}, Case{"fre$999", EV_FAILURE, "fre$999"},
        Case{"pee$65537", EV_FAILURE, "pee$65537"},
        Case{"\"?\"$(alc$4)&fre$!&(pee$!|no)", EV_SUCCESS, "no"},
        Case{"\"?\"$(alc$4)&fre$!&(fre$!|no)", EV_SUCCESS, "no"},
        // a freed handle is reused for a new, zero-filled block
        Case{"\"?\"$(alc$4)&pok$(!,1)&fre$!&\"?\"$(alc$4)&pee$!", EV_SUCCESS, "0"}));

INSTANTIATE_TEST_SUITE_P(
    System, BuiltinValue,
    ::testing::Values(Case{"fnc$(1,0)", EV_FAILURE, "fnc$(1,0)"},
                      Case{"fnc$(0,0)", EV_FAILURE, "fnc$(0,0)"},
                      Case{"fnc$7", EV_FAILURE, "fnc$7"},
                      Case{"swi$(33,1,2)", EV_SUCCESS, "0.1,2,0,0,0,0,0,0,0,0"},
                      Case{"swi$33", EV_SUCCESS, "0.0,0,0,0,0,0,0,0,0,0"},
                      Case{"swi$(1,2,3,4,5,6,7,8,9,10,11,x)", EV_SUCCESS,
                           "0.2,3,4,5,6,7,8,9,10,0"},
                      Case{"swi$(1,65537)", EV_SUCCESS, "0.1,0,0,0,0,0,0,0,0,0"},
                      Case{"swi$(1,-2)", EV_FAILURE, "swi$(1,-2)"},
                      Case{"swi$(1,a)", EV_FAILURE, "swi$(1,a)"},
                      Case{"sys$\"exit 0\"", EV_SUCCESS, "0"},
                      Case{"sys$\"exit 3\"", EV_SUCCESS, "3"},
                      Case{"sys$(a+b)", EV_FAILURE, "sys$(a+b)"},
                      Case{"ren$(\"/nonexistent/q1\",\"/nonexistent/q2\")", EV_SUCCESS, "ENOENT"},
                      Case{"ren$a", EV_FAILURE, "ren$a"},
                      Case{"ren$(a,b+c)", EV_FAILURE, "ren$(a,b+c)"},
                      Case{"div$(clk$,100)", EV_SUCCESS, "0"}));

INSTANTIATE_TEST_SUITE_P(
    Variables, BuiltinValue,
    ::testing::Values(
        Case{"tbl$(x,3)&!x", EV_SUCCESS, "0"},
        // three stacked values, selected by number; -1 is the newest
        Case{"tbl$(x,3)&(x=a)&1$x&(x=b)&2$x&(x=c)&0$x&!x (1$x&!x) (-1$x&!x) (4$x&!x)", EV_SUCCESS,
             "a b c b"},
        Case{"tbl$(x,3)&tbl$(x,-2)&(x=a)&1$x&!x", EV_SUCCESS, "a"},
        Case{"(x=a)&tbl$(x,0)&!x", EV_FAILURE, "!x"},
        Case{"(x=a)&tbl$(x,-2)", EV_FAILURE, "tbl$(x,-2)"},
        Case{"tbl$(x,1/2)", EV_FAILURE, "tbl$(x,1/2)"}, Case{"tbl$x", EV_FAILURE, "tbl$x"},
        Case{"tbl$(x y,2)&(x=a)&(y=b)&1$x&1$y&!x !y", EV_SUCCESS, "0 0"},
        Case{"3$(a b)", EV_FAILURE, "3$(a b)"},
        // a user class: the constructor gets the argument, the class stays as it was
        Case{"(c=(new=(y.tbl$(k,!arg))))&new$(c,3)&mem$EXT", EV_SUCCESS, "c (k.2.0)"},
        Case{"(c=(n=0),(new=(.(its.n=made))))&\"?\"$(new$c)&!(..n) !(c.n)", EV_SUCCESS,
             "made 0"},
        Case{"(c=(n=0))&new$c", EV_SUCCESS, "=n=0"},
        Case{"new$nosuch", EV_FAILURE, "new$nosuch"},
        Case{"new$(=(m=1))", EV_SUCCESS, "=m=1"}));

// The die member runs exactly once, when the last reference goes.
TEST(BuiltinNew, DestructorRunsOnceAtLastRelease) {
    clearVariables();
    // The object is held by the empty-named variable and by the value of the
    // first "?" application until the '&' lets that go.
    // Each death takes one of k's two values.
    Outcome o = runSource(
        "(c=(die=(.tbl$(k,-1))))&tbl$(k,2)&\"?\"$(new$c)&mem$EXT \"?\"$x mem$EXT \"?\"$y mem$EXT");
    EXPECT_EQ(o.value, "c (k.1.0) x c k y c k");
    EXPECT_EQ(o.code, EV_SUCCESS);
}

// The mem$ list in table order, with the stack positions under EXT.
TEST(BuiltinMem, ListsNamesAndStackPositions) {
    clearVariables();
    ASSERT_EQ(run("tbl$(b a,1)&tbl$(c,3)&1$c").code, EV_SUCCESS);
    EXPECT_EQ(runSource("mem$").value, "a b c");
    EXPECT_EQ(runSource("mem$EXT").value, "a b (c.2.1)");
    EXPECT_EQ(runSource("mem$(x,(y EXT))").value, "a b (c.2.1)");
    EXPECT_EQ(runSource("mem$EXTRA").value, "a b c");
    clearVariables();
    EXPECT_EQ(runSource("mem$").value, "");
}

// clk$ is elapsed time less clockBase, as an unreduced fraction of seconds.
TEST(BuiltinClock, SubtractsClockBaseAndKeepsTheFractionForm) {
    initStoreOnce();
    long savedBase = clockBase;
    clockBase = elapsedMilliseconds() - 2500;
    int code;
    Node* t = evaluated("clk$", &code);
    std::string text = textOf(t);
    EXPECT_EQ(code, EV_SUCCESS);
    EXPECT_TRUE(t->kind & K_FRACTION);
    ASSERT_GT(text.size(), 7u);
    EXPECT_EQ(text.substr(text.size() - 7), "0/10000") << text;
    long ms = atol(text.c_str()) / 10;
    EXPECT_GE(ms, 2500);
    EXPECT_LT(ms, 3500);
    releaseTree(t);
    clockBase = savedBase;
}

TEST(BuiltinBez, PrintsTheCountersOnOneLine) {
    std::string out = stdoutOf("bez$");
    long nodes, maxNodes;
    int maxref;
    ASSERT_EQ(sscanf(out.c_str(), "  %ld nodes  %ld max nodes  maxref = %d", &nodes, &maxNodes,
                     &maxref),
              3)
        << out;
    EXPECT_LE(nodes, maxNodes);
    EXPECT_EQ(maxNodes, maxLiveBlocks);
    EXPECT_EQ(out.back(), '\n');
}

// What was written before a command comes before the command's output.
TEST(BuiltinSys, CommandOutputFollowsEarlierOutput) {
    std::string out = stdoutOf("bez$&sys$\"echo hi\"");
    size_t lineEnd = out.find('\n');
    ASSERT_NE(lineEnd, std::string::npos) << out;
    EXPECT_EQ(out.substr(0, 2), "  ");
    EXPECT_EQ(out.substr(lineEnd + 1), "hi\n");
}

// With dbg' a failed function lookup is reported; dbg$ warns first.
TEST(BuiltinDbg, ReportsLookupsWhileRaised) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* mem = open_memstream(&buf, &len);
    FILE* saved = errorStream;
    errorStream = mem;
    Outcome traced = runSource("dbg'(nosuch$1)");
    runSource("nosuch$1");  // reports nothing once dbg' is over
    Outcome wrong = runSource("dbg$a");
    errorStream = saved;
    fclose(mem);
    std::string err(buf, len);
    free(buf);
    EXPECT_EQ(traced.code, EV_FAILURE);
    EXPECT_EQ(traced.value, "nosuch$1");
    EXPECT_EQ(wrong.value, "a");
    EXPECT_EQ(debugDepth, 0);
    EXPECT_EQ(err,
              "Function not found in:\nnosuch$1\n"
              "Use dbg'(expression), not dbg$(expression)!\n in:\ndbg$a\n");
}

}  // namespace
