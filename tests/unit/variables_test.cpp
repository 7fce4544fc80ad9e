// Variables: value stacks, buckets, assignment of variables and members,
// lookup with indirection and flag merge, member search, pattern and text
// binding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "algebra/number.h"
#include "eval/eval.h"
#include "eval/variables.h"
#include "reader/parser.h"
#include "store_fixture.h"

namespace {

Node* parse(const char* text) { return parseTemplateText(nullptr, text); }

void collectName(Variable* v, void* ctx) { static_cast<std::vector<std::string>*>(ctx)->push_back(v->name); }

std::vector<std::string> allNames() {
    std::vector<std::string> names;
    forEachVariable(collectName, &names);
    return names;
}

// Every test starts with an empty table and must leave no block behind:
// the variables it made are removed and counted with the rest.
class Variables : public ::testing::Test {
protected:
    long baseline = 0;
    std::vector<Node*> owned;

    void SetUp() override {
        initStoreOnce();
        initVariables();
        baseline = storeState.liveBlocks;
    }
    void TearDown() override {
        for (Node* n : owned) releaseTree(n);
        for (const std::string& name : allNames())
            while (popValue(name.c_str())) {
            }
        EXPECT_EQ(storeState.liveBlocks, baseline) << "blocks leaked";
    }

    // A parsed tree released at the end of the test.
    Node* tree(const char* text) {
        owned.push_back(parse(text));
        return owned.back();
    }
    void set(const char* name, const char* valueText) { assign(tree(name), tree(valueText)); }
    void push(const char* name, const char* valueText) { pushValue(tree(name), tree(valueText)); }

    // The visible value of a name, dumped; "-" when there is none.
    // Both readers release what they parse, so blocks can be counted around them.
    std::string valueOf(const char* name) {
        Node* node = parse(name);
        ValueQuery q;
        std::string s = "-";
        if (getValue(node, q)) s = dumpTree(q.value);
        if (q.owned) releaseTree(q.value);
        releaseTree(node);
        return s;
    }
    // The result of looking up the referring node written as text.
    std::string lookedUp(const char* referring) {
        Node* node = parse(referring);
        Node* result;
        std::string s = "-";
        if (lookup(node, &result)) {
            s = dumpTree(result);
            releaseTree(result);
        }
        releaseTree(node);
        return s;
    }
    std::vector<std::string> stackOf(const char* name) {
        std::vector<std::string> values;
        Variable* v = findVariable(name);
        for (int i = 0; v && i <= v->top; ++i) values.push_back(dumpTree(readValue(v, i)));
        return values;
    }
};

// ---- value stacks --------------------------------------------------------

// Blocks are counted with the names and values made beforehand.
TEST_F(Variables, OneValueNeedsOnlyTheRecord) {
    Node* x = tree("x");
    Node* a = tree("a");
    Node* b = tree("b");
    long empty = storeState.liveBlocks;
    assign(x, a);
    EXPECT_EQ(storeState.liveBlocks, empty + 1);  // the record alone
    pushValue(x, b);
    EXPECT_EQ(storeState.liveBlocks, empty + 2);  // and one value array
    EXPECT_EQ(valueOf("x"), "[b]");
    EXPECT_EQ(popValue("x"), 1);
    EXPECT_EQ(storeState.liveBlocks, empty + 1);
    EXPECT_EQ(valueOf("x"), "[a]");
    EXPECT_EQ(popValue("x"), 1);
    EXPECT_EQ(findVariable("x"), nullptr);
    EXPECT_EQ(storeState.liveBlocks, empty);
    EXPECT_EQ(popValue("x"), 0);
}

TEST_F(Variables, GrowAndShrinkKeepValuesInOrder) {
    Node* x = tree("x");
    std::vector<Node*> values;
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) {
        std::string text = "v" + std::to_string(i);
        values.push_back(tree(text.c_str()));
        expected.push_back("[" + text + "]");
    }
    long empty = storeState.liveBlocks;
    assign(x, values[0]);
    for (int i = 1; i < 40; ++i) {
        pushValue(x, values[i]);
        EXPECT_EQ(storeState.liveBlocks, empty + 2);  // one array, however large
    }
    EXPECT_EQ(stackOf("x"), expected);
    for (int i = 39; i >= 1; --i) {
        EXPECT_EQ(valueOf("x"), expected[i]);
        popValue("x");
        expected.pop_back();
        EXPECT_EQ(stackOf("x"), expected);
    }
    EXPECT_EQ(storeState.liveBlocks, empty + 1);
    popValue("x");
    EXPECT_EQ(storeState.liveBlocks, empty);
}

TEST_F(Variables, MillionDeepStackPushesAndPops) {
    Node* value = tree("a");
    const int depth = 1000000;
    for (int i = 0; i < depth; ++i) pushValue(argAtom, value);
    Variable* v = findVariable("arg");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->top, depth - 1);
    EXPECT_EQ(v->current, depth - 1);
    for (int i = 0; i < depth; ++i) popValue("arg");
    EXPECT_EQ(findVariable("arg"), nullptr);
}

