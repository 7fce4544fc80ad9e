// Tree and string matching through the ':' operator, the result bits that
// prune the split loops, the atom and text comparisons, lazy segment
// bindings, and robustness: objects changed during a match, built-in
// objects under '_', deep trees and the release of everything a match made.
#include <gtest/gtest.h>

#include <string>

#include "eval/variables.h"
#include "eval_fixture.h"
#include "match/match.h"
#include "startup/stack.h"

namespace {

struct MatchCase {
    const char* input;
    int code;
    const char* value;
};

// Matching '_' changes what the evaluator's '_' turns into; tests put the
// start state back so that other suites see '_' as blank.
struct UnderscoreGuard {
    uint16_t op = evalState.underscoreOperator;
    uint16_t flags = evalState.underscoreFlags;
    ~UnderscoreGuard() {
        evalState.underscoreOperator = op;
        evalState.underscoreFlags = flags;
    }
};

class MatchTable : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchTable, Evaluates) {
    const MatchCase& c = GetParam();
    UnderscoreGuard guard;
    Outcome o = run(c.input);
    EXPECT_EQ(o.code, c.code) << c.input;
    EXPECT_EQ(o.value, c.value) << c.input;
}

// Lists split left to right; the neutral element stands in for a missing
// part; «|!x» shows what a failed match left bound.
INSTANTIATE_TEST_SUITE_P(
    Lists, MatchTable,
    ::testing::Values(MatchCase{"a:?x&!x", 1, "a"}, MatchCase{"(a b c):?x c&!x", 1, "a b"},
                      MatchCase{"(a b c):a ?x&!x", 1, "b c"}, MatchCase{"x:?a ?b&!a.!b", 1, ".x"},
                      MatchCase{"():?a ?b&!a.!b", 1, "."}, MatchCase{"0:?a+?b&!a.!b", 1, "0.0"},
                      MatchCase{"x:?a+?b&!a.!b", 1, "0.x"}, MatchCase{"(x+y+z):?a+?b&!a.!b", 1, "0.x+y+z"},
                      MatchCase{"(x+y+z):%?a+%?b&!a.!b", 1, "x.y+z"}, MatchCase{"1:?a*?b&!a.!b", 1, "1.1"},
                      MatchCase{"(x*y):%?a*%?b&!a.!b", 1, "x.y"}, MatchCase{"x:%?a ?b&!a.!b", 1, "x."},
                      MatchCase{"x:%?a %?b", 0, "x"}, MatchCase{"(a b c):?x b ?y&!x.!y", 1, "a.c"},
                      MatchCase{"(a b c d):?x (c|b) ?y&!x.!y", 1, "a.c d"},
                      MatchCase{"(a b c):?x ?y c&!x.!y", 1, ".a b"},
                      MatchCase{"(a,b,c):(?a,?b)&!a.!b", 1, "a.b,c"}, MatchCase{"(a b c):?x d", 0, "a b c"},
                      MatchCase{"(a b c):?x d|!x", 1, "a b c"}, MatchCase{"(a b):(?x&!x:a)", 0, "a b"},
                      MatchCase{"(a b):(?x&!x:a)|!x", 1, "a b"}, MatchCase{"(a+b) c:?x c&!x", 1, "a+b"}));

INSTANTIATE_TEST_SUITE_P(
    KindsAndComparisons, MatchTable,
    ::testing::Values(MatchCase{"7:#", 1, "7"}, MatchCase{"-3:#", 1, "-3"}, MatchCase{"a:#", 0, "a"},
                      MatchCase{"7:~/", 1, "7"}, MatchCase{"1/2:/", 1, "1/2"}, MatchCase{"7:/", 0, "7"},
                      MatchCase{"a:@", 1, "a"}, MatchCase{"(a b):@", 0, "a b"},
                      MatchCase{"(a b):~@", 1, "a b"}, MatchCase{"x:~%", 0, "x"}, MatchCase{"5:>3", 1, "5"},
                      MatchCase{"5:~<3", 1, "5"}, MatchCase{"3:~>3", 1, "3"}, MatchCase{"3:~3", 0, "3"},
                      MatchCase{"3:<>3", 0, "3"}, MatchCase{"2:<10", 1, "2"}, MatchCase{"a2:<a10", 0, "a2"},
                      MatchCase{"b:>a", 1, "b"}, MatchCase{"abc:~<>ABC", 1, "abc"},
                      MatchCase{"abc:<>abd", 1, "abc"}, MatchCase{"\x7F\xC4ra:~<>\x7F\xE4RA", 1, "\xC4ra"},
                      MatchCase{"abc:~abc", 0, "abc"}, MatchCase{"x:-x", 0, "x"}, MatchCase{"-x:-x", 1, "-x"},
                      MatchCase{"(a b):c", 0, "a b"}, MatchCase{"(a b):~c", 1, "a b"}));

