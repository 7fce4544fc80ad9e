// The built-in functions, evaluated from program text as a user writes it:
// outcomes and values left in the slot, the variable list on a table that
// holds only what a test made, the clock base and the memory counters.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "builtins/clock.h"
#include "builtins/dispatch.h"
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
    writerState.textCursor = text.data();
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

// The outcome and the value left in the slot, for what the language cases
// (tests/lang/cases/20-builtins.qvt) cannot show through put$: failed
// applications kept as values, flags of the application, atoms' texts and
// number classes, and the bounds of the 16-bit readers.
INSTANTIATE_TEST_SUITE_P(
    Text, BuiltinValue,
    ::testing::Values(
        Case{"asc$(-b)", EV_SUCCESS, "98"}, Case{"asc$(a+b)", EV_FAILURE, "asc$(a+b)"},
        Case{"chr$256", EV_FAILURE, "chr$256"}, Case{"chr$a", EV_FAILURE, "chr$a"},
        // operator characters come out as atoms that need quotes
        Case{"chr$43 chr$40", EV_SUCCESS, "\"+\" \"(\""},
        Case{"str$(a b \"c d\" 12)", EV_SUCCESS, "\"abc d12\""}, Case{"str$\"a\\\"b\"", EV_SUCCESS, "a\\\"b"},
        Case{"str$(a \"\\n\" b)", EV_SUCCESS, "a\\nb"},
        // chains of plain atoms run together; a minus sign, an
        // empty atom, a group and a prefix keep their printed form
        Case{"str$(a -5 b)", EV_SUCCESS, "a-5b"}, Case{"str$(-5)", EV_SUCCESS, "\"-5\""},
        // past the first eight elements, whose lengths are kept
        Case{"str$(a -5 bb ccc 1 -22 d ee fff -4444 g)", EV_SUCCESS, "a-5bbccc1-22deefff-4444g"},
        Case{"str'(a () b)", EV_SUCCESS, "\"a()b\""}, Case{"str'(a (b c) d)", EV_SUCCESS, "\"a(bc)d\""},
        Case{"str'(a !b)", EV_SUCCESS, "a!b"}, Case{"str$(12 34)+1", EV_SUCCESS, "1235"},
        // a new atom: the application's negation is not carried over
        Case{"~(str$x)", EV_SUCCESS, "x"}));

// str$ of arguments whose printed text is shorter than, just at and far
// past the size it first prints into: quoted pieces, escapes and blanks
// are unquoted the same at every length, and the number class is kept.
TEST(BuiltinStr, LongArgumentsComeOutWhole) {
    for (int count : {10, 31, 32, 33, 200}) {
        std::string source = "str$(", expected;
        for (int i = 0; i < count; ++i) {
            source += " \"a\\tb\" " + std::to_string(i);
            expected += "a\\tb" + std::to_string(i);
        }
        Outcome o = runSource((source + ")").c_str());
        EXPECT_EQ(o.code, EV_SUCCESS) << count;
        EXPECT_EQ(o.value, expected) << count;
    }
    std::string digits(300, '7');
    Outcome n = runSource(("str$(" + digits + ")+1").c_str());
    EXPECT_EQ(n.value, std::string(299, '7') + "8");
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, BuiltinValue,
    ::testing::Values(Case{"div$(7,0)", EV_FAILURE, "0"}, Case{"~(div$(7,0))", EV_SUCCESS, "0"},
                      Case{"div$(a,b)", EV_FAILURE, "div$(a,b)"}, Case{"mod$(a,b)", EV_SUCCESS, "mod$(a,b)"},
                      Case{"mod$(-7/2,1)", EV_SUCCESS, "1/2"}, Case{"den$(>3/4)", EV_SUCCESS, "4"}));

INSTANTIATE_TEST_SUITE_P(
    Memory, BuiltinValue,
    // "?" keeps the handle in the empty-named variable, read back as «!».
    ::testing::Values(Case{"alc$0", EV_FAILURE, "alc$0"}, Case{"alc$(-3)", EV_FAILURE, "alc$-3"},
                      Case{"\"?\"$(alc$2)&pok$(!,70000,2)&pee$(!,2)", EV_SUCCESS, "4464"},
                      Case{"\"?\"$(alc$3)&pee$!", EV_SUCCESS, "0"},
                      // a handle is not read modulo 65536
                      Case{"\"?\"$(alc$4)&pee$65537", EV_FAILURE, "pee$65537"},
                      // a freed handle is reused for a new, zero-filled block
                      Case{"\"?\"$(alc$4)&pok$(!,1)&fre$!&\"?\"$(alc$4)&pee$!", EV_SUCCESS, "0"}));