// The call names' remembered records must follow every other way their
// variables are made and removed, and count as blocks like any record.
TEST_F(Variables, CallNamesFollowOtherChangesToTheirVariables) {
    Node* a = tree("a");
    Node* b = tree("b");
    Node* zero = tree("0");
    Node* argName = tree("arg");
    Node* itsName = tree("its");
    long empty = storeState.liveBlocks;
    pushCallValue(CALL_NAME_ARG, a);
    EXPECT_EQ(storeState.liveBlocks, empty + 1);  // the record alone
    pushValue(argName, b);                        // the same stack, reached by name
    EXPECT_EQ(stackOf("arg"), (std::vector<std::string>{"[a]", "[b]"}));
    popCallValue(CALL_NAME_ARG);
    EXPECT_EQ(valueOf("arg"), "[a]");
    popValue("arg");
    EXPECT_EQ(findVariable("arg"), nullptr);
    EXPECT_EQ(storeState.liveBlocks, empty);
    popCallValue(CALL_NAME_ARG);  // nothing left to pop: no effect

    // Removed by tbl$ and made again by assignment while remembered.
    pushCallValue(CALL_NAME_ITS, a);
    resizeVariable(itsName, a, zero);
    EXPECT_EQ(findVariable("its"), nullptr);
    assign(itsName, b);
    pushCallValue(CALL_NAME_ITS, a);
    EXPECT_EQ(stackOf("its"), (std::vector<std::string>{"[b]", "[a]"}));
    popCallValue(CALL_NAME_ITS);
    popCallValue(CALL_NAME_ITS);
    EXPECT_EQ(findVariable("its"), nullptr);

    // Emptying the table forgets them; the names stay distinct.
    pushCallValue(CALL_NAME_ITS_OBJECT, b);
    initVariables();
    EXPECT_EQ(storeState.liveBlocks, empty);
    pushCallValue(CALL_NAME_ITS_OBJECT, a);
    pushCallValue(CALL_NAME_ARG, b);
    EXPECT_EQ(valueOf("Its"), "[a]");
    EXPECT_EQ(valueOf("arg"), "[b]");
    EXPECT_EQ(valueOf("its"), "-");
    pushCallValue(CALL_NAME_EMPTY, zero);
    EXPECT_EQ(allNames(), (std::vector<std::string>{"", "Its", "arg"}));
    EXPECT_EQ(stackOf(""), (std::vector<std::string>{"[0]"}));
    popCallValue(CALL_NAME_ITS_OBJECT);
    popCallValue(CALL_NAME_ARG);
    popCallValue(CALL_NAME_EMPTY);
    EXPECT_EQ(storeState.liveBlocks, empty);
}

// An owned push stores the very reference it is given, whether the record
// is made for it, grown for it or has room; a start-up constant is stored
// as a plain copy and the constant itself given back. The pops free it all.
TEST_F(Variables, OwnedCallValuesAreStoredAsGiven) {
    long empty = storeState.liveBlocks;
    std::vector<Node*> pushed;
    for (int i = 0; i < 6; ++i) {
        Node* value = parse(std::to_string(i + 1).c_str());
        pushed.push_back(value);
        pushCallValueOwned(CALL_NAME_ARG, value);
    }
    pushCallValueOwned(CALL_NAME_ARG, shareNode(constZero));
    Variable* v = findVariable("arg");
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->top, 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(readValue(v, i), pushed[i]) << i;
    EXPECT_NE(readValue(v, 6), constZero);
    EXPECT_EQ(valueOf("arg"), "[0]");
    EXPECT_EQ(refCountOf(pushed[5]), 0u);  // no share was taken
    for (int i = 0; i < 7; ++i) popCallValue(CALL_NAME_ARG);
    EXPECT_EQ(findVariable("arg"), nullptr);
    EXPECT_EQ(storeState.liveBlocks, empty);
}

// A call name whose last value is popped leaves no trace: not found, not
// listed, not counted, not selectable; every way of making the name again
// brings it back in its place among its bucket's names.
TEST_F(Variables, CallNamesLeaveNoTraceWhenEmptied) {
    Node* a = tree("a");
    Node* b = tree("b");
    Node* two = tree("2");
    Node* argName = tree("arg");
    set("ar", "x");
    set("az", "y");
    long before = storeState.liveBlocks;
    for (int round = 0; round < 2; ++round) {
        pushCallValue(CALL_NAME_ARG, a);
        EXPECT_EQ(allNames(), (std::vector<std::string>{"ar", "arg", "az"}));
        popCallValue(CALL_NAME_ARG);
        EXPECT_EQ(storeState.liveBlocks, before);
        EXPECT_EQ(findVariable("arg"), nullptr);
        EXPECT_EQ(findVariableOf(argName), nullptr);
        EXPECT_EQ(allNames(), (std::vector<std::string>{"ar", "az"}));
        EXPECT_EQ(valueOf("arg"), "-");
        EXPECT_EQ(popValue("arg"), 0);
        EXPECT_EQ(selectValue("arg", 1), 0);
    }
    // Made again by assignment, by name, by tbl$; each time found and listed.
    assign(argName, b);
    EXPECT_EQ(valueOf("arg"), "[b]");
    EXPECT_EQ(storeState.liveBlocks, before + 1);
    popValue("arg");
    pushValue(argName, a);
    EXPECT_EQ(stackOf("arg"), (std::vector<std::string>{"[a]"}));
    popCallValue(CALL_NAME_ARG);
    EXPECT_EQ(findVariable("arg"), nullptr);
    resizeVariable(argName, a, two);
    EXPECT_EQ(stackOf("arg"), (std::vector<std::string>{"[a]", "[a]"}));
    EXPECT_EQ(allNames(), (std::vector<std::string>{"ar", "arg", "az"}));
    pushCallValue(CALL_NAME_ARG, b);
    EXPECT_EQ(stackOf("arg"), (std::vector<std::string>{"[a]", "[a]", "[b]"}));
    popCallValue(CALL_NAME_ARG);
    popValue("arg");
    popValue("arg");
    EXPECT_EQ(storeState.liveBlocks, before);

    // Emptying the table with a call name put away, then using it again.
    pushCallValue(CALL_NAME_EMPTY, a);
    popCallValue(CALL_NAME_EMPTY);
    initVariables();
    EXPECT_TRUE(allNames().empty());
    pushCallValue(CALL_NAME_EMPTY, b);
    EXPECT_EQ(allNames(), (std::vector<std::string>{""}));
    popCallValue(CALL_NAME_EMPTY);
    EXPECT_TRUE(allNames().empty());
}