INSTANTIATE_TEST_SUITE_P(
    Variables, MatchTable,
    ::testing::Values(
        MatchCase{"x:~?y&!y", 1, "x"}, MatchCase{"():~?y", 0, ""}, MatchCase{"(x=b)&b:!x", 1, "b"},
        MatchCase{"(x=b)&a:!x", 0, "a"}, MatchCase{"(x=b)&a:~!x", 1, "a"}, MatchCase{"a:!nosuchv", 0, "a"},
        MatchCase{"a:~!nosuchv", 1, "a"}, MatchCase{"(x=b ?y)&(b c):!x&!y", 1, "c"},
        MatchCase{"(y=b)&(x=y)&b:!!x", 1, "b"}, MatchCase{"(y=b)&(x=y)&a:!!x", 0, "a"},
        MatchCase{"(x=y)&q:?!x&!y", 1, "q"}, MatchCase{"(x=(=old))&new:?!x&!x", 1, "=new"},
        MatchCase{"(o=(=(m=1),(n=2)))&5:?(o..m)&!(o..m)", 1, "5"},
        // Negation applies once, also to a member path or a computed name.
        MatchCase{"(o=(=(m=a),(n=2)))&a:!(o..m)", 1, "a"}, MatchCase{"(o=(=(m=a),(n=2)))&a:~!(o..m)", 0, "a"},
        MatchCase{"(o=(=(m=a),(n=2)))&b:~!(o..m)", 1, "b"},
        MatchCase{"(o=(=(m=1),(n=2)))&z:~?(o..m)&!(o..m)", 1, "z"},
        MatchCase{"(x=b)&(f=(.!arg))&b:!(f$x)", 1, "b"}, MatchCase{"(f=(.~a))&b:!(f$x)", 0, "b"}));

INSTANTIATE_TEST_SUITE_P(
    Operators, MatchTable,
    ::testing::Values(MatchCase{"a:(b|a)", 1, "a"}, MatchCase{"a:(`b|a)", 0, "a"},
                      MatchCase{"(a b):(`(b ?x)|?y)", 0, "a b"}, MatchCase{"(a b):((b ?x)|?y)", 1, "a b"},
                      // Every split is tried until the condition holds; a fenced failing
                      // condition ends the split loop.
                      MatchCase{"(t=)&(a b c):(?x&(!t !x:?t)&~a) ?y|!t", 1, "a a b a b c"},
                      MatchCase{"(t=)&(a b c):(?x&(!t !x:?t)&`~a) ?y|!t", 1, "a"},
                      MatchCase{"a:(?x:b)|!x", 1, "a"}, MatchCase{"abc:@(?x:?y c)&!x.!y", 1, "abc.ab"},
                      MatchCase{"(a b):~@(?x:?y)", 0, "a b"}, MatchCase{"(abc d):@(?x:a ?y) d&!y", 1, "bc"},
                      MatchCase{"(a.b):?l_?r&!l.!r.(p_q)", 1, "a.b.p.q"},
                      MatchCase{"(=a):?l_?r&!l.!r", 1, ".a"}, MatchCase{"(a b c):?x_?y&!x.!y", 1, "a.b c"},
                      MatchCase{"a:?l_?r", 0, "a"}, MatchCase{"(f=(.!arg))&b:f$b", 1, "b"},
                      MatchCase{"(f=(.!arg))&a:f$b", 0, "a"},
                      MatchCase{"(f=(.!arg))&(a b):f'(a b)", 1, "a b"}, MatchCase{"(p=~b)&a:$!p", 1, "a"},
                      MatchCase{"(p=~b)&b:$!p", 0, "b"}, MatchCase{"(p=b)&a:~$!p", 1, "a"},
                      MatchCase{"(=nosuch$x):(=nosuch$x)", 1, "=nosuch$x"},
                      MatchCase{"(=nosuch$x):(=nosuch$y)", 0, "=nosuch$x"},
                      MatchCase{"(a.b):(?x.b)&!x", 1, "a"}, MatchCase{"(a.b):~(?x.c)", 1, "a.b"}));

