// The hash class: prime sizes, the points where tables grow and shrink, key
// chains and their order, the key regimes, argument shapes, objects without
// a table, and forall over a table that its function changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "builtins/hash.h"
#include "eval/apply.h"
#include "eval/eval.h"
#include "eval/variables.h"
#include "eval_fixture.h"
#include "reader/parser.h"
#include "store_fixture.h"

namespace {

// Methods of a hash object are called by name through methodCode, which hangs the argument under
// an apply node and prints what the method left in its place. The Hash fixture gives each test an
// object with a new table and reads bucketCount and keyCount straight from object->instance,
// because growth, shrinking and recounting do not show in the results. The forall tests add a
// visitor object that logs its calls in the global visits and may change the table in the middle
// of the walk, so visits has to be reset before each walk.
struct PrimeCase {
    uint32_t n, prime;
};

class NextPrime : public ::testing::TestWithParam<PrimeCase> {};

TEST_P(NextPrime, GivesTheNextPrimeSize) { EXPECT_EQ(nextPrime(GetParam().n), GetParam().prime); }

INSTANTIATE_TEST_SUITE_P(Sizes, NextPrime,
                         ::testing::Values(PrimeCase{0, 0}, PrimeCase{1, 2}, PrimeCase{2, 2}, PrimeCase{3, 5},
                                           PrimeCase{97, 101}, PrimeCase{120, 127}, PrimeCase{163, 167},
                                           PrimeCase{168, 173}, PrimeCase{1000000, 1000003}));

// The bucket of a hash is hash % bucketCount, computed without a division:
// any slip moves keys to other buckets and changes the order forall sees.
TEST(HashBucketIndex, IsTheRemainderOfTheHashByTheCount) {
    const uint32_t counts[] = {1, 2, 3, 11, 97, 101, 167, 3343, 65521, 1000003, 2147483647u, 4294967291u};
    const uint32_t hashes[] = {0,     1,           2,           96,          97,          98,         65535,
                               65536, 2166136261u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    for (uint32_t count : counts) {
        HashTable table{};
        table.bucketCount = count;
        table.bucketDivisor = bucketDivisorOf(count);
        for (uint32_t hash : hashes)
            EXPECT_EQ(bucketIndex(&table, hash), hash % count) << hash << " % " << count;
        for (uint32_t k = 1; k < 4; ++k)
            EXPECT_EQ(bucketIndex(&table, count * k - 1), (count * k - 1) % count);
    }
}

Node* atom(const std::string& text) { return newAtom(text.data(), text.size(), F_TRUE | F_DONE, 0); }

// The new node takes over both atoms, so releasing the element releases them too. It prints as
// key.value, the form the expectations use.
Node* element(const std::string& key, const std::string& value) {
    return newOperator(OpDot, F_TRUE | F_DONE, atom(key), atom(value));
}

// Takes over the argument: it becomes the right side of the apply node and goes when the slot is
// released. The method gets the slot's address because it may put its result there, so the value
// is printed after the call and before the release. A name that is not in the table leaves the
// code at -1.
int methodCode(ObjectNode* object, const char* name, Node* argument, std::string* value = nullptr) {
    Node* slot = newOperator(OpApply, F_TRUE | F_DONE, atom("m"), argument);
    int code = -1;
    // The table ends at the entry with a null name.
    for (const MethodEntry* m = hashMethods; m->name; ++m)
        if (std::string(m->name) == name) code = m->function(object, &slot);
    if (value) *value = printed(slot);
    releaseTree(slot);
    return code;
}

class Hash : public ::testing::Test {
protected:
    ObjectNode* object = nullptr;

    // Calling New by hand stands in for what a program would do to make the table; until then the
    // object has no use for the key methods. The class atom is released at once, as the object
    // does not depend on this reference.
    void SetUp() override {
        initStoreOnce();
        installObjectRelease();
        Node* cls = atom("hash");
        object = asObject(newObject(cls));
        releaseTree(cls);
        ASSERT_NE(object, nullptr);
        call("New", atom(""));
    }
    // Die comes first so that the table is freed while the object still exists. It may be called
    // on an object whose table is already gone, so tests are free to call Die themselves.
    void TearDown() override {
        call("Die", atom(""));
        releaseTree(object);
    }

    int call(const char* name, Node* argument, std::string* value = nullptr) {
        return methodCode(object, name, argument, value);
    }
    // The printed value of a method that delivers one, or "failed".
    std::string value(const char* name, Node* argument) {
        std::string v;
        return call(name, argument, &v) == CALL_METHOD_DONE ? v : "failed";
    }
    // Read anew at each use, and null after Die, so only tests with a live table may follow it.
    HashTable* table() const { return static_cast<HashTable*>(object->instance); }
    // Both ends are included. A failing ASSERT leaves only this helper; the calling test goes on.
    void insertKeys(int from, int to) {
        for (int i = from; i <= to; ++i)
            ASSERT_EQ(call("insert", element("k" + std::to_string(i), "v")), CALL_METHOD_DONE);
    }
    bool found(const std::string& key) { return call("find", atom(key)) == CALL_METHOD_DONE; }
};

TEST_F(Hash, NewTableHas97BucketsAndGrowsAtThe99thKey) {
    EXPECT_EQ(table()->bucketCount, 97u);
    // The load is a whole percentage: the 98th insertion finds 97 keys, a load of 100, which is
    // still accepted.
    insertKeys(1, 98);
    EXPECT_EQ(table()->bucketCount, 97u);
    // 98 keys in 97 buckets is a load of 101: the next insertion rebuilds.
    insertKeys(99, 99);
    EXPECT_EQ(table()->bucketCount, 167u);
    EXPECT_EQ(table()->keyCount, 99u);
    // A rebuild gives each key a new bucket by the new count, so every one is looked up again.
    for (int i = 1; i <= 99; ++i) EXPECT_TRUE(found("k" + std::to_string(i))) << i;
}

TEST_F(Hash, RemovalBelowHalfLoadShrinksTo90Percent) {
    // 48 is the largest number that falls below half: 4800 / 97 is 49, while 49 keys would give
    // 50. The quotient 4800 / 90 is 53, itself a prime, and nextPrime goes past it to 59.
    insertKeys(1, 48);
    EXPECT_EQ(value("remove", atom("k1")), "k1.v");
    // 48 entries counted in 97 buckets: a load of 49 shrinks the table to
    // nextPrime(4800 / 90) = 59 buckets, and the rebuild recounts 47 keys.
    EXPECT_EQ(table()->bucketCount, 59u);
    EXPECT_EQ(table()->keyCount, 47u);
    EXPECT_FALSE(found("k1"));
    for (int i = 2; i <= 48; ++i) EXPECT_TRUE(found("k" + std::to_string(i))) << i;
}

TEST_F(Hash, RemovalsAloneNeverLowerTheCountedLoad) {
    insertKeys(1, 60);
    // Removing a key does not lower keyCount; only a rebuild recounts. The load therefore stays at
    // 6000 / 97 = 61 although a single key is left, and the table keeps its size.
    for (int i = 1; i <= 59; ++i) ASSERT_EQ(call("remove", atom("k" + std::to_string(i))), CALL_METHOD_DONE);
    EXPECT_EQ(table()->bucketCount, 97u);
    EXPECT_TRUE(found("k60"));
}

TEST_F(Hash, EqualKeysChainNewestFirstAndARebuildReversesThem) {
    EXPECT_EQ(value("insert", element("a", "1")), "a.1");
    EXPECT_EQ(value("insert", element("a", "2")), "(a.2) (a.1)");
    EXPECT_EQ(value("insert", element("b", "3")), "b.3");
    EXPECT_EQ(value("find", atom("a")), "(a.2) (a.1)");
    // Three elements but two keys: keyCount counts chains, not the elements in them.
    EXPECT_EQ(table()->keyCount, 2u);
    // The sign of a key atom plays no part: -1 and 1 are one key.
    Node* negative = atom("1");
    negative->kind |= K_NEGATIVE;
    call("insert", element("1", "x"));
    EXPECT_EQ(value("find", negative), "1.x");
    // The table is case-sensitive already, but the call rebuilds it all the same, and moving the
    // elements over one by one turns each chain round.
    call("casesensitive", atom(""));
    EXPECT_EQ(value("find", atom("a")), "(a.1) (a.2)");
    EXPECT_EQ(value("find", atom("b")), "b.3");
}

// The class's visit of held nodes gives every entry's node, and stops at the
// first visit that asks it to; a table gone after Die holds nothing.
TEST_F(Hash, TheClassVisitsEveryHeldEntryNodeAndStopsWhenAsked) {
    EXPECT_EQ(object->builtinClass, &hashClass);
    insertKeys(1, 150);  // past a rebuild
    call("insert", element("k7", "again"));
    struct Seen {
        std::set<const Node*> nodes;
        size_t visits = 0;
        size_t stopAfter = 0;
    } seen;
    auto visit = [](const Node* held, void* context) {
        Seen* s = static_cast<Seen*>(context);
        s->nodes.insert(held);
        return ++s->visits == s->stopAfter;
    };
    EXPECT_FALSE(hashClass.visitHeldNodes(object, visit, &seen));
    EXPECT_EQ(seen.visits, 150u);  // one node a key: k7's chain is one
    EXPECT_EQ(seen.nodes.size(), 150u);
    Node* key = atom("k7");  // keys are read as zero-padded atom texts
    EXPECT_EQ(seen.nodes.count(findEntryNode(table(), textOf(key))), 1u);
    releaseTree(key);
    seen = Seen{};
    seen.stopAfter = 3;
    EXPECT_TRUE(hashClass.visitHeldNodes(object, visit, &seen));
    EXPECT_EQ(seen.visits, 3u);
    call("Die", atom(""));
    seen = Seen{};
    EXPECT_FALSE(hashClass.visitHeldNodes(object, visit, &seen));
    EXPECT_EQ(seen.visits, 0u);
}

TEST_F(Hash, RemoveTakesEveryElementOfTheKeyAndFailsForAMissingOne) {
    call("insert", element("a", "1"));
    call("insert", element("a", "2"));
    call("insert", element("b", "3"));
    // A failed removal must leave the chains of other keys as they were.
    EXPECT_EQ(value("remove", atom("c")), "failed");
    EXPECT_EQ(value("find", atom("a")), "(a.2) (a.1)");
    // The removed chain is the result, in the order find gives it.
    EXPECT_EQ(value("remove", atom("a")), "(a.2) (a.1)");
    EXPECT_EQ(value("find", atom("a")), "failed");
    EXPECT_EQ(value("remove", atom("a")), "failed");
    EXPECT_EQ(value("find", atom("b")), "b.3");
}

// Keys are compared a word at a time and the last key's hash is reused:
// keys that agree on their first words, keys on either side of the length
// the memo holds, the empty key, and a key asked again after another.
TEST_F(Hash, KeysThatShareLongPrefixesStayApart) {
    const std::string p15(15, 'k'), p16(16, 'k');
    const std::vector<std::string> keys = {
        "",        "k",       "kk",      "kkk",   "kkkk", p15.substr(0, 14) + "x", p15, p16,
        p16 + "x", p16 + "y", p15 + "y", "kkkkx", "kkkky"};
    for (size_t i = 0; i < keys.size(); ++i)
        ASSERT_EQ(call("insert", element(keys[i], std::to_string(i))), CALL_METHOD_DONE) << i;
    for (size_t i = 0; i < keys.size(); ++i) {
        // The key just before, then this one: the memo must not answer for both.
        if (i > 0) {
            EXPECT_TRUE(found(keys[i - 1]));
        }
        EXPECT_EQ(value("find", atom(keys[i])), keys[i] + "." + std::to_string(i)) << i;
    }
    EXPECT_EQ(value("remove", atom(p16 + "x")), p16 + "x.8");
    EXPECT_EQ(value("find", atom(p16 + "y")), p16 + "y.9");
    EXPECT_EQ(value("find", atom(p16 + "x")), "failed");
    EXPECT_EQ(value("insert", element(p16 + "x", "again")), p16 + "x.again");
    EXPECT_EQ(value("remove", atom("")), ".0");
    EXPECT_EQ(value("find", atom("")), "failed");
}

// The same key asked under another regime after a switch: the hash of the
// old regime must not be reused.
TEST_F(Hash, ARegimeSwitchForgetsTheLastKeysHash) {
    call("insert", element("Key", "1"));
    // This failed search matters: it leaves KEY as the last key asked, so the same text after the
    // switch would meet a remembered hash.
    EXPECT_EQ(value("find", atom("KEY")), "failed");
    call("ISO", atom(""));
    EXPECT_EQ(value("find", atom("KEY")), "Key.1");
    call("casesensitive", atom(""));
    EXPECT_EQ(value("find", atom("KEY")), "failed");
    EXPECT_EQ(value("find", atom("Key")), "Key.1");
}

struct RegimeCase {
    const char* regime;
    const char* stored;
    const char* asked;
    bool same;
};

class HashRegimes : public Hash, public ::testing::WithParamInterface<RegimeCase> {};

// The regime is set before the insertion, so the stored key is hashed under the same rule as the
// key asked for.
TEST_P(HashRegimes, DecideWhichKeysAreEqual) {
    const RegimeCase& c = GetParam();
    call(c.regime, atom(""));
    call("insert", element(c.stored, "1"));
    EXPECT_EQ(found(c.asked), c.same);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HashRegimes,
    ::testing::Values(RegimeCase{"casesensitive", "abc", "abc", true},
                      RegimeCase{"casesensitive", "Abc", "abc", false},
                      RegimeCase{"casesensitive", "\xC9", "\xE9", false},  // É é
                      RegimeCase{"ISO", "\xC9t\xC9", "\xE9t\xE9", true},
                      RegimeCase{"ISO", "ABC", "abc", true}, RegimeCase{"ISO", "ab", "abc", false},
                      RegimeCase{"ISO",
                                 "Stra\xDF"
                                 "e",
                                 "STRASSE", false},
                      RegimeCase{"ISO", "\x8E", "\x84", false},  // the DOS pair is no pair here
                      RegimeCase{"DOS", "\x8E", "\x84", true},   // Ä ä in code page 850
                      RegimeCase{"DOS", "\x9A", "\x81", true},   // Ü ü
                      RegimeCase{"DOS", "ABC", "abc", true}));

TEST_F(Hash, SwitchingTheRegimeMergesKeysThatBecomeEqual) {
    call("insert", element("Abc", "1"));
    call("insert", element("abc", "2"));
    EXPECT_EQ(value("find", atom("ABC")), "failed");
    call("ISO", atom(""));
    // Abc and abc are two keys until the switch and one chain after it. Their order in the chain
    // depends on which bucket the rebuild reaches first, so both orders are accepted.
    EXPECT_EQ(table()->keyCount, 1u);
    std::string chain = value("find", atom("ABC"));
    EXPECT_TRUE(chain == "(Abc.1) (abc.2)" || chain == "(abc.2) (Abc.1)") << chain;
    // Switching back has to split the chain again, with each element under its own spelling.
    call("casesensitive", atom(""));
    EXPECT_EQ(value("find", atom("ABC")), "failed");
    EXPECT_EQ(value("find", atom("abc")), "abc.2");
}

TEST_F(Hash, ARegimeSwitchOnANeverUsedTableKeepsBuckets) {
    // With no keys, a size worked out from the key count would be nextPrime(0), which is 0
    // buckets, and the next insertion would have nowhere to go.
    call("ISO", atom(""));
    EXPECT_EQ(table()->bucketCount, 97u);
    call("insert", element("x", "1"));
    EXPECT_EQ(value("find", atom("X")), "x.1");
}

struct ShapeCase {
    const char* method;
    const char* argument;
};

class HashShapes : public Hash, public ::testing::WithParamInterface<ShapeCase> {};

// An argument of the wrong shape must be refused before anything is stored or removed, so both the
// entry and the count are checked after the failure.
TEST_P(HashShapes, FailWithoutChangingTheTable) {
    call("insert", element("a", "1"));
    Node* argument = parseTemplateText(nullptr, GetParam().argument);
    EXPECT_EQ(call(GetParam().method, argument), CALL_FAILED);
    EXPECT_EQ(value("find", atom("a")), "a.1");
    EXPECT_EQ(table()->keyCount, 1u);
}

INSTANTIATE_TEST_SUITE_P(Arguments, HashShapes,
                         ::testing::Values(ShapeCase{"insert", "a"}, ShapeCase{"insert", "(x.y).z"},
                                           // a blank node would pass for a chain
                                           ShapeCase{"insert", "a b"}, ShapeCase{"find", "a.1"},
                                           ShapeCase{"remove", "a.1"}));

TEST_F(Hash, AfterDieMethodsFailOrDoNothingUntilNewAgain) {
    call("insert", element("a", "1"));
    EXPECT_EQ(call("Die", atom("")), CALL_METHOD_DONE);
    // A null instance is how the methods tell that there is no table. Those that need an entry
    // then fail; the regime switch, forall and a second Die have nothing to do and report success.
    EXPECT_EQ(object->instance, nullptr);
    EXPECT_EQ(value("find", atom("a")), "failed");
    EXPECT_EQ(value("insert", element("a", "1")), "failed");
    EXPECT_EQ(value("remove", atom("a")), "failed");
    EXPECT_EQ(call("ISO", atom("")), CALL_METHOD_DONE);
    EXPECT_EQ(call("forall", atom("f")), CALL_METHOD_DONE);
    EXPECT_EQ(call("Die", atom("")), CALL_METHOD_DONE);
    call("New", atom(""));
    // New starts empty: the a.1 from before Die is not in the chain.
    EXPECT_EQ(value("insert", element("a", "2")), "a.2");
}

// ---- forall -------------------------------------------------------------------

// A stand-in for the user's function: a built-in method «t..visit» that
// records what it is given and changes the hash table while the walk runs.
enum class Meddle { nothing, growTable, removeOthers, dieAtOnce, dropObject };

// A method gets only its object and the slot, so what the visitor should do and what it saw are
// kept outside it. The table pointer is borrowed and does not keep the object alive.
struct Visits {
    std::vector<std::string> seen;
    Meddle meddle = Meddle::nothing;
    ObjectNode* table = nullptr;
    const char* holder = nullptr;  // variable that dropObject empties
    bool tableKept = true;         // every visit still found the table whole
};
Visits visits;

int visit(ObjectNode*, Node** slot) {
    visits.seen.push_back(printed(rightOf(*slot)));
    if (visits.meddle == Meddle::dropObject)
        visits.tableKept &= methodCode(visits.table, "find", atom("c")) == CALL_METHOD_DONE;
    if (visits.seen.size() > 1) return CALL_METHOD_DONE;
    switch (visits.meddle) {
    case Meddle::nothing: break;
    case Meddle::growTable:
        for (int i = 0; i < 300; ++i)
            methodCode(visits.table, "insert", element("n" + std::to_string(i), "v"));
        break;
    case Meddle::removeOthers:
        for (const char* key : {"a", "b", "c"}) methodCode(visits.table, "remove", atom(key));
        break;
    case Meddle::dieAtOnce: methodCode(visits.table, "Die", atom("")); break;
    case Meddle::dropObject: {
        Node* holder = atom(visits.holder);
        assign(holder, constZero);
        releaseTree(holder);
        break;
    }
    }
    return CALL_METHOD_DONE;
}

const MethodEntry visitorMethods[] = {{"visit", visit}, {nullptr, nullptr}};
const BuiltinClass visitorClass = {"visitor", visitorMethods, nullptr};

// Stores a built-in object with the visit method in the variable.
void storeVisitor(const char* name) {
    ObjectNode* visitor = static_cast<ObjectNode*>(allocateBlock(BUILTIN_OBJECT_SIZE));
    visitor->flags = F_TRUE | F_DONE;
    visitor->kind = OpDefine;
    visitor->objectWord = OBJ_BUILTIN;
    visitor->left = atom("");
    visitor->right = atom("");
    visitor->instance = nullptr;
    visitor->builtinClass = &visitorClass;
    Node* variable = atom(name);
    assign(variable, visitor);
    releaseTree(variable);
    releaseTree(visitor);
}

// Drops whatever the variable held. It also makes sure that the variable exists, which matters to
// a test that counts blocks.
void storeZero(const char* name) {
    Node* variable = atom(name);
    assign(variable, constZero);
    releaseTree(variable);
}

class HashForall : public Hash {
protected:
    // The record is reset before the table is entered in it; the other way round the pointer would
    // be wiped. Four elements go in under three keys.
    void SetUp() override {
        Hash::SetUp();
        storeVisitor("t");
        visits = Visits{};
        visits.table = object;
        call("insert", element("a", "1"));
        call("insert", element("a", "2"));
        call("insert", element("b", "3"));
        call("insert", element("c", "4"));
    }
    int forall() { return call("forall", parseTemplateText(nullptr, "t..visit")); }
    // The order of the walk follows the buckets, so the visits are sorted before they are
    // compared.
    std::vector<std::string> sortedSeen() const {
        std::vector<std::string> s = visits.seen;
        std::sort(s.begin(), s.end());
        return s;
    }
};

// The elements of one key arrive together in one call, so four elements make three visits.
const std::vector<std::string> everyEntry = {"(a.2) (a.1)", "b.3", "c.4"};

TEST_F(HashForall, GivesEveryEntryNodeOnce) {
    EXPECT_EQ(forall(), CALL_METHOD_DONE);
    EXPECT_EQ(sortedSeen(), everyEntry);
}

TEST_F(HashForall, OverAnEmptyTableCallsNothing) {
    // New on an object that has a table leaves it with an empty one, so the four entries from
    // SetUp are gone.
    call("New", atom(""));
    EXPECT_EQ(forall(), CALL_METHOD_DONE);
    EXPECT_TRUE(visits.seen.empty());
}

TEST_F(HashForall, WalksTheEntriesItStartedWithWhenTheFunctionGrowsTheTable) {
    visits.meddle = Meddle::growTable;
    EXPECT_EQ(forall(), CALL_METHOD_DONE);
    // None of the n keys added during the walk may be handed out, and no old entry may be missed
    // or given twice because it changed buckets.
    EXPECT_EQ(sortedSeen(), everyEntry);
    EXPECT_GT(table()->bucketCount, 97u);
    EXPECT_TRUE(found("n299"));
    EXPECT_TRUE(found("b"));
}

TEST_F(HashForall, StillVisitsEntriesTheFunctionRemoved) {
    visits.meddle = Meddle::removeOthers;
    EXPECT_EQ(forall(), CALL_METHOD_DONE);
    // The entries were taken out during the first visit, so the walk itself has to keep them alive
    // until they have been handed out.
    EXPECT_EQ(sortedSeen(), everyEntry);
    EXPECT_FALSE(found("b"));
}

TEST_F(HashForall, SurvivesDieInsideTheWalk) {
    visits.meddle = Meddle::dieAtOnce;
    EXPECT_EQ(forall(), CALL_METHOD_DONE);
    EXPECT_EQ(sortedSeen(), everyEntry);
    // The table is really gone afterwards; the walk did not put it back.
    EXPECT_EQ(object->instance, nullptr);
}

// The object's last reference dropped by the function: the walk finishes
// over a whole table, then the object dies and its table goes with it.
TEST(HashForallObject, DiesOnlyAfterTheWalkWhenTheFunctionDropsIt) {
    initStoreOnce();
    installObjectRelease();
    storeZero("holder");
    storeZero("visitor");
    long before = storeState.liveBlocks;

    Node* cls = atom("hash");
    ObjectNode* object = asObject(newObject(cls));
    releaseTree(cls);
    methodCode(object, "New", atom(""));
    object->objectWord |= OBJ_CONSTRUCTED;
    for (const char* key : {"a", "b", "c"}) methodCode(object, "insert", element(key, "1"));
    Node* holder = atom("holder");
    assign(holder, object);
    releaseTree(holder);
    releaseTree(object);  // the variable holds it alone now
    storeVisitor("visitor");

    visits = Visits{};
    visits.meddle = Meddle::dropObject;
    visits.table = object;
    visits.holder = "holder";
    EXPECT_EQ(methodCode(object, "forall", parseTemplateText(nullptr, "visitor..visit")), CALL_METHOD_DONE);
    EXPECT_EQ(visits.seen.size(), 3u);
    EXPECT_TRUE(visits.tableKept);

    storeZero("visitor");
    EXPECT_EQ(storeState.liveBlocks, before);
}

}  // namespace