// The empty name of a call without local names is pushed when something
// looks at it: the listing, a lookup by name or by atom, or another push by
// name sees every deferred 0 in its place, under the newer values, and the
// calls' pops take off only what they added, in order.
TEST_F(Variables, DeferredEmptyNamePushesAreSeenWhereverTheNameIs) {
    if (!FAST_INLINE_LOOKUPS) GTEST_SKIP() << "the empty name's pushes are made at once";
    Node* empty = tree("()");  // the empty atom
    Node* x = tree("x");
    long before = storeState.liveBlocks;
    pushEmptyNameOfCall();
    pushEmptyNameOfCall();
    EXPECT_EQ(storeState.liveBlocks, before);  // nothing made yet
    EXPECT_EQ(allNames(), (std::vector<std::string>{""}));
    EXPECT_EQ(stackOf(""), (std::vector<std::string>{"[0]", "[0]"}));
    pushEmptyNameOfCall();  // deferred again, above the two made
    pushValue(empty, x);    // a push by name comes after it
    EXPECT_EQ(stackOf(""), (std::vector<std::string>{"[0]", "[0]", "[0]", "[x]"}));
    popValue("");
    pushEmptyNameOfCall();
    EXPECT_EQ(lookedUp("!()"), "[0]");
    EXPECT_EQ(stackOf(""), (std::vector<std::string>{"[0]", "[0]", "[0]", "[0]"}));
    for (int i = 0; i < 4; ++i) popEmptyNameOfCall();
    EXPECT_EQ(findVariable(""), nullptr);
    EXPECT_EQ(storeState.liveBlocks, before);
    // Balanced pushes and pops that nothing looked at leave no trace, and a
    // table emptied meanwhile forgets the ones still deferred.
    pushEmptyNameOfCall();
    popEmptyNameOfCall();
    pushEmptyNameOfCall();
    initVariables();
    popEmptyNameOfCall();
    EXPECT_TRUE(allNames().empty());
    EXPECT_EQ(storeState.liveBlocks, before);
}

TEST_F(Variables, PushAndPopOnTreesOfNames) {
    Node* names = tree("a,(b c)+d");
    pushValue(names, constZero);
    EXPECT_EQ(allNames(), (std::vector<std::string>{"a", "b", "c", "d"}));
    // The start-up constant is stored as a plain copy, never shared.
    Node* stored = readValue(findVariable("c"), 0);
    EXPECT_NE(stored, constZero);
    EXPECT_FALSE(stored->flags & F_STATIC);
    EXPECT_EQ(refCountOf(constZero), 0u);
    popNames(names);
    EXPECT_TRUE(allNames().empty());
}

// Pushes and pops of a call name (its remembered record) must leave the
// stack, the visible value, the shares and the block count exactly as
// pushes and pops by name do on another variable: run side by side through
// growth and shrinking of the array, shared constants, a visible value
// changed by assignment and selection, and a saturated value.
TEST_F(Variables, CallNamePushesMatchPushesByName) {
    Node* x = tree("x");
    owned.push_back(newAtom("", F_TRUE | F_DONE, 0));
    Node* empty = owned.back();
    Node* a = tree("a");
    Node* b = tree("b");
    Node* saturated = tree("s");
    uint16_t kind = saturated->kind;
    saturated->kind |= K_REFCOUNT;
    auto currentOf = [](const char* name) { return findVariable(name)->current; };
    auto same = [&](int step) {
        ASSERT_EQ(findVariable("x") == nullptr, findVariable("") == nullptr) << step;
        if (!findVariable("x")) return;
        EXPECT_EQ(stackOf(""), stackOf("x")) << step;
        EXPECT_EQ(currentOf(""), currentOf("x")) << step;
        Variable* u = findVariable("");
        Variable* w = findVariable("x");
        for (int i = 0; i <= u->top; ++i) {
            Node* p = readValue(u, i);
            Node* q = readValue(w, i);
            EXPECT_EQ(p == readValue(u, 0), q == readValue(w, 0)) << step << " " << i;
            EXPECT_EQ(p == saturated, q == saturated) << step << " " << i;
        }
    };
    long before = storeState.liveBlocks;
    Node* values[] = {constZero, constZero, a, constZero, constOne, b, saturated, constZero};
    int step = 0;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 40; ++i, ++step) {
            Node* v = values[i % 8];
            long blocks = storeState.liveBlocks;
            pushCallValue(CALL_NAME_EMPTY, v);
            long byCall = storeState.liveBlocks - blocks;
            pushValue(x, v);
            EXPECT_EQ(storeState.liveBlocks - blocks, 2 * byCall) << step;
            if (i == 20) {
                assign(empty, b);  // the visible value below the next push
                assign(x, b);
            }
            if (i == 30) {
                selectValue("", 3);
                selectValue("x", 3);
            }
            same(step);
        }
        for (int i = 0; i < 40; ++i, ++step) {
            popCallValue(CALL_NAME_EMPTY);
            popValue("x");
            same(step);
        }
        EXPECT_EQ(storeState.liveBlocks, before);
    }
    saturated->kind = kind;
}

// Locals pushed as 0 on every call share one plain copy of the constant
// down a name's stack; changing one value leaves the others as they were.
TEST_F(Variables, PushedConstantsShareOnePlainCopy) {
    Node* x = tree("x");
    pushValue(x, constZero);
    long oneCopy = storeState.liveBlocks;
    pushValue(x, constZero);
    pushValue(x, constZero);
    EXPECT_EQ(storeState.liveBlocks, oneCopy + 1);  // the value array only
    Node* bottom = readValue(findVariable("x"), 0);
    EXPECT_EQ(readValue(findVariable("x"), 2), bottom);
    EXPECT_EQ(refCountOf(bottom), 2u);
    EXPECT_FALSE(bottom->flags & F_STATIC);
    set("x", "5");
    pushValue(x, constOne);  // a different constant below: a copy of its own
    EXPECT_EQ(stackOf("x"), (std::vector<std::string>{"[0]", "[0]", "[5]", "[1]"}));
    EXPECT_EQ(refCountOf(bottom), 1u);
    EXPECT_EQ(refCountOf(constZero), 0u);
}

TEST_F(Variables, SelectChoosesTheVisibleValue) {
    set("x", "a");
    push("x", "b");
    push("x", "c");
    EXPECT_EQ(selectValue("x", 1), 1);
    EXPECT_EQ(valueOf("x"), "[b]");
    EXPECT_EQ(lookedUp("!x"), "[b]");
    set("x", "B");  // assignment writes at the visible index
    EXPECT_EQ(stackOf("x"), (std::vector<std::string>{"[a]", "[B]", "[c]"}));
    push("x", "d");
    EXPECT_EQ(valueOf("x"), "[d]");
    struct {
        long n;
        const char* visible;
    } cases[] = {{-1, "[d]"}, {-4, "[a]"}, {5, "[B]"}, {-6, "[c]"}, {0, "[a]"}};
    for (auto& c : cases) {
        selectValue("x", c.n);
        EXPECT_EQ(valueOf("x"), c.visible) << c.n;
    }
    selectValue("x", 3);
    popValue("x");  // pops the newest; current is clamped
    EXPECT_EQ(valueOf("x"), "[c]");
    EXPECT_EQ(selectValue("nosuch", 1), 0);
}