INSTANTIATE_TEST_SUITE_P(
    Strings, MatchTable,
    ::testing::Values(
        MatchCase{"@(abc:abc)", 1, "abc"}, MatchCase{"@(abc:ab)", 0, "abc"},
        MatchCase{"@(abc:ab ?x)&!x", 1, "c"}, MatchCase{"@(abc:?x c)&!x", 1, "ab"},
        MatchCase{"@(abcd:?x cd)&!x", 1, "ab"}, MatchCase{"@(abc:?x b ?y)&!x.!y", 1, "a.c"},
        MatchCase{"@(a:?x ?y)&!x.!y", 1, ".a"}, MatchCase{"@(abc:?x ?y)&!x.!y", 1, ".abc"},
        MatchCase{"@(abc:%?x %?y)&!x.!y", 1, "a.bc"}, MatchCase{"@(abc:?x d)|!x", 1, "abc"},
        MatchCase{"@(a:@)", 1, "a"}, MatchCase{"@(ab:@)", 0, "ab"}, MatchCase{"@(ab:~@)", 1, "ab"},
        MatchCase{"@(12:#)", 1, "12"}, MatchCase{"@(12:~#)", 0, "12"}, MatchCase{"@(-3/4:/)", 1, "-3/4"},
        MatchCase{"@(ab:#)", 0, "ab"}, MatchCase{"@(abc:?x:%)", 1, "abc"}, MatchCase{"@(:%)", 0, ""},
        MatchCase{"@(:~%)", 1, ""}, MatchCase{"@(b:>a)", 1, "b"}, MatchCase{"@(ABC:~<>abc)", 1, "ABC"},
        MatchCase{"@(abd:~abc)", 1, "abd"}, MatchCase{"@(abc:~abc)", 0, "abc"}, MatchCase{"@(9:<10)", 1, "9"},
        MatchCase{"@(x9y:?a <10 ?b)&!a.!b", 1, ".x9y"}, MatchCase{"@(-3:-3)", 1, "-3"},
        MatchCase{"@(-3:?x)&!x", 1, "-3"}, MatchCase{"@(x-3:?a -3)&!a", 1, "x"},
        MatchCase{"@(12:?x)&!x:#", 1, "12"}, MatchCase{"@(abc:~?x)", 1, "abc"}, MatchCase{"@(:~?x)", 0, ""},
        MatchCase{"@(abc:~(a ?x))", 0, "abc"}, MatchCase{"@(xbc:~(a ?x))", 1, "xbc"},
        MatchCase{"@(abc:?x+?y)", 0, "abc"}, MatchCase{"@(abc:?x*?y)", 0, "abc"},
        MatchCase{"@(abc:?x_?y)&!x.!y.(p_q)", 1, "a.bc.p q"}, MatchCase{"@(a:?x_?y)", 0, "a"},
        MatchCase{"@(abc:(`b ?x|?y))", 0, "abc"}, MatchCase{"@(abc:(b ?x|?y))", 1, "abc"},
        MatchCase{"@(abc:?x&!x:abc)", 1, "abc"}, MatchCase{"@(abc:(?x:a ?y))&!x.!y", 1, "abc.bc"},
        MatchCase{"(p=bc)&@(abc:a ($!p))", 1, "abc"}, MatchCase{"(p=b ?z)&@(abc:a !p)&!z", 1, "c"},
        MatchCase{"(a b):@(?x:?y)", 0, "a b"}));

