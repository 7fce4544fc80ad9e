// Input reader: folding, comments, strings and escapes, balance
// diagnostics, console rules and prompts, raw modes, long input in pieces,
// the error stream and its dialogue.
#include <gtest/gtest.h>

#include "base/abandon.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "reader/parser.h"
#include "reader/reader.h"
#include "startup/stack.h"
#include "store_fixture.h"
#include "writer/printer.h"

namespace {

std::string fileText(FILE* f) {
    fflush(f);
    fseek(f, 0, SEEK_END);
    long end = ftell(f);
    std::string s(size_t(end < 0 ? 0 : end), '\0');
    rewind(f);
    size_t got = fread(s.data(), 1, s.size(), f);
    s.resize(got);
    fseek(f, 0, SEEK_END);
    return s;
}

std::string fileText(const std::string& path) {
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return "(cannot open " + path + ")";
    std::string s = fileText(f);
    fclose(f);
    return s;
}

// A stream over a copy of `text` (NUL bytes included).
struct TextStream {
    std::string text;
    FILE* stream;
    explicit TextStream(std::string t) : text(std::move(t)) {
        stream = text.empty() ? fopen("/dev/null", "r") : fmemopen(text.data(), text.size(), "r");
    }
    ~TextStream() { fclose(stream); }
};

// The reader can end the program (a ')' too many). Inside a test that did
// not ask for that, such an end must fail rather than pass silently.
bool readerTestRunning = false;
bool programEndExpected = false;

void failOnUnexpectedEnd() {
    if (readerTestRunning && !programEndExpected) {
        fputs("\nthe reader ended the program inside a test\n", stderr);
        _exit(1);
    }
}

// The outcome of one read.
struct ReadResult {
    std::string tree;  // structural dump, "-" when the slot stayed null
    int result;
    int error;
};

// Every test gets its own error stream, an empty console, and a check
// that every block it made was given back.
class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        static bool guarded = atexit(failOnUnexpectedEnd) == 0;
        (void)guarded;
        readerTestRunning = true;
        programEndExpected = false;
        initStoreOnce();
        errors_ = tmpfile();
        savedBase_ = baseState;
        savedReader_ = readerState;
        baseState.errorStream = errors_;
        console_ = new TextStream("");
        readerState.consoleStream = console_->stream;
        blocksBefore_ = storeState.liveBlocks;
    }

    void TearDown() override {
        if (slot_) releaseTree(slot_);
        EXPECT_EQ(storeState.liveBlocks, blocksBefore_);
        if (errors_ && baseState.errorStream == errors_)
            fclose(errors_);
        else if (baseState.errorStream != stdout && baseState.errorStream != stderr)
            setErrorStream("stderr");  // closes a file the dialogue opened
        free(readerState.errorFileName);
        baseState = savedBase_;
        readerState = savedReader_;
        delete console_;
        readerTestRunning = false;
    }

    void setConsole(const std::string& text) {
        delete console_;
        console_ = new TextStream(text);
        readerState.consoleStream = console_->stream;
    }

    ReadResult take(int result, int error) {
        ReadResult r{slot_ ? dumpTree(slot_) : "-", result, error};
        if (slot_) releaseTree(slot_);
        slot_ = nullptr;
        return r;
    }

    // Reads one expression from the text at textCursor.
    ReadResult readMemory(int mode = 0) {
        int error = -1;
        int result = readExpression(nullptr, &slot_, mode | MODE_MEM, &error);
        return take(result, error);
    }

    ReadResult readText(const std::string& text, int mode = 0) {
        memoryText_ = text;
        writerState.textCursor = memoryText_.data();
        return readMemory(mode);
    }

    ReadResult readStream(FILE* source, int mode = 0) {
        int error = -1;
        int result = readExpression(source, &slot_, mode, &error);
        return take(result, error);
    }

    std::string errors() { return fileText(baseState.errorStream); }

    FILE* errors_ = nullptr;
    BaseState savedBase_;
    ReaderState savedReader_;
    TextStream* console_ = nullptr;
    Node* slot_ = nullptr;
    std::string memoryText_;
    long blocksBefore_ = 0;
};