struct ResizeCase {
    const char* count;
    int result;
    int values;  // afterwards; 0: the variable is gone
    int current;
};

class Resize : public Variables, public ::testing::WithParamInterface<ResizeCase> {};

// x starts with three values, the middle one visible.
TEST_P(Resize, SetsTheNumberOfValues) {
    const ResizeCase& c = GetParam();
    set("x", "a");
    push("x", "b");
    push("x", "c");
    selectValue("x", 1);
    EXPECT_EQ(resizeVariable(tree("x"), tree("z"), tree(c.count)), c.result) << c.count;
    Variable* v = findVariable("x");
    if (c.values == 0) {
        EXPECT_EQ(v, nullptr);
        return;
    }
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->top + 1, c.values);
    EXPECT_EQ(v->current, c.current);
    std::vector<std::string> expected = {"[a]", "[b]", "[c]", "[z]", "[z]"};
    expected.resize(c.values);
    if (c.result) {
        EXPECT_EQ(stackOf("x"), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, Resize,
                         ::testing::Values(ResizeCase{"5", 1, 5, 1}, ResizeCase{"3", 1, 3, 1},
                                           ResizeCase{"1", 1, 1, 0}, ResizeCase{"0", 1, 0, 0},
                                           ResizeCase{"-1", 1, 2, 1}, ResizeCase{"-3", 1, 0, 0},
                                           ResizeCase{"-4", 0, 3, 1}, ResizeCase{"1/2", 0, 3, 1},
                                           ResizeCase{"?2", 0, 3, 1}, ResizeCase{"<2", 0, 3, 1},
                                           ResizeCase{"two", 0, 3, 1}, ResizeCase{"a+b", 0, 3, 1},
                                           ResizeCase{"99999999999", 0, 3, 1}));

TEST_F(Variables, ResizeCreatesMissingVariables) {
    EXPECT_EQ(resizeVariable(tree("p q"), constZero, tree("3")), 1);
    EXPECT_EQ(stackOf("p"), (std::vector<std::string>{"[0]", "[0]", "[0]"}));
    EXPECT_EQ(stackOf("q").size(), 3u);
    // Too many values off a missing variable: created, then refused.
    EXPECT_EQ(resizeVariable(tree("r"), constZero, tree("-2")), 0);
    EXPECT_EQ(stackOf("r"), (std::vector<std::string>{"[0]"}));
}

// ---- buckets ---------------------------------------------------------------

TEST_F(Variables, BucketsStaySortedAndHoldTheEmptyName) {
    const char* names[] = {"ab", "b", "a", "\x7f\xe9t", "abc", "", "aa", "B"};
    for (const char* n : names) pushValue(tree(n), tree("1"));
    EXPECT_EQ(allNames(), (std::vector<std::string>{"", "B", "a", "aa", "ab", "abc", "b", "\xe9t"}));
    EXPECT_EQ(valueOf("()"), "[1]");
    EXPECT_EQ(findVariable("aab"), nullptr);
    pushValue(tree("aab"), tree("1"));
    popValue("aa");
    EXPECT_EQ(allNames(), (std::vector<std::string>{"", "B", "a", "aab", "ab", "abc", "b", "\xe9t"}));
}

// Names around the 4-byte word boundaries, sharing prefixes, and enough of
// them to make the index grow several times: each is found by text and by
// atom, holds its own value, and the listing order is strcmp order
// throughout, also after removals from the middle.
TEST_F(Variables, IndexFindsEveryNameAndKeepsTheListingOrder) {
    std::vector<std::string> names;
    for (int i = 0; i < 600; ++i) {
        std::string n = "w" + std::to_string(i * 7919 % 600);
        names.push_back(n.substr(0, 1 + i % 9) + (i % 2 ? "" : "xyzw"));
    }
    names.push_back("");
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (size_t i = 0; i < names.size(); ++i) {
        Node* value = newAtom(std::to_string(i).c_str(), F_TRUE | F_DONE, K_NUMBER);
        pushValue(tree(("(" + names[i] + ")").c_str()), value);
        releaseTree(value);
    }
    EXPECT_EQ(allNames(), names);
    for (size_t i = 0; i < names.size(); ++i) {
        Variable* v = findVariable(names[i].c_str());
        ASSERT_NE(v, nullptr) << names[i];
        EXPECT_STREQ(textOf(readValue(v, 0)), std::to_string(i).c_str());
        Node* atom = parse(("(" + names[i] + ")").c_str());
        EXPECT_EQ(findVariableOf(atom), v) << names[i];
        releaseTree(atom);
    }
    std::vector<std::string> kept;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i % 3 == 1)
            EXPECT_EQ(popValue(names[i].c_str()), 1);
        else
            kept.push_back(names[i]);
    }
    EXPECT_EQ(allNames(), kept);
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(findVariable(names[i].c_str()) != nullptr, i % 3 != 1) << names[i];
}

// An atom whose text was shortened in place keeps stale bytes after its
// NUL: they are not part of the name.
TEST_F(Variables, BytesAfterTheNulAreNotPartOfTheName) {
    set("ab", "1");
    set("abcdef", "2");
    for (const char* full : {"abxy", "abcdefgh"}) {
        Node* atom = newAtom(full, F_TRUE | F_DONE, 0);
        textOf(atom)[strlen(full) - 2] = 0;
        Variable* v = findVariableOf(atom);
        ASSERT_NE(v, nullptr) << full;
        EXPECT_STREQ(v->name, textOf(atom));
        releaseTree(atom);
    }
    EXPECT_EQ(findVariable("abc"), nullptr);
    EXPECT_EQ(findVariable("abcdefg"), nullptr);
}

// ---- the lookup cache ----------------------------------------------------------
// Records are remembered by the address of the atom that named them; these
// reuse one atom (or one address) for other names and for variables that
// are removed and made again, which a stale entry would get wrong.