// Split loops whose right part starts with a literal jump to where the
// literal occurs: every occurrence, overlapping ones included, is still
// tried in order (the condition counts and collects them), a rest exactly
// as long as the literal is tried as before, and literals that do not
// compare by their bytes alone (numbers, case-insensitive) are not jumped to.
INSTANTIATE_TEST_SUITE_P(
    StringScans, MatchTable,
    ::testing::Values(MatchCase{"(n=0)&@(abqcdqef:?x q (?y&!n+1:?n&~))|!n", 1, "2"},
                      MatchCase{"(n=0)&@(aqqbqqqc:?x qq (?y&!n+1:?n&~))|!n", 1, "3"},
                      MatchCase{"(s=)&@(aqqbqqqc:?x qq (?y&(!s !y:?s)&~))|!s", 1, "bqqqc qc c"},
                      MatchCase{"(n=0)&@(abqq:?x q (?y&!n+1:?n&~))|!n.!y", 1, "2."},
                      MatchCase{"(n=0)&@(aqcqbqbd:?x q b (?y&!n+1:?n&~))|!n.!y", 1, "2.d"},
                      MatchCase{"@(aaaa:%?x aa ?y)&!x.!y", 1, "a.a"},
                      MatchCase{"@(xab:%?x ab ?y)&!x.!y", 1, "x."},
                      MatchCase{"@(abqc:%?x %?y q ?w)&!x.!y.!w", 1, "a.b.c"},
                      MatchCase{"(x=)&@(abc:%?x %?y q ?w)|!x", 1, "abc"},
                      MatchCase{"@(a01:%?x 1)&!x", 1, "a"},
                      MatchCase{"@(axbXc:?x ~<>X ?y)&!x.!y", 1, "a.bXc"},
                      // a part matched after a found literal does not stop an outer
                      // loop: the front aqc matches with x=a, d fails on qcd, and the
                      // longer front aqcqc is still tried
                      MatchCase{"@(aqcqcd:(?x q c) d)&!x", 1, "aqc"}));

// ---- result bits ---------------------------------------------------------

uint8_t matchBits(const char* subject, const char* pattern) {
    initStoreOnce();
    installEvaluator();
    Node* s = parseTemplateText(nullptr, subject);
    evaluate(&s);
    Node* p = parseTemplateText(nullptr, pattern);
    uint8_t r = match(s, p, nullptr);
    releaseTree(s);
    releaseTree(p);
    return r;
}

// What a list split loop reads on its left part: a literal or a comparison
// ends it after the first segment, a plain variable does not, a fence also
// ends the alternatives.
TEST(MatchBits, PruningBitsOfLeftParts) {
    EXPECT_EQ(matchBits("a", "a"), M_MATCHED | M_STOP);
    EXPECT_EQ(matchBits("a", "b"), M_STOP);
    EXPECT_EQ(matchBits("a b", "a"), M_STOP);
    EXPECT_EQ(matchBits("a", "?y"), M_MATCHED);
    EXPECT_EQ(matchBits("a", "`?y"), M_MATCHED | M_STOP | M_FENCE);
    EXPECT_EQ(matchBits("5", ">3"), M_MATCHED | M_STOP);
    EXPECT_EQ(matchBits("5", "#"), M_MATCHED | M_STOP);
    EXPECT_EQ(matchBits("5", "%"), M_MATCHED);
    EXPECT_EQ(matchBits("a", "`b|a"), 0);  // the fence stops '|' before «a»
}

uint8_t textBits(const char* text, const char* pattern) {
    initStoreOnce();
    Node* p = parseTemplateText(nullptr, pattern);
    uint8_t r = compareText(TextRange{text, strlen(text)}, p);
    releaseTree(p);
    return r;
}

struct TextCompareCase {
    const char* text;
    const char* pattern;
    uint8_t bits;
};

class TextCompare : public ::testing::TestWithParam<TextCompareCase> {};

TEST_P(TextCompare, Bits) {
    const TextCompareCase& c = GetParam();
    EXPECT_EQ(textBits(c.text, c.pattern), c.bits) << c.text << " against " << c.pattern;
}

constexpr uint8_t MS = M_MATCHED | M_STOP;

// M_STOP whenever a longer text cannot fit: past the literal, or differing
// from it already; not while the text is still a prefix of it.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextCompare,
    ::testing::Values(TextCompareCase{"ab", "ab", MS}, TextCompareCase{"a", "ab", 0},
                      TextCompareCase{"abc", "ab", M_STOP}, TextCompareCase{"b", "ab", M_STOP},
                      TextCompareCase{"aa", "ab", M_STOP}, TextCompareCase{"a", "~ab", M_MATCHED},
                      TextCompareCase{"ab", "<>ab", 0}, TextCompareCase{"b", ">ab", M_MATCHED},
                      TextCompareCase{"a", ">ab", 0}, TextCompareCase{"aa", ">ab", M_STOP},
                      TextCompareCase{"a", "~>ab", M_MATCHED}, TextCompareCase{"ab", "~>ab", MS},
                      TextCompareCase{"b", "~>ab", M_STOP}, TextCompareCase{"ab", "<ab", M_STOP},
                      TextCompareCase{"aa", "<ab", M_MATCHED}, TextCompareCase{"ab", "~<ab", M_MATCHED},
                      TextCompareCase{"a", "~<ab", 0}, TextCompareCase{"aa", "~<ab", M_STOP},
                      TextCompareCase{"AB", "~<>ab", MS}, TextCompareCase{"A", "~<>ab", 0},
                      TextCompareCase{"-x", "-x", MS}, TextCompareCase{"x", "-x", M_STOP}));