// ---- lexical reading ------------------------------------------------------

struct LexCase {
    const char* input;
    const char* tree;
};

class LexicalTable : public ReaderTest, public ::testing::WithParamInterface<LexCase> {};

TEST_P(LexicalTable, ReadsFromText) {
    ReadResult r = readText(GetParam().input);
    EXPECT_EQ(r.tree, GetParam().tree) << GetParam().input;
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(errors(), "");
}

INSTANTIATE_TEST_SUITE_P(
    WhiteSpace, LexicalTable,
    ::testing::Values(LexCase{"  a   b  ", "_b([a],[b])"}, LexCase{"a + ( b )", "+([a],[b])"},
                      LexCase{"(a) b", "_b([a],[b])"}, LexCase{"a (b)", "_b([a],[b])"},
                      LexCase{"a(b)", "[a(b]"}, LexCase{"a = b , c", "=([a],,([b],[c]))"},
                      LexCase{"\ta\r\n\n b", "_b([a],[b])"}, LexCase{"! a", "_b([]{14},[a])"},
                      LexCase{"a\\ b", "_b([a],[b])"}));

INSTANTIATE_TEST_SUITE_P(Comments, LexicalTable,
                         ::testing::Values(LexCase{"a {note} b", "_b([a],[b])"}, LexCase{"{a {b} c}x", "[x]"},
                                           LexCase{"a{c}b", "[ab]"}, LexCase{"{\"}a", "[a]"},
                                           LexCase{"{\\}a", "[a]"}));

INSTANTIATE_TEST_SUITE_P(StringsAndEscapes, LexicalTable,
                         ::testing::Values(LexCase{"\"a b\"", "[a b]"}, LexCase{"\"a\\nb\"", "[a\nb]"},
                                           LexCase{"a\\nb", "[a\nb]"}, LexCase{"\\\"", "[\"]"},
                                           LexCase{"\"\\\"\"", "[\"]"}, LexCase{"x\\Ly", "L([x],[y])"},
                                           LexCase{"x\\Dy", "D([x],[y])"}, LexCase{"\"x\\Ly\"", "[x\x0ey]"},
                                           LexCase{"\"\\a\\b\\f\\r\\t\\v\\D\\q\"", "[\a\b\f\r\t\v\x0fq]"},
                                           LexCase{"\"(a+b);{c}\"", "[(a+b);{c}]"},
                                           LexCase{"\"x\" \"y\"", "_b([x],[y])"},
                                           LexCase{"\"x\"\"y\"", "[xy]"}, LexCase{"a+\"\"", "+([a],[])"},
                                           LexCase{"a\\+b", "+([a],[b])"}, LexCase{"\\\\", "[\\]"}));

// After '%' or '@' a backslash is a plain character up to the next white
// space, operator, parenthesis or closing quote.
INSTANTIATE_TEST_SUITE_P(NoEscapeAfterPatternPrefix, LexicalTable,
                         ::testing::Values(LexCase{"@\"a\\b\"", "[a\\b]"}, LexCase{"%a\\b", "[a\\b]"},
                                           LexCase{"%a\\b x\\ty", "_b([a\\b],[x\ty])"},
                                           LexCase{"%a+b\\tc", "+([a],[b\tc])"},
                                           LexCase{"@\"a\"\\t", "[a\t]"}));

INSTANTIATE_TEST_SUITE_P(HighCharacters, LexicalTable,
                         ::testing::Values(LexCase{"\xc8x", "[\xc8x]"}, LexCase{"a \xc8", "_b([a],[\xc8])"},
                                           LexCase{"\"\xc8 \xff\"", "[\xc8 \xff]"},
                                           LexCase{"\\\xc8", "[\xc8]"}, LexCase{"{\xc8}\xe9", "[\xe9]"},
                                           LexCase{"a\x7f"
                                                   "b",
                                                   "[a\x7f"
                                                   "b]"}));

