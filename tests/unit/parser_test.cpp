// Parser: priorities, right nesting, prefixes, atoms, fragments, templates.
#include <gtest/gtest.h>

#include "reader/parser.h"
#include "startup/stack.h"
#include "store_fixture.h"

namespace {

// Returns the dump as a string of its own, so the tree is already released when the caller
// compares block counts.
std::string parseDump(const char* text) {
    initStoreOnce();
    Node* t = parseTemplateText(nullptr, text);
    std::string s = dumpTree(t);
    releaseTree(t);
    return s;
}

// In the expected dumps an atom's text stands in square brackets, an operator comes before its
// operands in parentheses, and flags follow in braces as hex.
struct ParseCase {
    const char* input;
    const char* tree;
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, BuildsTree) {
    long before = storeState.liveBlocks;
    EXPECT_EQ(parseDump(GetParam().input), GetParam().tree) << GetParam().input;
    EXPECT_EQ(storeState.liveBlocks, before);
}

// Operators of equal priority nest to the right, so a+b+c holds b+c as its right operand, and a
// missing operand becomes an empty atom. An unclosed parenthesis stays in the atom's text, while
// an unmatched closing one ends the parse after a. The control-character literal is split because
// a hex escape would otherwise swallow the b that follows it.
INSTANTIATE_TEST_SUITE_P(
    Priorities, ParseTable,
    ::testing::Values(ParseCase{"a+b+c", "+([a],+([b],[c]))"}, ParseCase{"a*b+c", "+(*([a],[b]),[c])"},
                      ParseCase{"a+b*c", "+([a],*([b],[c]))"}, ParseCase{"a^b^c", "^([a],^([b],[c]))"},
                      ParseCase{"a b c", "_b([a],_b([b],[c]))"}, ParseCase{"a+", "+([a],[])"},
                      ParseCase{"()", "[]"}, ParseCase{"a=b,c", "=([a],,([b],[c]))"},
                      ParseCase{"f$(a,b)", "$([f],,([a],[b]))"}, ParseCase{"(a+b)*c", "*(+([a],[b]),[c])"},
                      ParseCase{"a(b", "[a(b]"}, ParseCase{"a)b", "[a]"},
                      ParseCase{"a\x0e"
                                "b\x0f"
                                "c",
                                "L([a],D([b],[c]))"},
                      ParseCase{"a|b&c:d", "|([a],&([b],:([c],[d])))"}, ParseCase{"(a)b", "_b([a],[b])"}));

// Flags combine by OR: ~a gives 9 and ?x gives 200c, so ~?a gives 200d. Two minus signs cancel,
// and a minus before a group goes into a lone atom but turns a sum into a product with -1. A byte
// with the high bit set loses it, e1 becoming 61 or a, unless 7f comes before it.
INSTANTIATE_TEST_SUITE_P(
    PrefixesAndAtoms, ParseTable,
    ::testing::Values(ParseCase{"-5", "[-5]"}, ParseCase{"--5", "[5]"}, ParseCase{"-a", "[-a]"},
                      ParseCase{"?x", "[x]{200c}"}, ParseCase{"!x", "[x]{14}"}, ParseCase{"!!x", "[x]{34}"},
                      ParseCase{"#?x", "[x]{280c}"}, ParseCase{"~a", "[a]{9}"}, ParseCase{"~?a", "[a]{200d}"},
                      ParseCase{"@abc", "[abc]"}, ParseCase{"?@abc", "[abc]{208c}"}, ParseCase{"@", "[]{8c}"},
                      ParseCase{"!(a+b)", "+{14}([a],[b])"}, ParseCase{"~(a+b)", "+{1}([a],[b])"},
                      ParseCase{"!(a)", "[a]{1c}"}, ParseCase{"\xe1\xe2", "[ab]"},
                      ParseCase{"\x7f\xe9", "[\xe9]"}, ParseCase{"-(a+b)", "*([-1],+([a],[b]))"},
                      ParseCase{"-(5)", "[-5]"}));

// The whole kind is compared, so a stray extra bit fails too: 0/3 must be both zero and fraction,
// and text that is no number must give 0.
TEST(Parser, NumberClasses) {
    initStoreOnce();
    struct {
        const char* text;
        uint16_t kind;
    } cases[] = {{"0", K_NUMBER | K_ZERO},
                 {"12", K_NUMBER},
                 {"1/2", K_NUMBER | K_FRACTION},
                 {"0/3", K_NUMBER | K_ZERO | K_FRACTION},
                 {"1/2/3", 0},
                 {"3a", 0},
                 {"", 0}};
    for (auto& c : cases) {
        Node* t = parseTemplateText(nullptr, c.text);
        EXPECT_EQ(t->kind, c.kind) << c.text;
        releaseTree(t);
    }
    EXPECT_EQ(classifySignedNumberText("-5"), K_NUMBER | K_NEGATIVE);
    EXPECT_EQ(classifySignedNumberText("--5"), 0);
}

// No fragment but c is complete alone: the group opened in the first closes in the third. The null
// pointer ends the list.
TEST(Parser, FragmentsParseAsOneText) {
    initStoreOnce();
    const char* frags[] = {"(", "a+b", ")*", "c", nullptr};
    Node* t = parseTemplate(nullptr, frags);
    EXPECT_EQ(dumpTree(t), "*(+([a],[b]),[c])");
    releaseTree(t);
}

// Byte 1 in the text stands for templateArgs[1], whose tree is linked in without a copy. The count
// covers references beyond the first, so it is 1 while t holds m and 0 once t is gone, and m still
// needs its own release.
TEST(Parser, TemplateSharesArguments) {
    initStoreOnce();
    Node* m = parseTemplateText(nullptr, "x+y");
    readerState.templateArgs[1] = m;
    Node* t = parseTemplateText(nullptr, "(((=\x01).die)')");
    EXPECT_EQ(dumpTree(t), "'(.(=([],+([x],[y])),[die]),[])");
    EXPECT_EQ(refCountOf(m), 1u);
    releaseTree(t);
    EXPECT_EQ(refCountOf(m), 0u);
    releaseTree(m);
}

// Prefixes or a minus before a group that holds only a placeholder go onto
// a copy: the placeholder's tree is shared and stays as it was.
TEST(Parser, GroupPrefixesLeaveAPlaceholderTreeAlone) {
    initStoreOnce();
    struct {
        const char* argument;
        const char* text;
        const char* tree;
    } cases[] = {{"a", "-(\x01)", "[-a]"},
                 {"a", "~(\x01)", "[a]{9}"},
                 {"x+y", "!(\x01)", "+{14}([x],[y])"},
                 {"x+y", "(\x01)+z", "+(+([x],[y]),[z])"}};
    for (const auto& c : cases) {
        Node* arg = parseTemplateText(nullptr, c.argument);
        std::string before = dumpTree(arg);
        readerState.templateArgs[1] = arg;
        Node* t = parseTemplateText(nullptr, c.text);
        EXPECT_EQ(dumpTree(t), c.tree) << c.text;
        EXPECT_EQ(dumpTree(arg), before) << c.text;
        releaseTree(t);
        // A count of 0 leaves only the test's own reference, which the next line gives up.
        EXPECT_EQ(refCountOf(arg), 0u) << c.text;
        releaseTree(arg);
    }
}

// The flags of the replaced node carry over to the new one: ~ has cleared F_TRUE and the backquote
// has set its bit, though the text b has neither. Only t is released afterwards, not old.
TEST(Parser, TemplateMergesReplacedFlags) {
    initStoreOnce();
    Node* old = parseTemplateText(nullptr, "~`a");
    Node* t = parseTemplateText(old, "b");
    EXPECT_FALSE(t->flags & F_TRUE);
    EXPECT_TRUE(t->flags & F_BACKQUOTE);
    releaseTree(t);
}

// Each level adds one operator and one atom a, and the innermost b adds one more, while
// parentheses add no node. Depth 2, (a+(a+b)), makes 5 blocks, so depth 100000 makes 200001.
// Returns 1 if that holds and stores the blocks left after release through result.
int parseDeepNesting(void* result) {
    const int depth = 100000;
    std::string s;
    for (int i = 0; i < depth; ++i) s += "(a+";
    s += "b";
    s += std::string(depth, ')');
    long before = storeState.liveBlocks;
    Node* t = parseTemplateText(nullptr, s.c_str());
    long made = storeState.liveBlocks - before;
    releaseTree(t);
    *static_cast<long*>(result) = storeState.liveBlocks - before;
    return int(made == 2L * depth + 1);
}

TEST(Parser, DeepNestingParsesAndReleases) {
    initStoreOnce();
    // Starts at -1 so that a callback that never stores its result fails the check for 0.
    long left = -1;
    EXPECT_EQ(runOnLargeStack(size_t(1) << 30, parseDeepNesting, &left), 1);
    EXPECT_EQ(left, 0);
}

}  // namespace