// Number texts compare by value; appending digits makes a negative text
// smaller, so it is not cut off where a positive one is.
INSTANTIATE_TEST_SUITE_P(
    Numbers, TextCompare,
    ::testing::Values(TextCompareCase{"12", "12", MS}, TextCompareCase{"012", "12", MS},
                      TextCompareCase{"1", "12", 0}, TextCompareCase{"13", "12", M_STOP},
                      TextCompareCase{"-1", "-12", 0}, TextCompareCase{"-13", "-12", M_STOP},
                      TextCompareCase{"-", "-12", 0}, TextCompareCase{"-12", "-12", MS},
                      TextCompareCase{"9", "<10", M_MATCHED}, TextCompareCase{"10", "<10", M_STOP},
                      TextCompareCase{"11", ">10", M_MATCHED}, TextCompareCase{"-11", ">10", M_STOP},
                      TextCompareCase{"10", "~>10", MS}, TextCompareCase{"-10", "~>-10", M_MATCHED},
                      TextCompareCase{"10", "~<10", M_MATCHED}, TextCompareCase{"10", "~10", 0},
                      TextCompareCase{"123456789012345678901234567890", "<123456789012345678901234567891",
                                      M_MATCHED}));

// A fraction on either side is compared as a rational value.
TEST(TextCompareFractions, ByValue) {
    EXPECT_EQ(textBits("1/2", "2/4"), MS);
    EXPECT_EQ(textBits("3/4", ">2/3"), M_MATCHED);
    EXPECT_EQ(textBits("-1/3", "<-1/4"), M_MATCHED);
    EXPECT_EQ(textBits("2/3", "~<>1/2"), M_STOP);
}

TEST(MayMatch, RuledOutOnlyWhenCertain) {
    initStoreOnce();
    struct {
        const char* text;
        const char* pattern;
        int may;
    } cases[] = {
        {"abc", "ab ?y", 1}, {"xbc", "ab ?y", 0}, {"a", "ab ?y", 0},     {"ab", "ab ?y", 1},
        {"abc", "?y c", 1},  {"abx", "?y c", 0},  {"abx", "?y ?z c", 0}, {"abc", "?y ?z c", 1},
        {"x", "a", 0},       {"x", "~a", 1},      {"x", "a|b", 1},       {"x", "", 1},
    };
    for (auto& c : cases) {
        Node* p = parseTemplateText(nullptr, c.pattern);
        EXPECT_EQ(mayMatch(TextRange{c.text, strlen(c.text)}, p), c.may) << c.text << " / " << c.pattern;
        releaseTree(p);
    }
}

// compareAtoms of two atoms read from their texts gives `result`.
void expectAtomComparison(const char* subject, const char* pattern, int result) {
    Node* s = parseTemplateText(nullptr, subject);
    Node* p = parseTemplateText(nullptr, pattern);
    EXPECT_EQ(compareAtoms(s, p), result) << subject << " / " << pattern;
    releaseTree(s);
    releaseTree(p);
}

TEST(CompareAtoms, SubjectBoundsAndCase) {
    initStoreOnce();
    struct {
        const char* subject;
        const char* pattern;
        int result;
    } cases[] = {
        {"<5", "<5", 1}, {"<5", "5", 0},     {"<5", ">5", 0},   {"<5", "<7", 1},
        {">5", "<7", 0}, {"ab", "~<>AB", 1}, {"ab", "<>AB", 1}, {"ab", "~#ab", 1},
    };
    for (auto& c : cases) expectAtomComparison(c.subject, c.pattern, c.result);
}