TEST_F(ReaderTest, SemicolonEndsOneOfSeveralExpressions) {
    memoryText_ = "a;b";
    writerState.textCursor = memoryText_.data();
    ReadResult first = readMemory();
    EXPECT_EQ(first.tree, "[a]");
    EXPECT_EQ(first.result, 1);
    EXPECT_STREQ(writerState.textCursor, "b");
    ReadResult second = readMemory();
    EXPECT_EQ(second.tree, "[b]");
    EXPECT_EQ(second.result, 0);
    EXPECT_EQ(*writerState.textCursor, 0);
}

TEST_F(ReaderTest, StreamReadsOnAfterSemicolonAndNul) {
    TextStream in(std::string("a; b\n;c", 7) + std::string("\0d", 2));
    EXPECT_EQ(readStream(in.stream).result, 1);
    ReadResult b = readStream(in.stream);
    EXPECT_EQ(b.tree, "[b]");
    EXPECT_EQ(b.result, 1);
    ReadResult c = readStream(in.stream);  // ended by the NUL byte
    EXPECT_EQ(c.tree, "[c]");
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(readStream(in.stream).tree, "[d]");
    // Nothing left: the slot keeps what it had.
    slot_ = newAtom("old", F_TRUE | F_DONE, 0);
    int error = -1;
    EXPECT_EQ(readExpression(in.stream, &slot_, 0, &error), 0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(dumpTree(slot_), "[old]");
}

TEST_F(ReaderTest, BackslashBeforeControlCharacterEndsInput) {
    ReadResult r = readText("ab\\\ncd");
    EXPECT_EQ(r.tree, "[ab]");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.error, 0);
    EXPECT_STREQ(writerState.textCursor, "cd");
}

// ---- balance diagnostics --------------------------------------------------

struct BalanceCase {
    const char* input;
    const char* tree;
    const char* errors;
};

class BalanceInText : public ReaderTest, public ::testing::WithParamInterface<BalanceCase> {};

// Ended by ';' or the text's NUL: the message, then the erroneous tree.
TEST_P(BalanceInText, ReportsAndShowsTree) {
    ReadResult r = readText(GetParam().input);
    EXPECT_EQ(r.tree, GetParam().tree);
    EXPECT_EQ(r.error, 1);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(errors(), GetParam().errors);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, BalanceInText,
    ::testing::Values(BalanceCase{"a}", "[a]", "\nunbalanced brace } in:\na\n"},
                      BalanceCase{"a}}+b", "+([a],[b])",
                                  "\nunbalanced brace }\nunbalanced brace } in:\na+b\n"},
                      BalanceCase{"(a;", "[a]", "\n1 unbalanced \"(\" in:\na\n"},
                      BalanceCase{"\"x y\"}", "[x y]", "\nunbalanced brace } in:\n\"x y\"\n"},
                      BalanceCase{"((a+b", "+([a],[b])", "\n2 unbalanced \"(\" in:\na+b\n"}));

// The error-file question, with the line before it that says what the
// answer does.
const std::string kErrorFileQuestion =
    "\n(An empty answer shows the erroneous code here; a name writes it, and later error messages, to a new file.)"
    "\nType name of file to write erroneous code to and then press <return>: ";

class BalanceAtEnd : public ReaderTest, public ::testing::WithParamInterface<BalanceCase> {};

// Ended by the end of a file: the message, the question for an error file
// (answered with an empty line), then the erroneous tree.
TEST_P(BalanceAtEnd, ReportsAsksForFileAndShowsTree) {
    setConsole("\n");
    TextStream in(GetParam().input);
    testing::internal::CaptureStdout();
    ReadResult r = readStream(in.stream);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.tree, GetParam().tree);
    EXPECT_EQ(r.error, 1);
    EXPECT_EQ(errors(), GetParam().errors);
    bool shown = strstr(GetParam().errors, " in:\n") != nullptr;
    EXPECT_EQ(out, shown ? kErrorFileQuestion : "");
    EXPECT_EQ(baseState.errorStream, errors_);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, BalanceAtEnd,
    ::testing::Values(BalanceCase{"x \"abc", "_b([x],[abc])", "\nunbalanced \" in:\nx abc\n"},
                      BalanceCase{"a {abc", "[a]", "\n1 unbalanced \"{\" in:\na\n"},
                      BalanceCase{"{{abc}", "-", "\n1 unbalanced \"{\""},
                      BalanceCase{"((a\n", "[a]", "\n2 unbalanced \"(\" in:\na\n"},
                      BalanceCase{"(\"a", "[a]", "\nunbalanced \"\n1 unbalanced \"(\" in:\na\n"},
                      BalanceCase{"a+b)c", "+([a],[b])", "\n1 unbalanced \")\" in:\na+b\n"}));