// One atom whose text is rewritten in place stands for another name each
// time, as a freed atom's address reused by another atom would.
TEST_F(Variables, CachedRecordsFollowTheAtomsText) {
    set("longname1", "1");
    set("longname2", "2");  // the same first eight bytes
    set("a", "3");
    Node* atom = newAtom("longname1", F_TRUE | F_BANG, 0);
    auto found = [&] {
        Node* result;
        std::string s = lookup(atom, &result) ? dumpTree(result) : "-";
        if (s != "-") releaseTree(result);
        return s;
    };
    EXPECT_EQ(found(), "[1]");
    EXPECT_EQ(found(), "[1]");
    textOf(atom)[8] = '2';
    EXPECT_EQ(found(), "[2]");
    strcpy(textOf(atom), "a");  // bytes after the NUL left as they were
    EXPECT_EQ(found(), "[3]");
    memset(textOf(atom), 0, 9);
    strcpy(textOf(atom), "b");
    EXPECT_EQ(found(), "-");
    EXPECT_EQ(findVariableOf(atom), nullptr);
    strcpy(textOf(atom), "a");
    EXPECT_EQ(findVariableOf(atom), findVariable("a"));
    releaseTree(atom);

    // Names of two words (four to seven bytes), decided inline: the second
    // word, a shorter or a longer text with the same first word.
    set("loop", "5");
    set("loops", "6");
    set("loopsandmore", "7");
    Node* two = newAtom("loop", F_TRUE | F_BANG, 0);
    EXPECT_EQ(findVariableOf(two), findVariable("loop"));
    EXPECT_EQ(findVariableOf(two), findVariable("loop"));  // cached now
    textOf(two)[4] = 's';
    EXPECT_EQ(findVariableOf(two), findVariable("loops"));
    EXPECT_EQ(findVariableOf(two), findVariable("loops"));
    textOf(two)[4] = 0;
    EXPECT_EQ(findVariableOf(two), findVariable("loop"));
    releaseTree(two);
    Node* longer = newAtom("loopsandmore", F_TRUE | F_BANG, 0);
    EXPECT_EQ(findVariableOf(longer), findVariable("loopsandmore"));
    EXPECT_EQ(findVariableOf(longer), findVariable("loopsandmore"));
    textOf(longer)[9] = 'x';
    EXPECT_EQ(findVariableOf(longer), nullptr);
    releaseTree(longer);

    // A fresh atom naming another variable, made at once after a released
    // one: the pool hands out the same block again.
    set("c", "4");
    Node* first = newAtom("a", F_TRUE, 0);
    ASSERT_EQ(findVariableOf(first), findVariable("a"));
    releaseTree(first);
    Node* second = newAtom("c", F_TRUE, 0);
    EXPECT_EQ(findVariableOf(second), findVariable("c"));
    releaseTree(second);
}

// Every way a record goes away or comes back is seen through the atom that
// found it before: pops, tbl$, call names put away, emptying the table.
TEST_F(Variables, CachedRecordsFollowVariablesComingAndGoing) {
    Node* x = tree("x");
    Node* refX = tree("!x");
    Node* refArg = tree("!arg");
    Node* zero = tree("0");
    auto found = [](Node* referring) {
        Node* result;
        if (!lookup(referring, &result)) return std::string("-");
        std::string s = dumpTree(result);
        releaseTree(result);
        return s;
    };
    set("x", "1");
    EXPECT_EQ(found(refX), "[1]");
    popValue("x");
    EXPECT_EQ(found(refX), "-");
    EXPECT_EQ(findVariableOf(x), nullptr);
    // Made again, with other records made and freed in between so that the
    // new record may lie where the old one did.
    for (int round = 0; round < 3; ++round) {
        set("y", "p");
        popValue("y");
        set("x", round == 1 ? "2" : "3");
        EXPECT_EQ(found(refX), round == 1 ? "[2]" : "[3]");
        push("x", "4");
        EXPECT_EQ(found(refX), "[4]");
        popValue("x");
        resizeVariable(x, zero, zero);
        EXPECT_EQ(found(refX), "-");
        assign(x, zero);  // made again by assigning to the cached atom
        EXPECT_EQ(found(refX), "[0]");
        popValue("x");
    }
    // More atoms naming one record than it notes entries for: the first
    // ones are evicted, and freeing the record leaves none of them naming it
    // (the sanitizer build sees a stale one read the freed record).
    std::vector<Node*> refs;
    for (int i = 0; i < 6; ++i) refs.push_back(tree("!x"));
    set("x", "6");
    for (Node* r : refs) EXPECT_EQ(found(r), "[6]");
    for (Node* r : refs) EXPECT_EQ(found(r), "[6]");
    popValue("x");
    for (Node* r : refs) EXPECT_EQ(found(r), "-");
    set("x", "7");
    for (Node* r : refs) EXPECT_EQ(found(r), "[7]");
    popValue("x");

    // A call name emptied at the top level, then pushed again.
    Node* a = tree("a");
    pushCallValue(CALL_NAME_ARG, a);
    EXPECT_EQ(found(refArg), "[a]");
    popCallValue(CALL_NAME_ARG);
    EXPECT_EQ(found(refArg), "-");
    pushCallValue(CALL_NAME_ARG, zero);
    EXPECT_EQ(found(refArg), "[0]");
    initVariables();
    EXPECT_EQ(found(refArg), "-");
    set("x", "5");
    EXPECT_EQ(found(refX), "[5]");
}

// ---- assignment --------------------------------------------------------------

// Emptying the table gives back every value it held, stacked ones too: a
// session (or a fuzzing run) that starts over gets its memory back.
TEST_F(Variables, EmptyingTheTableReleasesEveryValue) {
    set("a", "x y z");
    push("a", "p+q");
    set("b", "(f=.!arg)");
    for (Node* n : owned) releaseTree(n);
    owned.clear();
    ASSERT_GT(storeState.liveBlocks, baseline);
    initVariables();
    EXPECT_EQ(storeState.liveBlocks, baseline);
    EXPECT_EQ(valueOf("a"), "-");
}