// Number subjects are decided inline: the answer must be the general
// table's for every comparison prefix, sign, zero, fraction and length.
TEST(CompareAtoms, InlineNumberCaseAgreesWithTheGeneralOne) {
    initStoreOnce();
    const char* subjects[] = {"-3", "0", "2", "7", "-12345678", "123456789012", "1/2", "-2/3", "<2", "x"};
    const char* prefixes[] = {"", "<", ">", "<>", "~", "~<", "~>", "~<>", "#<", "~#>", "/>", "`<"};
    const char* values[] = {"2", "-3", "0", "1/2", "123456789012", "7"};
    for (const char* subject : subjects) {
        Node* s = parseTemplateText(nullptr, subject);
        for (const char* prefix : prefixes) {
            for (const char* value : values) {
                std::string text = std::string(prefix) + value;
                Node* p = parseTemplateText(nullptr, text.c_str());
                EXPECT_EQ(compareAtoms(s, p), compareAtomsAsGeneral(s, p, p->flags))
                    << subject << " / " << text;
                releaseTree(p);
            }
        }
        releaseTree(s);
    }
    // A few answers spelled out, so that both cannot be wrong together.
    struct {
        const char* subject;
        const char* pattern;
        int result;
    } cases[] = {{"1", "<2", 1},  {"2", "<2", 0},   {"3", "~<2", 1},
                 {"2", "<>2", 0}, {"-3", ">-4", 1}, {"0", "~0", 0}};
    for (auto& c : cases) expectAtomComparison(c.subject, c.pattern, c.result);
}

// ---- bindings, globals and the subject text ---------------------------------

TEST(MatchBinding, FrontPartOfAListIsBoundLazily) {
    Outcome o = run("(a b c d):?lazyx d");
    ASSERT_EQ(o.code, EV_SUCCESS);
    Variable* v = findVariable("lazyx");
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE((*valueSlot(v, v->current))->kind & K_LAZY_PREFIX);
    EXPECT_EQ(printed(readValue(v, v->current)), "a b c");
    EXPECT_FALSE((*valueSlot(v, v->current))->kind & K_LAZY_PREFIX);
    popValue("lazyx");
}

TEST(MatchBinding, UnderscoreRecordsOperatorAndFlags) {
    UnderscoreGuard guard;
    ASSERT_EQ(run("(=a):?l_?r").code, EV_SUCCESS);
    EXPECT_EQ(evalState.underscoreOperator, OpDefine);
    ASSERT_EQ(run("(=!(a.b)):(=?l_?r)").code, EV_SUCCESS);
    EXPECT_EQ(evalState.underscoreOperator, OpDot);
    EXPECT_EQ(evalState.underscoreFlags, F_BANG);
    ASSERT_EQ(run("@(ab:?l_?r)").code, EV_SUCCESS);
    EXPECT_EQ(evalState.underscoreOperator, OpBlank);
    EXPECT_EQ(evalState.underscoreFlags, 0);
}

// Pieces of text are ranges: the subject atom, here a stored value, reads
// whole to conditions evaluated inside a split and is unchanged afterwards.
TEST(MatchText, SubjectReadsWholeDuringSplitsAndAfter) {
    Outcome o = run("(s=abcd)&@(!s:(?x&@(!s:abcd)) d)&!x");
    EXPECT_EQ(o.code, EV_SUCCESS);
    EXPECT_EQ(o.value, "abc");
    EXPECT_EQ(run("(s=abcd)&@(!s:?x c ?y e)|!s").value, "abcd");
}

// A split at a one-byte literal jumps to the literal's next occurrence,
// eight bytes at a time and by memchr further on: every distance to the
// first separator, on either side of those steps, finds the same split.
TEST(MatchText, SplitAtTheFirstSeparatorAtEveryDistance) {
    for (const char* sep : {"z", "\xE9"}) {
        for (size_t n : {1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 40, 41, 70}) {
            std::string left(n, 'a');
            for (size_t m : {0, 1, 8, 9}) {
                std::string right = std::string(m, 'b') + sep + "c";
                std::string match = "@(" + left + sep + right + ":?x " + sep + " ?y)";
                EXPECT_EQ(run((match + "&!x").c_str()).value, left) << match;
                // (the printer shows bytes above 127 in its own way: compared as text)
                EXPECT_EQ(run((match + "&@(!y:" + right + ")").c_str()).code, EV_SUCCESS) << match;
                EXPECT_EQ(run((match + "&@(!y:" + right + "c)").c_str()).code, EV_FAILURE) << match;
            }
            std::string none = "@(" + left + ":?x " + sep + " ?y)";
            EXPECT_EQ(run(none.c_str()).code, EV_FAILURE) << none;
        }
    }
}