INSTANTIATE_TEST_SUITE_P(
    System, BuiltinValue,
    ::testing::Values(Case{"fnc$(1,0)", EV_FAILURE, "fnc$(1,0)"},
                      Case{"swi$33", EV_SUCCESS, "0.0,0,0,0,0,0,0,0,0,0"},
                      Case{"swi$(1,65537)", EV_SUCCESS, "0.1,0,0,0,0,0,0,0,0,0"},
                      Case{"swi$(1,a)", EV_FAILURE, "swi$(1,a)"}, Case{"sys$(a+b)", EV_FAILURE, "sys$(a+b)"},
                      Case{"ren$(\"/nonexistent/q1\",\"/nonexistent/q2\")", EV_SUCCESS, "ENOENT"},
                      Case{"ren$(a,b+c)", EV_FAILURE, "ren$(a,b+c)"}));

INSTANTIATE_TEST_SUITE_P(
    Variables, BuiltinValue,
    ::testing::Values(Case{"tbl$(x,3)&!x", EV_SUCCESS, "0"},
                      Case{"(x=a)&tbl$(x,-2)", EV_FAILURE, "tbl$(x,-2)"}, Case{"tbl$x", EV_FAILURE, "tbl$x"},
                      Case{"tbl$(x y,2)&(x=a)&(y=b)&1$x&1$y&!x !y", EV_SUCCESS, "0 0"},
                      // the constructor receives the argument
                      Case{"(c=(new=(y.tbl$(k,!arg))))&new$(c,3)&mem$EXT", EV_SUCCESS, "c (k.2.0)"},
                      Case{"(c=(n=0))&new$c", EV_SUCCESS, "=n=0"},
                      Case{"new$nosuch", EV_FAILURE, "new$nosuch"},
                      Case{"new$(=(m=1))", EV_SUCCESS, "=m=1"}));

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

// Handles stay within 1..65535: when all are taken alc$ fails, and a handle
// given back is the next one handed out.
TEST(BuiltinAlc, HandlesRunOutAndAreReused) {
    std::vector<std::string> handles;
    for (;;) {
        Outcome o = runSource("alc$1");
        if (o.code != EV_SUCCESS) break;
        handles.push_back(o.value);
        ASSERT_LE(handles.size(), 65535u);
    }
    ASSERT_FALSE(handles.empty());
    for (const std::string& h : handles) ASSERT_LE(std::stol(h), 65535L) << h;
    std::string last = handles.back();
    EXPECT_EQ(runSource(("fre$" + last).c_str()).code, EV_SUCCESS);
    EXPECT_EQ(runSource("alc$1").value, last);
    for (const std::string& h : handles) EXPECT_EQ(runSource(("fre$" + h).c_str()).code, EV_SUCCESS);
}

// clk$ is elapsed time less clockBase, as an unreduced fraction of seconds.
TEST(BuiltinClock, SubtractsClockBaseAndKeepsTheFractionForm) {
    initStoreOnce();
    BuiltinsState saved = builtinsState;
    builtinsState.clockBase = elapsedMilliseconds() - 2500;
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
    builtinsState = saved;
}

TEST(BuiltinBez, PrintsTheCountersOnOneLine) {
    std::string out = stdoutOf("bez$");
    long nodes, maxNodes;
    int maxref;
    ASSERT_EQ(sscanf(out.c_str(), "  %ld nodes  %ld max nodes  maxref = %d", &nodes, &maxNodes, &maxref), 3)
        << out;
    EXPECT_LE(nodes, maxNodes);
    EXPECT_EQ(maxNodes, storeState.maxLiveBlocks);
    EXPECT_EQ(out.back(), '\n');
}

}  // namespace