TEST_F(Variables, AssignReplacesAndReleasesTheOldValue) {
    Node* value = parse("p+q");
    assign(tree("x"), value);
    EXPECT_EQ(refCountOf(value), 1u);
    set("x", "r");
    EXPECT_EQ(refCountOf(value), 0u);
    releaseTree(value);
    // An object's content is replaced in place.
    Node* object = tree("(=old)");
    EXPECT_EQ(assign(object, tree("new")), 1);
    EXPECT_EQ(dumpTree(object), "=([],[new])");
}

// A consumed value is stored as given where the record is known; a new
// name, a start-up constant and a member target take the general way, and
// nothing is leaked on any of them.
TEST_F(Variables, ConsumedAssignmentStoresTheGivenReference) {
    Node* name = tree("x");
    EXPECT_EQ(assignConsumed(name, parse("p+q")), 1);  // a new name: made by the general way
    EXPECT_EQ(valueOf("x"), "+([p],[q])");
    Node* value = parse("r");
    EXPECT_EQ(assignConsumed(name, value), 1);  // the record is cached now
    EXPECT_EQ(readValue(findVariable("x"), 0), value);
    EXPECT_EQ(refCountOf(value), 0u);  // no share was taken
    EXPECT_EQ(assignConsumed(name, shareNode(constOne)), 1);
    EXPECT_EQ(valueOf("x"), "[1]");
    EXPECT_NE(readValue(findVariable("x"), 0), constOne);  // a plain copy, never the constant
    set("o", "(=(m=old))");
    EXPECT_EQ(assignConsumed(tree("o..m"), parse("new")), 1);
    EXPECT_EQ(lookedUp("!(o..m)"), "[new]");
    EXPECT_EQ(assignConsumed(tree("o..none"), parse("lost")), 0);
}

TEST_F(Variables, MemberAssignment) {
    set("o", "(=(m=1),(n=k,(j=2)))");
    EXPECT_EQ(assign(tree("o..m"), tree("5")), 1);
    EXPECT_EQ(lookedUp("!(o..m)"), "[5]");
    // A path into a member's value.
    EXPECT_EQ(assign(tree("o..n.j"), tree("7")), 1);
    EXPECT_EQ(lookedUp("!(o..n.j)"), "[7]");
    // Missing members, a wrong level, and containers that are not there.
    EXPECT_EQ(assign(tree("o..q"), tree("1")), 0);
    EXPECT_EQ(assign(tree("o.m"), tree("1")), 0);  // the object's own name is empty
    EXPECT_EQ(assign(tree("nosuch.m"), tree("1")), 0);
    EXPECT_EQ(assign(tree("(a+b).m"), tree("1")), 0);
    EXPECT_EQ(lookedUp("!(o..m)"), "[5]");
    // An object as the left operand: its content is the container.
    Node* object = tree("(=(m=1))");
    readerState.templateArgs[1] = object;
    EXPECT_EQ(assign(tree("\x01.m"), tree("3")), 1);
    EXPECT_EQ(assign(tree("\x01..m"), tree("4")), 0);
    EXPECT_EQ(dumpTree(object), "=([],=([m],[3]))");
}

// A store that would make a member reach itself (found by the evaluation
// fuzzer through an indirect pattern binding into an object) fails and
// leaves the member as it was; the same value stored elsewhere is fine.
TEST_F(Variables, StoresThatWouldMakeACycleFail) {
    Node* object = tree("(=(m=1) (n=2))");
    Node* m = leftOf(rightOf(object));
    readerState.templateArgs[1] = object;
    Node* holdingObject = tree("(a \x01)");
    readerState.templateArgs[1] = m;
    Node* holdingMember = tree("(b,\x01)");
    // Directly into the object, and into a member through a path.
    EXPECT_EQ(assign(object, holdingObject), 0);
    EXPECT_EQ(assign(m, holdingMember), 0);
    readerState.templateArgs[1] = object;
    EXPECT_EQ(assign(tree("\x01.m"), holdingObject), 0);
    EXPECT_EQ(dumpTree(object), "=([],_b(=([m],[1]),=([n],[2])))");
    // A value that holds only a sibling member may be stored.
    Node* n = rightOf(rightOf(object));
    readerState.templateArgs[1] = n;
    EXPECT_EQ(assign(m, tree("(c \x01)")), 1);
    EXPECT_EQ(dumpTree(m), "=([m],_b([c],=([n],[2])))");
}

// ---- lookup ------------------------------------------------------------------

TEST_F(Variables, LookupFollowsReferencesAndNames) {
    set("y", "5");
    set("x", "!y");
    EXPECT_EQ(lookedUp("!x"), "[5]");  // the stored reference is followed
    set("n", "y");
    EXPECT_EQ(lookedUp("!n"), "[y]");
    EXPECT_EQ(lookedUp("!!n"), "[5]");
    set("w", "(=z)");
    EXPECT_EQ(lookedUp("!!w"), "[z]");
    set("o", "(=(m=1),(n=2))");
    EXPECT_EQ(lookedUp("!(o..m)"), "[1]");
    EXPECT_EQ(lookedUp("!(o..n)"), "[2]");
    EXPECT_EQ(lookedUp("!(o.m)"), "-");
    // An operator value under '!!' is evaluated: a member path is looked up.
    set("p", "(o..n)");
    EXPECT_EQ(lookedUp("!!p"), "[2]");
    EXPECT_EQ(lookedUp("!!q"), "-");
    EXPECT_EQ(lookedUp("!nosuch"), "-");
}

// On an atom the lazy-prefix bit marks a long number in limb form, a plain
// value: the inline lookup takes it and writes no text, while a lazy
// operator value is still left to the general path, which expands it.
TEST_F(Variables, InlineLookupTakesLongNumbersButNotLazyNodes) {
    if (!FAST_INLINE_LOOKUPS || !FAST_LIMB_FORM) GTEST_SKIP() << "inline lookups or limb form switched off";
    Node* factor = tree("123456789012345678901234567890");
    Node* product = numberMultiply(factor, factor);
    owned.push_back(product);
    ASSERT_TRUE(isLimbForm(product));
    assign(tree("x"), product);
    Node* refX = tree("!x");
    ASSERT_NE(findVariableOf(refX), nullptr);  // fills the lookup cache
    EXPECT_EQ(plainReferredValue(refX), product);
    EXPECT_TRUE(isLimbForm(product));

    Node* subject = tree("a b c d");
    ASSERT_EQ(bindPatternVariable(tree("y"), subject, rightOf(rightOf(subject))), 1);
    Node* refY = tree("!y");
    ASSERT_NE(findVariableOf(refY), nullptr);
    EXPECT_EQ(plainReferredValue(refY), nullptr);
    EXPECT_EQ(lookedUp("!y"), "_b([a],[b])");
}