// ---- the console ------------------------------------------------------------

TEST_F(ReaderTest, ConsoleNewlineEndsAtDepthZeroAndPromptsInside) {
    setConsole("a b\n(c\nd)\n{x\ny}e\n\"s\nt\"\n");
    testing::internal::CaptureStdout();
    ReadResult a = readStream(readerState.consoleStream, MODE_ECH);
    ReadResult cd = readStream(readerState.consoleStream, MODE_ECH);
    ReadResult e = readStream(readerState.consoleStream, MODE_ECH);
    ReadResult st = readStream(readerState.consoleStream, MODE_ECH);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(a.tree, "_b([a],[b])");
    EXPECT_EQ(cd.tree, "_b([c],[d])");
    EXPECT_EQ(e.tree, "[e]");
    EXPECT_EQ(st.tree, "[s\nt]");
    // The console echoes itself: only the prompts, indented per open '('.
    EXPECT_EQ(out, "{1}   {com} {str} ");
}

TEST_F(ReaderTest, ConsolePromptIndentsByDepth) {
    setConsole("((a\nb)\nc)\n");
    testing::internal::CaptureStdout();
    ReadResult r = readStream(readerState.consoleStream, MODE_ECH);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "{2}     {1}   ");
    EXPECT_EQ(r.tree, "_b(_b([a],[b]),[c])");
}

TEST_F(ReaderTest, EchoOfFileWithPrompts) {
    TextStream in("a\n(b\nc);");
    testing::internal::CaptureStdout();
    ReadResult r = readStream(in.stream, MODE_ECH);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a\n{0} (b\n{1} c);\n");
    EXPECT_EQ(r.tree, "_b([a],_b([b],[c]))");
    EXPECT_EQ(r.result, 1);
}

