// Printer: bracketing, prefixes, quoting and escapes, line layout, the
// sinks, the diagnostic writers, and printing very deep trees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/abandon.h"
#include "reader/parser.h"
#include "startup/stack.h"
#include "store_fixture.h"
#include "writer/printer.h"

namespace {

// Puts the writer's state and the error stream back after each test.
class PrinterTest : public ::testing::Test {
protected:
    void SetUp() override {
        initStoreOnce();
        savedWriter_ = writerState;
        savedBase_ = baseState;
    }
    void TearDown() override {
        writerState = savedWriter_;
        baseState = savedBase_;
        resetUnquoteState();
    }
    WriterState savedWriter_;
    BaseState savedBase_;
};

// Prints the tree the way the MEM destination of put$ does: once through
// countSink to size the text, then through appendSink into it.
std::string printToText(const Node* tree) {
    writerState.outputSink = countSink;
    writerState.sinkCount = 1;
    printTree(tree);
    std::vector<char> text(size_t(writerState.sinkCount) + 8, '#');
    writerState.textCursor = text.data();
    writerState.outputSink = appendSink;
    printTree(tree);
    writerState.outputSink = streamSink;
    EXPECT_EQ(writerState.textCursor - text.data(), writerState.sinkCount - 1)
        << "count and append passes disagree";
    return std::string(text.data(), size_t(writerState.textCursor - text.data()));
}

std::string printParsed(const char* input, int layout, int raw) {
    Node* t = parseTemplateText(nullptr, input);
    writerState.lineLayout = layout;
    writerState.rawAtoms = raw;
    std::string s = printToText(t);
    writerState.lineLayout = 1;
    writerState.rawAtoms = 1;
    releaseTree(t);
    return s;
}

struct PrintCase {
    const char* input;  // internal lexical form
    int lineLayout;
    int rawAtoms;
    const char* expected;
};

class PrintTable : public PrinterTest, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(PrintTable, PrintsExpectedText) {
    const PrintCase& c = GetParam();
    long before = storeState.liveBlocks;
    EXPECT_EQ(printParsed(c.input, c.lineLayout, c.rawAtoms), c.expected) << c.input;
    EXPECT_EQ(storeState.liveBlocks, before);
}

INSTANTIATE_TEST_SUITE_P(
    Brackets, PrintTable,
    ::testing::Values(PrintCase{"a+b*c", 0, 0, "a+b*c"}, PrintCase{"(a+b)*c", 0, 0, "(a+b)*c"},
                      PrintCase{"a+b+c", 0, 0, "a+b+c"}, PrintCase{"(a+b)+c", 0, 0, "(a+b)+c"},
                      PrintCase{"a*b*c", 0, 0, "a*b*c"}, PrintCase{"a^b^c", 0, 0, "a^(b^c)"},
                      PrintCase{"(a^b)^c", 0, 0, "(a^b)^c"}, PrintCase{"a'b'c", 0, 0, "a'(b'c)"},
                      PrintCase{"a_b_c", 0, 0, "a_(b_c)"}, PrintCase{"f$(a,b)", 0, 0, "f$(a,b)"},
                      PrintCase{"a=b,c", 0, 0, "a=b,c"}, PrintCase{"(a,b)*c", 0, 0, "(a,b)*c"},
                      PrintCase{"a|b&c:d", 0, 0, "a|b&c:d"}, PrintCase{"(a|b)&(c:d)", 0, 0, "(a|b)&c:d"},
                      PrintCase{"a\x0e"
                                "b",
                                0, 0, "a\\Lb"},
                      PrintCase{"a\x0f"
                                "b",
                                0, 0, "a\\Db"},
                      PrintCase{"a b c", 0, 0, "a b c"}, PrintCase{"(a b) c", 0, 0, "(a b) c"}));

INSTANTIATE_TEST_SUITE_P(PrefixesAndSigns, PrintTable,
                         ::testing::Values(PrintCase{"!(a+b)", 0, 0, "!(a+b)"},
                                           PrintCase{"a+!(b+c)", 0, 0, "a+!(b+c)"},
                                           PrintCase{"!(a+b)+c", 0, 0, "!(a+b)+c"},
                                           PrintCase{"~(a b)*c", 0, 0, "~(a b)*c"},
                                           // every prefix, given in another order, comes out in the fixed one
                                           PrintCase{"!!`?@%><#/~x", 0, 0, "~/#<>%@?`!!x"},
                                           PrintCase{"?x+!y", 0, 0, "?x+!y"}, PrintCase{"-5", 0, 0, "-5"},
                                           PrintCase{"a+-b", 0, 0, "a+-b"}, PrintCase{"-3/4", 0, 0, "-3/4"},
                                           // a group's '!!' over a '!' leaves the second bang alone;
                                           // with a sign it reads back only as a group
                                           PrintCase{"-!!(!x)", 0, 0, "!(-x)"}));

// An empty atom is written as () only where a blank would swallow it.
INSTANTIATE_TEST_SUITE_P(EmptyAtom, PrintTable,
                         ::testing::Values(PrintCase{"()", 0, 0, ""}, PrintCase{"a ()", 0, 0, "a ()"},
                                           PrintCase{"() a", 0, 0, "() a"},
                                           PrintCase{"a () b", 0, 0, "a () b"},
                                           PrintCase{"a+() b", 0, 0, "a+() b"},
                                           PrintCase{"a (+b)", 0, 0, "a ()+b"}, PrintCase{"a+()", 0, 0, "a+"},
                                           PrintCase{"(a ()) b", 0, 0, "(a ()) b"},
                                           PrintCase{"a ()", 1, 1, "a ()"}));

// \xa0 is a literal space, \xad a literal minus, \xa2 a literal double
// quote, \xdc a literal backslash, \x8a a literal newline (internal form).
INSTANTIATE_TEST_SUITE_P(
    QuotingAndEscapes, PrintTable,
    ::testing::Values(PrintCase{"a\xa0"
                                "b",
                                0, 0, "\"a b\""},
                      PrintCase{"a\xa0"
                                "b",
                                0, 1, "a b"},
                      PrintCase{"\xadx", 0, 0, "\"-x\""}, PrintCase{"a-b", 0, 0, "a-b"},
                      PrintCase{"x\xa2y", 0, 0, "x\\\"y"}, PrintCase{"x\xa2y", 0, 1, "x\"y"},
                      PrintCase{"\xa1x", 0, 0, "\"!x\""}, PrintCase{"x!", 0, 0, "x!"},
                      PrintCase{"a\xa4", 0, 0, "\"a$\""},
                      PrintCase{"a\xdc"
                                "b",
                                0, 0, "\"a\\\\b\""},
                      PrintCase{"\xa8\xa9", 0, 0, "\"()\""}, PrintCase{"a\xbb", 0, 0, "\"a;\""},
                      PrintCase{"a\x87\x88\x8b\x8c\x8d"
                                "b",
                                0, 0, "a\\a\\b\\v\\f\\rb"},
                      PrintCase{"a\x8e\x8f", 0, 0, "\"a\\L\\D\""}, PrintCase{"a\x8e", 0, 1, "a\\L"},
                      PrintCase{"a\x89"
                                "b",
                                0, 0, "a\\tb"},
                      PrintCase{"\x7f\xe9t\x7f\xe9", 0, 0, "\xe9t\xe9"},
                      // a control character without an escape is kept inside quotes
                      PrintCase{"a\x81"
                                "b",
                                0, 0,
                                "\"a\x01"
                                "b\""}));

// Newlines and tabs in texts longer than 10 characters are written as they
// are in layout mode, and such a text is quoted.
INSTANTIATE_TEST_SUITE_P(LongTexts, PrintTable,
                         ::testing::Values(PrintCase{"ab\x8a"
                                                     "cd",
                                                     1, 0, "ab\\ncd"},
                                           PrintCase{"first\x8asecond", 1, 0, "\"first\nsecond\""},
                                           PrintCase{"first\x89second", 1, 0, "\"first\tsecond\""},
                                           PrintCase{"first\x8asecond", 0, 0, "first\\nsecond"},
                                           PrintCase{"first\x8asecond", 1, 1, "first\nsecond"},
                                           PrintCase{"abcd\x8a"
                                                     "efghi",
                                                     1, 0, "abcd\\nefghi"}));

INSTANTIATE_TEST_SUITE_P(
    Layout, PrintTable,
    ::testing::Values(
        PrintCase{"a+b+c", 1, 1, "a+b+c"}, PrintCase{"a b", 1, 1, "a b"},
        PrintCase{"term1+term2+term3+term4+term5+term6+term7+term8+term9+term10+term11+term12", 1, 1,
                  "  term1\n+ term2\n+ term3\n+ term4\n+ term5\n+ term6\n+ term7\n+ term8\n"
                  "+ term9\n+ term10\n+ term11\n+ term12"},
        PrintCase{"f$(argument1,argument2,argument3,argument4,argument5,argument6,argument7,"
                  "argument8)",
                  1, 1,
                  "  f\n$ ( argument1\n  , argument2\n  , argument3\n  , argument4\n"
                  "  , argument5\n  , argument6\n  , argument7\n  , argument8\n  )"},
        // a prefix in front of an open group adds its width to the indentation
        PrintCase{"g$!(argument1,argument2,argument3,argument4,argument5,argument6,argument7,"
                  "argument8)",
                  1, 1,
                  "  g\n$ !( argument1\n   , argument2\n   , argument3\n   , argument4\n"
                  "   , argument5\n   , argument6\n   , argument7\n   , argument8\n   )"},
        // the inner wide sum is one level deeper than the product
        PrintCase{"x*(alpha1+alpha2+alpha3+alpha4+alpha5+alpha6+alpha7+alpha8+alpha9+alpha10+"
                  "alpha11)",
                  1, 1,
                  "  x\n* ( alpha1\n  + alpha2\n  + alpha3\n  + alpha4\n  + alpha5\n  + alpha6\n"
                  "  + alpha7\n  + alpha8\n  + alpha9\n  + alpha10\n  + alpha11\n  )"}));

// A sum right at the width limit stays on one line; one more character breaks it.
TEST_F(PrinterTest, WidthLimitIsEightyColumns) {
    // Each "+" with a bracketed atom on the left costs 3; the last atom 2.
    // 8 atoms of length 6: 8*6 + 7*3 + 2 = 71; widen the last atom to 15 (80).
    std::string at80 = "aaaaaa+bbbbbb+cccccc+dddddd+eeeeee+ffffff+gggggg+hhhhhhhhhhhhhhh";
    std::string at81 = at80 + "h";
    Node* t80 = parseTemplateText(nullptr, at80.c_str());
    Node* t81 = parseTemplateText(nullptr, at81.c_str());
    EXPECT_EQ(estimateWidth(t80, 0), 80);
    EXPECT_GT(estimateWidth(t81, 0), 80);
    EXPECT_EQ(printToText(t80), at80);
    EXPECT_NE(printToText(t81).find('\n'), std::string::npos);
    releaseTree(t80);
    releaseTree(t81);
}

TEST_F(PrinterTest, WidthEstimateWeightsAndSaturation) {
    struct {
        const char* input;
        unsigned start;
        unsigned width;
    } cases[] = {
        {"a=b", 0, 1 + 8 + 2 + 2 + 1},                  // '=' weighs 8, both atoms bracketed
        {"a|b", 0, 1 + 16 + 4 + 1},                     // '|' weighs 16
        {"(a,b) c", 0, (8 + 2 + 2) + (1 + 2 + 2) + 3},  // blank after a comma list weighs 8
        {"a b", 10, 10 + 1 + 1 + 4 + 1},                // plain blank weighs 1
        {"7+8", 0, 1 + 1 + 4 + 1},                      // numbers bracket like words here
        {"a+b", 70000, 0xFFFF},                         // a huge start column saturates
    };
    for (auto& c : cases) {
        Node* t = parseTemplateText(nullptr, c.input);
        EXPECT_EQ(estimateWidth(t, c.start), c.width) << c.input;
        releaseTree(t);
    }
    std::string huge(65000, 'x');
    Node* a = newAtom(huge.c_str(), F_TRUE | F_DONE, 0);
    EXPECT_EQ(estimateWidth(a, 1000), 0xFFFF) << "a long text must not wrap to a small width";
    releaseTree(a);
}

// Quoted, one-line output read back through unquoteSink gives the text
// that str$ makes of a tree; countUnquotedSink counts exactly that.
TEST_F(PrinterTest, UnquoteSinksTurnQuotedOutputIntoText) {
    struct {
        const char* input;
        std::string text;
    } cases[] = {
        {"a b c\xa0"
         "d 12",
         "abc d12"},
        {"x\x8ay+p\xa2q", "x\ny+p\"q"},
        {"a\x0e"
         "b\xdc"
         "c",
         "a\x0e"
         "b\\c"},
        {"~a*!(b,c)", "~a*!(b,c)"},
        {"\xa0\xa0", "  "},
    };
    for (auto& c : cases) {
        Node* t = parseTemplateText(nullptr, c.input);
        writerState.rawAtoms = 0;
        writerState.lineLayout = 0;
        writerState.outputSink = countUnquotedSink;
        writerState.sinkCount = 1;
        printTree(t);
        std::vector<char> buffer(size_t(writerState.sinkCount) + 8, 0);
        writerState.textCursor = buffer.data();
        writerState.outputSink = unquoteSink;
        printTree(t);
        writerState.outputSink = streamSink;
        EXPECT_EQ(std::string(buffer.data(), size_t(writerState.textCursor - buffer.data())), c.text)
            << c.input;
        EXPECT_EQ(writerState.sinkCount - 1, long(c.text.size())) << c.input;
        releaseTree(t);
    }
}

TEST_F(PrinterTest, UnquoteDecodesEscapesAndKeepsItsOwnState) {
    const std::string quoted = "\\D\\L\\a\\b\\f\\n\\r\\t\\v\\q\\\\ x \"y z\"\\\"";
    const std::string plain =
        "\x0f\x0e\a\b\f\n\r\t\vq\\x"
        "y z\"";
    char buffer[64] = {};
    writerState.textCursor = buffer;
    writerState.sinkCount = 0;
    for (char ch : quoted) {
        unquoteSink((unsigned char)ch);
        countUnquotedSink((unsigned char)ch);
    }
    EXPECT_EQ(std::string(buffer, size_t(writerState.textCursor - buffer)), plain);
    EXPECT_EQ(writerState.sinkCount, long(plain.size()));

    // An open quote in the counting sink does not leak into the storing one.
    countUnquotedSink('"');
    writerState.textCursor = buffer;
    unquoteSink(' ');
    unquoteSink('k');
    EXPECT_EQ(writerState.textCursor - buffer, 1);
    EXPECT_EQ(buffer[0], 'k');
    writerState.sinkCount = 0;
    countUnquotedSink(' ');
    EXPECT_EQ(writerState.sinkCount, 1) << "the counting sink is still inside its quotes";
    resetUnquoteState();
    writerState.sinkCount = 0;
    countUnquotedSink(' ');
    EXPECT_EQ(writerState.sinkCount, 0);
}

std::string fileText(FILE* f) {
    std::string s;
    rewind(f);
    for (int ch; (ch = fgetc(f)) != EOF;) s += char(ch);
    return s;
}

TEST_F(PrinterTest, StreamSinkWritesToOutputStream) {
    FILE* f = tmpfile();
    ASSERT_TRUE(f);
    writerState.outputStream = f;
    Node* t = parseTemplateText(nullptr,
                                "a+b\xa0"
                                "c");
    writerState.rawAtoms = 0;
    printTree(t);
    printStrings("; ", "", "done", nullptr);
    EXPECT_EQ(fileText(f), "a+\"b c\"; done");
    writerState.outputStream = nullptr;  // a cleared stream swallows output instead of crashing
    printTree(t);
    releaseTree(t);
    fclose(f);
}

TEST_F(PrinterTest, PrintMessageWritesWholeMessagesToErrorStream) {
    FILE* err = tmpfile();
    FILE* out = tmpfile();
    ASSERT_TRUE(err && out);
    baseState.errorStream = err;
    writerState.outputStream = out;
    EXPECT_EQ(printMessage("%d %s \"(\"", 2, "unbalanced"), 16);
    std::string big(5000, 'z');
    EXPECT_EQ(printMessage("<%s>", big.c_str()), 5002);
    EXPECT_EQ(fileText(err), "2 unbalanced \"(\"<" + big + ">");
    EXPECT_EQ(writerState.outputStream, out);
    EXPECT_EQ(fileText(out), "");

    // Raised while a text is being measured, it still reaches the error
    // stream and leaves the count alone.
    writerState.outputSink = countSink;
    writerState.sinkCount = 1;
    printMessage("memory full");
    EXPECT_EQ(writerState.sinkCount, 1);
    EXPECT_EQ(writerState.outputSink, countSink);
    EXPECT_EQ(fileText(err).substr(5018), "memory full");

    baseState.errorStream = nullptr;
    EXPECT_EQ(printMessage("lost %d", 1), 0);
    fclose(err);
    fclose(out);
}

TEST_F(PrinterTest, NeedsQuotesByCharacterClass) {
    struct {
        const char* text;
        int lineLayout;
        bool quoted;
    } cases[] = {
        {"", 1, false},          {"abc", 1, false},  {"#a", 1, true},           {"a#", 1, false},
        {"`a", 1, true},         {"a]", 1, false},   {"a.b", 1, true},          {"a{", 1, true},
        {"x\"y", 1, false},      {"a\nb", 1, false}, {"abcdefghij\n", 1, true}, {"abcdefghij\n", 0, false},
        {"\xe9t\xe9", 1, false},
    };
    for (auto& c : cases) {
        writerState.lineLayout = c.lineLayout;
        EXPECT_EQ(needsQuotes(c.text), c.quoted) << c.text;
    }
}

// Trees far deeper than the call stack allows for recursion per level.
Node* word(const char* text) { return newAtom(text, F_TRUE | F_DONE, 0); }

constexpr int DEEP = 100000;

TEST_F(PrinterTest, LongSumLaysOutOneTermPerLine) {
    Node* t = word("z");
    for (int i = 0; i < DEEP - 1; ++i) t = newOperator(OpPlus, F_TRUE, word("t"), t);
    std::string s = printToText(t);
    std::string expected = "  t";
    for (int i = 0; i < DEEP - 2; ++i) expected += "\n+ t";
    expected += "\n+ z";
    EXPECT_EQ(s, expected);
    releaseTree(t);
}

TEST_F(PrinterTest, DeepRightNestingPrintsWithoutRecursion) {
    // !(a+a*!(a+a*...z)): sums in prefixed groups alternate with products,
    // so every level is one deeper and every other one opens a group.
    Node* t = word("z");
    for (int i = 0; i < DEEP; ++i) {
        t = newOperator(OpTimes, F_TRUE, word("a"), t);
        t = newOperator(OpPlus, F_TRUE | F_BANG, word("a"), t);
    }
    writerState.lineLayout = 0;
    std::string s = printToText(t);
    std::string expected = "!(";
    for (int i = 0; i < DEEP - 1; ++i) expected += "a+a*!(";
    expected += "a+a*z" + std::string(size_t(DEEP), ')');
    EXPECT_EQ(s, expected);
    releaseTree(t);
}

int printLeftNested(void* result) {
    Node* t = word("a");
    for (int i = 0; i < DEEP; ++i) t = newOperator(OpPlus, F_TRUE, t, word("b"));
    writerState.lineLayout = 0;
    std::string s = printToText(t);
    std::string expected = std::string(size_t(DEEP) - 1, '(') + "a+b";
    for (int i = 1; i < DEEP; ++i) expected += ")+b";
    releaseTree(t);
    *static_cast<bool*>(result) = s == expected;
    return 0;
}

TEST_F(PrinterTest, DeepLeftNestingPrintsOnLargeStack) {
    bool same = false;
    runOnLargeStack(size_t(1) << 30, printLeftNested, &same);
    EXPECT_TRUE(same);
}

// 40 nodes, each holding the one before it twice, print to 2^40 leaves:
// once the computation is abandoned the printer stops at once, and it
// prints in full again when the abandonment is over.
TEST_F(PrinterTest, AnAbandonedComputationStopsPrintingShort) {
    Node* t = word("a");
    for (int i = 0; i < 40; ++i) t = newOperator(OpDot, F_TRUE, t, shareNode(t));
    writerState.lineLayout = 0;
    writerState.outputSink = countSink;
    writerState.sinkCount = 0;
    baseState.abandonReason = ABANDON_INTERRUPT;
    printTree(t);
    baseState.abandonReason = ABANDON_NONE;
    EXPECT_LT(writerState.sinkCount, 10);
    releaseTree(t);
    writerState.outputSink = streamSink;
    EXPECT_EQ(printParsed("(a.b).c", 0, 1), "(a.b).c");
}

}  // namespace