TEST_F(Variables, NameValuesThatNameNothingFail) {
    set("p", "~(a.b)");  // evaluates to a failure
    EXPECT_EQ(lookedUp("!!p"), "-");
    Node* sum = parse("a+b");
    sum->flags |= F_DONE;  // an evaluated sum names nothing
    assign(tree("s"), sum);
    releaseTree(sum);
    EXPECT_EQ(lookedUp("!!s"), "-");
    EXPECT_NE(lookedUp("!s"), "-");
}

TEST_F(Variables, ReferenceCyclesFailInsteadOfLooping) {
    set("x", "!x");
    EXPECT_EQ(lookedUp("!x"), "-");
    set("a", "!b");
    set("b", "!c");
    set("c", "!a");
    EXPECT_EQ(lookedUp("!a"), "-");
    set("c", "end");
    EXPECT_EQ(lookedUp("!a"), "[end]");
}

struct MergeCase {
    const char* stored;  // value of x
    const char* referring;
    const char* result;
};

class LookupMerge : public Variables, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(LookupMerge, MergesReferringFlags) {
    const MergeCase& c = GetParam();
    set("y", "5");
    set("x", c.stored);
    Node* stored = readValue(findVariable("x"), 0);
    uint16_t storedFlags = stored->flags;
    // One referring node looked up twice: by the search, then through the
    // lookup cache, which decides plain cases inline.
    Node* referring = tree(c.referring);
    for (int time = 0; time < 2; ++time) {
        Node* result;
        ASSERT_TRUE(lookup(referring, &result)) << c.referring;
        EXPECT_EQ(dumpTree(result), c.result) << c.referring << " with x=" << c.stored << ", time " << time;
        releaseTree(result);
    }
    EXPECT_EQ(stored->flags, storedFlags);  // the stored value never changes
}

// Flags: 0x4 F_TRUE, 0x8 F_DONE, 0x1 F_TILDE, 0x40 fence, 0x200 '>', 0x400 '<'.
INSTANTIATE_TEST_SUITE_P(
    Flags, LookupMerge,
    ::testing::Values(MergeCase{"5", "!x", "[5]"}, MergeCase{"5", "~!x", "[5]{8}"},  // negated: a failure
                      MergeCase{"5", "`!x", "[5]{4c}"},                              // fence
                      MergeCase{"5", ">!x", "[5]{20c}"},
                      MergeCase{"5", "~>!x", "[5]{20d}"},  // comparison '~' carried
                      MergeCase{"5", "~<>!x", "[5]{60d}"},
                      MergeCase{"<!y", "!x", "[5]{40c}"},    // merged along the chain
                      MergeCase{"~!y", "~!x", "[5]"},        // two negations cancel
                      MergeCase{"a+b", "!x", "+([a],[b])"},  // stored unevaluated stays so
                      MergeCase{"a+b", "~!x", "+{0}([a],[b])"}));

// ---- member search -------------------------------------------------------------

int dummyMethod(ObjectNode*, Node**) { return CALL_DONE; }
const MethodEntry testMethods[] = {{"find", dummyMethod}, {"insert", dummyMethod}, {nullptr, nullptr}};
const BuiltinClass testClass = {"test", testMethods, nullptr};

// A built-in object: long '=' node with empty name and content.
Node* newBuiltinObject() {
    ObjectNode* o = static_cast<ObjectNode*>(allocateBlock(BUILTIN_OBJECT_SIZE));
    o->flags = F_TRUE | F_DONE;
    o->kind = OpDefine;
    o->objectWord = OBJ_BUILTIN;
    o->left = parse("()");
    o->right = parse("()");
    o->instance = nullptr;
    o->builtinClass = &testClass;
    return o;
}

TEST_F(Variables, MemberSearchReportsContainersAndMethods) {
    set("o", "(=(m=(.!arg)),(n=2))");
    ValueQuery q;
    q.wantMethod = true;
    ASSERT_TRUE(getValue(tree("o..m"), q));
    EXPECT_EQ(dumpTree(q.value), ".([],[arg]{14})");
    ASSERT_NE(q.container, nullptr);
    EXPECT_EQ(dumpTree(q.container), ",(=([m],.([],[arg]{14})),=([n],[2]))");
    EXPECT_EQ(q.builtinObject, nullptr);

    // The value of a new built-in object's constructor call reaches the
    // object through the application's function part.
    Node* object = newBuiltinObject();
    owned.push_back(object);
    readerState.templateArgs[1] = object;
    set("h", "(\x01.New)'()");
    ValueQuery m;
    m.wantMethod = true;
    EXPECT_FALSE(getValue(tree("h..insert"), m));
    ASSERT_NE(m.method, nullptr);
    EXPECT_STREQ(m.method->name, "insert");
    EXPECT_EQ(m.builtinObject, object);
    // Directly on the object, and not at all when methods are not wanted.
    ValueQuery d;
    d.wantMethod = true;
    EXPECT_FALSE(getValue(tree("\x01.find"), d));
    EXPECT_EQ(d.method, testMethods);
    ValueQuery plain;
    EXPECT_FALSE(getValue(tree("h..insert"), plain));
    EXPECT_EQ(plain.method, nullptr);
}

TEST_F(Variables, FailedBranchLeavesNoBuiltinObjectBehind) {
    Node* object = newBuiltinObject();
    owned.push_back(object);
    readerState.templateArgs[1] = object;
    set("o", "\x01,(=(m=1))");
    ValueQuery q;
    q.wantMethod = true;
    ASSERT_TRUE(getValue(tree("o..m"), q));
    EXPECT_EQ(dumpTree(q.value), "[1]");
    EXPECT_EQ(q.builtinObject, nullptr);
    EXPECT_EQ(dumpTree(q.container), "=([m],[1])");
}