TEST_F(ReaderTest, WithoutEchoNothingGoesToStandardOutput) {
    setConsole("(a\nb)\n");
    TextStream in("a\n(b\nc)");
    testing::internal::CaptureStdout();
    readStream(readerState.consoleStream);
    readStream(in.stream);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A ')' too many on the console or in a text asks whether to end; "n"
// carries on without an error and the rest of that console line is skipped.
TEST_F(ReaderTest, SurplusParenthesisAnsweredNo) {
    setConsole("a)\nxn rest\nb\n");
    testing::internal::CaptureStdout();
    ReadResult a = readStream(readerState.consoleStream);
    ReadResult b = readStream(readerState.consoleStream);
    memoryText_ = "c)";
    writerState.textCursor = memoryText_.data();
    setConsole("n\n");
    ReadResult c = readMemory();
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nend session? (y/n)\nend session? (y/n)");
    EXPECT_EQ(a.tree, "[a]");
    EXPECT_EQ(a.error, 0);
    EXPECT_EQ(b.tree, "[b]");
    EXPECT_EQ(c.tree, "[c]");
    EXPECT_EQ(c.error, 0);
    EXPECT_EQ(errors(), "");
}

using ReaderDeathTest = ReaderTest;

TEST_F(ReaderDeathTest, SurplusParenthesisEndsSession) {
    programEndExpected = true;
    struct {
        const char* console;
    } cases[] = {{")y\n"}, {")J"}, {")\ny\n"}, {")\nzzj"}};
    for (auto& c : cases) {
        EXPECT_EXIT(
            {
                setConsole(c.console);
                readStream(readerState.consoleStream);
            },
            ::testing::ExitedWithCode(0), "")
            << c.console;
    }
    // In a file, a ')' followed by y ends the program just the same.
    EXPECT_EXIT(
        {
            TextStream in("a)y");
            readStream(in.stream);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ReaderTest, ConsoleEndingAtTheQuestionEndsTheSessionAfterCloseDown) {
    setConsole(")\n");
    testing::internal::CaptureStdout();
    readStream(readerState.consoleStream);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(baseState.abandonReason, ABANDON_END_OF_INPUT);
    baseState.abandonReason = ABANDON_NONE;
}

// ---- raw modes ---------------------------------------------------------------

struct RawCase {
    int mode;
    const char* input;
    const char* tree;
};

class RawTable : public ReaderTest, public ::testing::WithParamInterface<RawCase> {};

TEST_P(RawTable, KeepsEveryCharacter) {
    ReadResult r = readText(GetParam().input, GetParam().mode);
    EXPECT_EQ(r.tree, GetParam().tree);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(*writerState.textCursor, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, RawTable,
                         ::testing::Values(RawCase{MODE_STR, "a b;c", "[a b;c]"},
                                           RawCase{MODE_STR, " {x} \"y\\n\" (", "[ {x} \"y\\n\" (]"},
                                           RawCase{MODE_STR, "\xc8\x01", "[\xc8\x01]"},
                                           RawCase{MODE_STR, "", "[]"},
                                           RawCase{MODE_VAP, "ab", "_b([a],_b([b],[]))"},
                                           RawCase{MODE_VAP, "+ ", "_b([+],_b([ ],[]))"},
                                           RawCase{MODE_STR | MODE_VAP, "ab", "[a b ]"}));

TEST_F(ReaderTest, RawConsoleLineAndRawFile) {
    setConsole("a b\nc)\n");
    EXPECT_EQ(readStream(readerState.consoleStream, MODE_STR).tree, "[a b]");
    EXPECT_EQ(readStream(readerState.consoleStream, MODE_STR).tree, "[c)]");
    TextStream in("x\ny");
    EXPECT_EQ(readStream(in.stream, MODE_STR).tree, "[x\ny]");
}

// A raw text longer than the reader's blocks, with bytes from 128 up, DEL
// (the escape byte) and the high bytes around the 8-byte and 64 KB
// boundaries, comes back whole from a stream and from memory, up to a NUL.
TEST_F(ReaderTest, LongRawTextKeepsEveryByteUpToANul) {
    std::string text;
    for (size_t i = 0; text.size() < 200000; ++i) text += char(1 + (i * 37 + i / 7) % 255);
    for (size_t at : {size_t(7), size_t(8), size_t(65535), size_t(65536), size_t(131071)})
        text[at] = char(at % 2 ? 0xFF : 0x7F);
    std::string expected = "[" + text + "]";
    EXPECT_EQ(readText(text, MODE_STR).tree, expected);
    TextStream in(text);
    EXPECT_EQ(readStream(in.stream, MODE_STR).tree, expected);
    std::string cut = text;
    cut[70000] = 0;
    TextStream withNul(cut);
    EXPECT_EQ(readStream(withNul.stream, MODE_STR).tree, "[" + text.substr(0, 70000) + "]");
}

// ---- long input --------------------------------------------------------------

// A token far longer than the working area is kept whole, from a text or
// a stream, bare or quoted, after a piece boundary or without one.
TEST_F(ReaderTest, LongTokenKeptWhole) {
    std::string body;
    for (int i = 0; body.size() < 100000; ++i) body += "abc def\xe9"[i % 8];
    std::string expected = "+([a],[" + body + "])";
    std::string quoted = "a+\"" + body + "\"";

    ReadResult fromText = readText(quoted);
    EXPECT_TRUE(fromText.tree == expected) << fromText.tree.size();
    TextStream in(quoted);
    ReadResult fromStream = readStream(in.stream);
    EXPECT_TRUE(fromStream.tree == expected) << fromStream.tree.size();

    std::string bare(100000, 'x');
    ReadResult alone = readText(bare);
    EXPECT_TRUE(alone.tree == "[" + bare + "]") << alone.tree.size();
    ReadResult raw = readText(quoted, MODE_STR);
    EXPECT_TRUE(raw.tree == "[" + quoted + "]") << raw.tree.size();
    EXPECT_EQ(errors(), "");
}

// About a megabyte of expression: many pieces, each cut at a token
// boundary, and every token comes back whole in its place in the tree.
TEST_F(ReaderTest, LargeExpressionAcrossPieces) {
    const int pairs = 60000;
    std::string input;
    for (int i = 0; i < pairs; ++i) {
        input += "term" + std::to_string(2 * i) + " +\n  \"t " + std::to_string(2 * i + 1) + "\"";
        input += i % 7 == 0 ? " {c}  " : "   ";
    }
    ASSERT_GT(input.size(), size_t(1) << 20);
    TextStream in(input);
    int error = -1;
    readExpression(in.stream, &slot_, 0, &error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(errors(), "");
    const Node* n = slot_;
    int i = 0;
    bool shapeOk = true;
    for (; i < pairs && shapeOk; ++i) {
        const Node* sum = i + 1 < pairs ? leftOf(n) : n;
        shapeOk = isOp(sum, OpPlus) && textOf(leftOf(sum)) == "term" + std::to_string(2 * i) &&
                  textOf(rightOf(sum)) == "t " + std::to_string(2 * i + 1);
        if (i + 1 < pairs) {
            shapeOk = shapeOk && isOp(n, OpBlank);
            n = rightOf(n);
        }
    }
    EXPECT_TRUE(shapeOk) << "at pair " << i - 1;
}

// Nesting is counted, not recursed: 100,000 levels read (the parse of
// them needs the large stack), and a depth past 16 bits is reported right.
int readDeepNesting(void* fixture) {
    auto* t = static_cast<std::vector<ReadResult>*>(fixture);
    const int depth = 100000;
    std::string balanced;
    for (int i = 0; i < depth; ++i) balanced += "(a ";
    balanced += "b" + std::string(depth, ')');
    std::string open = std::string(40000, '(') + "x;";
    for (const std::string* text : {&balanced, &open}) {
        char* cursor = const_cast<char*>(text->c_str());
        writerState.textCursor = cursor;
        Node* slot = nullptr;
        int error = -1;
        int result = readExpression(nullptr, &slot, MODE_MEM, &error);
        int levels = 0;
        const Node* n = slot;
        while (isOp(n, OpBlank) && isAtom(leftOf(n)) && textOf(leftOf(n))[0] == 'a') {
            ++levels;
            n = rightOf(n);
        }
        t->push_back({std::to_string(levels) + dumpTree(n), result, error});
        releaseTree(slot);
    }
    return 0;
}

TEST_F(ReaderTest, DeepNestingWithoutRecursion) {
    std::vector<ReadResult> results;
    runOnLargeStack(size_t(1) << 30, readDeepNesting, &results);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].tree, "100000[b]");
    EXPECT_EQ(results[0].error, 0);
    EXPECT_EQ(results[1].tree, "0[x]");
    EXPECT_EQ(results[1].error, 1);
    EXPECT_EQ(errors(), "\n40000 unbalanced \"(\" in:\nx\n");
}

// ---- error stream and error file ----------------------------------------------

TEST_F(ReaderTest, SetErrorStreamSelectsStreamsAndFiles) {
    EXPECT_EQ(setErrorStream("stdout"), 1);  // closes the test's error file
    errors_ = nullptr;
    EXPECT_EQ(baseState.errorStream, stdout);
    EXPECT_EQ(readerState.errorFileName, nullptr);
    EXPECT_EQ(setErrorStream("stderr"), 1);
    EXPECT_EQ(baseState.errorStream, stderr);

    std::string path = testing::TempDir() + "reader_errors.txt";
    EXPECT_EQ(setErrorStream(path.c_str()), 1);
    ASSERT_NE(readerState.errorFileName, nullptr);
    EXPECT_EQ(std::string(readerState.errorFileName), path);
    printMessage("note");
    // Leaving the file closes it (its text is complete) and forgets its name.
    EXPECT_EQ(setErrorStream("/nonexistent-dir/x/errors"), 0);
    EXPECT_EQ(baseState.errorStream, stderr);
    EXPECT_EQ(readerState.errorFileName, nullptr);
    EXPECT_EQ(fileText(path), "note");
    remove(path.c_str());
}

// The tree is written quoted, so that it reads back; the printer's modes
// and stream are as before afterwards.
TEST_F(ReaderTest, ShowErroneousWritesQuotedTreeAndRestoresModes) {
    Node* tree = parseTemplateText(nullptr, "a+\xa0\xe2\x8a");
    writerState.rawAtoms = 1;
    FILE* out = writerState.outputStream;
    showErroneous(tree);
    EXPECT_EQ(writerState.rawAtoms, 1);
    EXPECT_EQ(writerState.outputStream, out);
    EXPECT_EQ(errors(), " in:\na+\" b\\n\"\n");
    releaseTree(tree);
}

// The error-file dialogue at the end of input: the name typed is opened
// for the erroneous code; later errors point at that file.
TEST_F(ReaderTest, ErrorFileDialogue) {
    std::string path = testing::TempDir() + "reader_erroneous.txt";
    std::string firstPath = testing::TempDir() + "reader_first_errors.txt";
    remove(path.c_str());
    fclose(errors_);
    errors_ = fopen(firstPath.c_str(), "w+");
    ASSERT_NE(errors_, nullptr);
    baseState.errorStream = errors_;
    setConsole(path + "\n");
    TextStream first("(a");
    testing::internal::CaptureStdout();
    EXPECT_EQ(readStream(first.stream).error, 1);
    TextStream second("{b");
    ReadResult b = readStream(second.stream);
    TextStream third("c+\"");
    ReadResult c = readStream(third.stream);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(b.tree, "-");
    EXPECT_EQ(c.tree, "+([c],[])");
    EXPECT_EQ(out, kErrorFileQuestion + "Error! (See file \"" + path + "\")\n");
    // The message came before the choice; the code and later errors go to the file.
    ASSERT_NE(readerState.errorFileName, nullptr);
    setErrorStream("stderr");
    errors_ = nullptr;  // closed when the dialogue chose the new file
    EXPECT_EQ(fileText(firstPath), "\n1 unbalanced \"(\"");
    EXPECT_EQ(fileText(path), " in:\na\n\n1 unbalanced \"{\"\nunbalanced \" in:\nc+\n");
    remove(firstPath.c_str());
    remove(path.c_str());
}

// The answer names a new file: an existing one keeps its content, and the
// code is shown on the error stream as before.
TEST_F(ReaderTest, ErrorFileDialogueNeverOverwritesAFile) {
    std::string path = testing::TempDir() + "reader_existing.txt";
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("keep", f);
    fclose(f);
    setConsole(path + "\n");
    TextStream in("(a");
    testing::internal::CaptureStdout();
    EXPECT_EQ(readStream(in.stream).error, 1);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, kErrorFileQuestion + "cannot create the new file " + path +
                       " (File exists): the erroneous code is shown here\n");
    EXPECT_EQ(baseState.errorStream, errors_);
    EXPECT_EQ(readerState.errorFileName, nullptr);
    EXPECT_EQ(errors(), "\n1 unbalanced \"(\" in:\na\n");
    EXPECT_EQ(fileText(path), "keep");
    remove(path.c_str());
}

TEST_F(ReaderTest, ErrorFileDialogueIgnoresOverlongAndMissingNames) {
    for (const std::string& answer : {std::string(5000, 'n') + "\n", std::string()}) {
        setConsole(answer);
        TextStream in("(a");
        testing::internal::CaptureStdout();
        EXPECT_EQ(readStream(in.stream).error, 1);
        fflush(stdout);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(baseState.errorStream, errors_);
        EXPECT_EQ(readerState.errorFileName, nullptr);
    }
    EXPECT_EQ(errors(), "\n1 unbalanced \"(\" in:\na\n\n1 unbalanced \"(\" in:\na\n");
}

}  // namespace