// releaseSpentApplication: each shape of a spent application frees its
// private blocks exactly once and drops one reference of every shared
// operand, whether it takes the short way or hands a part to releaseTree.
namespace {

Node* plainAtom(const char* text) { return newAtom(text, F_TRUE | F_DONE, 0); }

struct SpentShape {
    const char* name;
    bool functionPrivatePair;  // «h..m» finished: a private '.' over shares
    bool argumentPrivateTree;  // a private tree with a private operand
    bool applicationShared;
};

class SpentApplication : public ::testing::TestWithParam<SpentShape> {};

// «!arg !arg» evaluated: a private pair whose two operands are one node,
// owned by the pair alone. Releasing the application frees all three.
TEST(SpentApplication, PairOverOneNodeOwnedByItAloneIsFreedWhole) {
    initStoreOnce();
    Node* word = plainAtom("hello");
    Node* pair = newOperator(OpBlank, F_TRUE | F_DONE, word, shareNode(word));
    Node* app = newOperator(OpApply, F_TRUE | F_DONE, plainAtom("str"), pair);
    long before = storeState.liveBlocks;
    releaseSpentApplication(app);
    EXPECT_EQ(storeState.liveBlocks, before - 4);
}

TEST_P(SpentApplication, FreesPrivateBlocksOnceAndDropsOneReferenceOfShares) {
    initStoreOnce();
    const SpentShape& c = GetParam();
    Node* name = plainAtom("name");
    Node* head = plainAtom("h");
    Node* arg = plainAtom("x");
    Node* held[] = {name, head, arg};
    Node* function = c.functionPrivatePair
                         ? newOperator(OpDot, F_TRUE | F_DONE, shareNode(head), shareNode(name))
                         : shareNode(name);
    Node* argument = c.argumentPrivateTree
                         ? newOperator(OpPlus, F_TRUE | F_DONE, plainAtom("1"), shareNode(arg))
                         : shareNode(arg);
    Node* app = newOperator(OpApply, F_TRUE | F_DONE, function, argument);
    Node* other = c.applicationShared ? shareNode(app) : nullptr;
    long before = storeState.liveBlocks;
    long freed = c.applicationShared ? 0 : 1 + c.functionPrivatePair + 2 * c.argumentPrivateTree;
    releaseSpentApplication(app);
    EXPECT_EQ(storeState.liveBlocks, before - freed);
    if (other) {
        EXPECT_EQ(refCountOf(other), 0u);
        releaseTree(other);
    }
    for (Node* n : held) {
        EXPECT_EQ(refCountOf(n), 0u) << textOf(n);
        releaseTree(n);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, SpentApplication,
                         ::testing::Values(SpentShape{"SharedOperands", false, false, false},
                                           SpentShape{"PrivatePath", true, false, false},
                                           SpentShape{"PrivateArgumentTree", false, true, false},
                                           SpentShape{"PathAndTree", true, true, false},
                                           SpentShape{"SharedApplication", true, true, true}),
                         [](const ::testing::TestParamInfo<SpentShape>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace

namespace {

// The inline probe of the built-in names, which lets a call in a stored body
// go straight to a user function: it must never say no to a name the
// dispatcher answers itself, and should say no to ordinary names.
TEST(DispatchProbe, NeverMissesANameTheDispatcherAnswers) {
    initStoreOnce();
    const char* builtins[] = {"",    "?",   "alc", "fnc", "asc", "mod", "pee", "fre", "dbg", "swi",
                              "clk", "pok", "tbl", "fil", "mem", "sim", "den", "ren", "upp", "chr",
                              "str", "sys", "get", "lst", "put", "div", "new", "low", "bez"};
    for (const char* name : builtins) {
        Node* atom = newAtom(name, F_TRUE | F_DONE, 0);
        EXPECT_TRUE(mayBeDispatchedName(atom)) << name;
        releaseTree(atom);
    }
    for (const char* number : {"0", "3", "12"}) {
        Node* atom = newAtom(number, F_TRUE | F_DONE, classifyNumberText(number));
        EXPECT_TRUE(mayBeDispatchedName(atom)) << number;
        releaseTree(atom);
    }
    for (const char* name : {"fib", "f", "loop", "puts", "pu", "Put", "x1", "count"}) {
        Node* atom = newAtom(name, F_TRUE | F_DONE, 0);
        EXPECT_FALSE(mayBeDispatchedName(atom)) << name;
        releaseTree(atom);
    }
}

}  // namespace