TEST_F(Variables, MemberNamesCompareAsTrees) {
    set("o", "((a b)=1),(3=2),(x=(y=4))");
    EXPECT_EQ(lookedUp("!(o.(a b))"), "[1]");
    EXPECT_EQ(lookedUp("!(o.3)"), "[2]");
    EXPECT_EQ(lookedUp("!(o.x.y)"), "[4]");
    EXPECT_EQ(lookedUp("!(o.(a c))"), "-");
}

// ---- pattern and text binding ----------------------------------------------------

TEST_F(Variables, LazyFrontPartIsCopiedOnlyWhenRead) {
    Node* subject = tree("a b c d");
    Node* tail = rightOf(rightOf(subject));  // «c d»
    Node* x = tree("x");
    Node* y = tree("y");
    Node* other = tree("other");
    long before = storeState.liveBlocks;
    EXPECT_EQ(bindPatternVariable(x, subject, tail), 1);
    EXPECT_EQ(storeState.liveBlocks, before + 2);  // the record and one lazy node
    Node* slotValue = *valueSlot(findVariable("x"), 0);
    EXPECT_TRUE(slotValue->kind & K_LAZY_PREFIX);
    EXPECT_EQ(valueOf("x"), "_b([a],[b])");
    EXPECT_FALSE(readValue(findVariable("x"), 0)->kind & K_LAZY_PREFIX);
    EXPECT_EQ(dumpTree(subject), "_b([a],_b([b],_b([c],[d])))");

    // Rebound before it is read: released without a copy, counts restored.
    uint16_t subjectKind = subject->kind, tailKind = tail->kind;
    EXPECT_EQ(bindPatternVariable(y, subject, rightOf(subject)), 1);
    long lazyOnly = storeState.liveBlocks;
    EXPECT_EQ(bindPatternVariable(y, subject, tail), 1);
    EXPECT_EQ(storeState.liveBlocks, lazyOnly + 1);
    assign(y, other);
    EXPECT_EQ(storeState.liveBlocks, lazyOnly);
    EXPECT_EQ(subject->kind, subjectKind);
    EXPECT_EQ(tail->kind, tailKind);
}

// A lazy value read through an atom the cache knows is expanded first, as
// through any other way of reading it.
TEST_F(Variables, LazyValueReadThroughACachedAtomIsExpanded) {
    if (!FAST_INLINE_LOOKUPS) GTEST_SKIP() << "the lookup cache is switched off";
    Node* subject = tree("a b c d");
    Node* x = tree("x");
    set("x", "0");
    ValueQuery q;
    ASSERT_TRUE(getValue(x, q));  // the cache now knows x
    ASSERT_EQ(cachedRecordOf(x), findVariable("x"));
    EXPECT_EQ(bindPatternVariable(x, subject, rightOf(rightOf(subject))), 1);
    ASSERT_TRUE((*valueSlot(findVariable("x"), 0))->kind & K_LAZY_PREFIX);
    ValueQuery again;
    ASSERT_TRUE(getValue(x, again));
    EXPECT_FALSE(again.owned);
    EXPECT_EQ(dumpTree(again.value), "_b([a],[b])");
    EXPECT_EQ(again.value, *valueSlot(findVariable("x"), 0));
    EXPECT_FALSE(again.value->kind & K_LAZY_PREFIX);
}

TEST_F(Variables, BindingShapes) {
    Node* subject = tree("a+b+c");
    // One-element front part: the element itself, shared.
    bindPatternVariable(tree("x"), subject, rightOf(subject));
    EXPECT_EQ(readValue(findVariable("x"), 0), leftOf(subject));
    // No tail: the subject itself.
    bindPatternVariable(tree("x"), subject, nullptr);
    EXPECT_EQ(readValue(findVariable("x"), 0), subject);
    // Start-up constants are copied.
    bindPatternVariable(tree("x"), constOne, nullptr);
    EXPECT_NE(readValue(findVariable("x"), 0), constOne);
    EXPECT_EQ(valueOf("x"), "[1]");
    // A member target gets the front part at once, never a lazy node.
    set("o", "(=(m=0))");
    Node* longer = tree("p q r s");
    EXPECT_EQ(bindPatternVariable(tree("o..m"), longer, rightOf(rightOf(rightOf(longer)))), 1);
    EXPECT_EQ(lookedUp("!(o..m)"), "_b([p],_b([q],[r]))");
    EXPECT_EQ(bindPatternVariable(tree("o..z"), longer, rightOf(longer)), 0);
}

TEST_F(Variables, SaturatedSubjectIsCopiedAtOnce) {
    Node* subject = tree("a b c");
    uint16_t kind = subject->kind;
    subject->kind |= K_REFCOUNT;
    EXPECT_EQ(bindPatternVariable(tree("x"), subject, rightOf(rightOf(subject))), 1);
    EXPECT_FALSE((*valueSlot(findVariable("x"), 0))->kind & K_LAZY_PREFIX);
    subject->kind = kind;
    EXPECT_EQ(valueOf("x"), "_b([a],[b])");
}

TEST_F(Variables, BindTextClassifiesNumbers) {
    struct {
        const char* text;
        size_t length;
        const char* stored;
        uint16_t kind;
    } cases[] = {{"-12", 3, "12", K_NUMBER | K_NEGATIVE},
                 {"007", 3, "007", K_NUMBER | K_ZERO},
                 {"3/4x", 3, "3/4", K_NUMBER | K_FRACTION},
                 {"-x", 2, "-x", 0},
                 {"12abc", 5, "12abc", 0},
                 {"", 0, "", 0}};
    for (auto& c : cases) {
        EXPECT_EQ(bindText(tree("t"), c.text, c.length), 1);
        Node* v = readValue(findVariable("t"), 0);
        EXPECT_STREQ(textOf(v), c.stored) << c.text;
        EXPECT_EQ(v->kind, c.kind) << c.text;
        EXPECT_EQ(v->flags, F_TRUE | F_DONE);
    }
}

}  // namespace