// ---- robustness --------------------------------------------------------------

// A backtracking match that fails, with bindings and evaluations on every
// attempt, gives back every block once its bindings are popped (a value
// evaluated more than once has a prepared body, which lets go of it at the
// next safe point).
TEST(MatchMemory, BacktrackingReleasesEverything) {
    const char* programs[] = {
        "(a b a b a b a b c):?lk1 ?lk2 (?lk3&(!lk3 !lk1:?lk4)) d",
        "@(abababababc:?lk1 ?lk2 (?lk3&(!lk3 !lk1:?lk4)) d)",
        "(=a+b+a+b+c):(=?lk1+(?lk2&!lk2:?lk3)+%?lk4+d)",
    };
    const char* names[] = {"lk1", "lk2", "lk3", "lk4"};
    run("a");  // the store and the evaluator set up before counting
    for (const char* program : programs) {
        long before = storeState.liveBlocks;
        EXPECT_EQ(run(program).code, EV_FAILURE) << program;
        for (const char* name : names) popValue(name);
        dropOrphanedBodies();
        EXPECT_EQ(storeState.liveBlocks, before) << program;
    }
}

// A built-in object under '_' says so and does not match.
TEST(MatchObjects, BuiltinObjectUnderUnderscore) {
    initStoreOnce();
    installEvaluator();
    ObjectNode* o = static_cast<ObjectNode*>(allocateBlock(BUILTIN_OBJECT_SIZE));
    o->flags = F_TRUE | F_DONE;
    o->kind = OpDefine;
    o->objectWord = OBJ_BUILTIN;
    o->left = newAtom("", F_TRUE | F_DONE, 0);
    o->right = newAtom("", F_TRUE | F_DONE, 0);
    o->instance = nullptr;
    o->builtinClass = nullptr;
    Node* p = parseTemplateText(nullptr, "?l_?r|(=?c)");
    testing::internal::CaptureStdout();
    uint8_t r = match(o, p, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "You cannot match an object '=' with '_' if the object is built-in\n");
    EXPECT_EQ(r & M_MATCHED, M_MATCHED);  // the next alternative still matches
    releaseTree(p);
    releaseTree(o);
    popValue("c");
}

// A condition that replaces the content of the object being matched does
// not pull the tree from under the match.
TEST(MatchObjects, ContentReplacedWhileMatchingInsideIt) {
    UnderscoreGuard guard;
    Outcome o = run("(=a b c):?mo&!mo:(=?mx (?my&(!mo=z)) ?mz)&!mo.!mx.!my.!mz");
    EXPECT_EQ(o.code, EV_SUCCESS);
    EXPECT_EQ(o.value, "(=z)...a b c");
    o = run("(=a b c):?mo&!mo:((=?mx_(?my&(!mo=z)&~a))|(=?mx ?mw))&!mo.!mx.!my.!mw");
    EXPECT_EQ(o.value, "(=z)..b c.z");
}

struct DeepRun {
    int depth;
    uint8_t result;
    std::string bound;
};

int matchDeepTrees(void* arg) {
    DeepRun* d = static_cast<DeepRun*>(arg);
    Node* s = newAtom("a", F_TRUE | F_DONE, 0);
    Node* p = newAtom("deepx", F_TRUE | F_DONE | F_QUERY, 0);
    for (int i = 0; i < d->depth; ++i) {
        s = newOperator(OpDot, F_TRUE | F_DONE, s, newAtom("b", F_TRUE | F_DONE, 0));
        p = newOperator(i % 2 ? OpDot : OpUnderscore, F_TRUE, p, newAtom("b", F_TRUE, 0));
    }
    d->result = match(s, p, nullptr);
    Variable* v = findVariable("deepx");
    d->bound = v ? printed(readValue(v, v->current)) : "";
    popValue("deepx");
    releaseTree(s);
    releaseTree(p);
    return 0;
}

TEST(MatchDepth, DeeplyNestedSubjectAndPattern) {
    UnderscoreGuard guard;
    initStoreOnce();
    installEvaluator();
    DeepRun d{200000, 0, ""};
    runOnLargeStack(size_t(1) << 30, matchDeepTrees, &d);
    EXPECT_EQ(d.result & M_MATCHED, M_MATCHED);
    EXPECT_EQ(d.bound, "a");
}

}  // namespace
