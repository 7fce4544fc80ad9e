// The recount of the store: references reached through shared trees and
// past a saturated count, and the faults it must name (a count that stands
// for a reference nobody holds, a block that nothing holds).
#include <gtest/gtest.h>

#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "eval/variables.h"
#include "startup/startup.h"
#include "store/block_table.h"
#include "store/census.h"
#include "store_fixture.h"

namespace {

// The checks' address table against a set: random insertions and removals
// of addresses that crowd into few homes (multiples of a large power of
// two), through growth and the runs that removal shifts back.
TEST(BlockTable, AgreesWithASetThroughGrowthAndRemoval) {
    BlockTable table;
    std::unordered_map<const void*, uint64_t> reference;
    uint64_t seed = 12345;
    auto next = [&seed] { return seed = seed * 6364136223846793005ull + 1442695040888963407ull; };
    for (int step = 0; step < 200000; ++step) {
        const void* key = reinterpret_cast<const void*>(((next() >> 40) % 5000 + 1) << 20);
        if ((next() >> 33) & 1) {
            table.insert(key) = uint64_t(step);
            reference[key] = uint64_t(step);
        } else {
            EXPECT_EQ(table.erase(key), reference.erase(key) == 1);
        }
        if (step % 997 == 0) {
            ASSERT_EQ(table.size(), reference.size());
            for (const auto& [k, v] : reference) {
                uint64_t* found = table.find(k);
                ASSERT_TRUE(found);
                EXPECT_EQ(*found, v);
            }
        }
    }
}

// A tree reached by several holders, and an '=' node shared past its full
// count, are each counted once per reference; one reference too few is a
// fault.
TEST(StoreCensus, CountsSharedTreesAndOverflowCounts) {
    initStoreOnce();
    Node* leaf = newAtom("x", F_TRUE | F_DONE, 0);
    Node* sum = newOperator(OpPlus, F_TRUE, leaf, shareNode(leaf));
    Node* object = newOperator(OpDefine, F_TRUE, shareNode(constEmpty), shareNode(sum));
    std::vector<Node*> holders{sum, object};
    for (int i = 0; i < 1100; ++i) holders.push_back(shareNode(object));
    ASSERT_NE(asOp(object)->objectWord & OBJ_COUNT_MASK, 0u);

    StoreCensus* all = startCensus();
    for (Node* h : holders) countReference(all, h);
    CensusResult r = finishCensus(all, false, nullptr);
    EXPECT_TRUE(censusPassed(r));
    EXPECT_EQ(r.nodes, 3);

    StoreCensus* missing = startCensus();
    for (size_t i = 1; i < holders.size(); ++i) countReference(missing, holders[i]);
    EXPECT_EQ(finishCensus(missing, false, nullptr).countFaults, 1);

    for (Node* h : holders) releaseTree(h);
}

// The checking build stops at each broken rule of the store and names it.
TEST(StoreChecks, BrokenRulesAbortWithTheirNames) {
    if (!STORE_CHECKS) GTEST_SKIP() << "the store's checks are off in this build";
    initStoreOnce();
    auto atom = [] { return newAtom("a", F_TRUE | F_DONE, 0); };
    EXPECT_DEATH(
        {
            Node* a = atom();
            freeBlock(a);
            freeBlock(a);
        },
        "a block freed that is not live");
    EXPECT_DEATH(dropReference(atom()), "a share count below zero");
    EXPECT_DEATH(
        {
            Node* a = atom();
            shareNode(a);
            toggleFlags(a, F_TRUE);
        },
        "a shared node changed in place");
    EXPECT_DEATH(setLeft(shareNode(newOperator(OpPlus, F_TRUE, atom(), atom())), atom()),
                 "a shared node changed in place");
    EXPECT_DEATH(clearFlags(constZero, F_DONE), "a start-up constant changed");
}

// The interpreter as started passes the whole-store check; a block that
// nothing holds, or a count raised without a holder, fails it until put
// right. (In a child process: it starts the whole interpreter.)
TEST(StoreCensus, TheWholeStoreCheckFindsALostBlockAndAStrayCount) {
    EXPECT_EXIT(
        {
            if (!initialise()) exit(2);
            bool clean = checkWholeStore(stderr);
            Node* lost = newAtom("lost", F_TRUE | F_DONE, 0);
            bool lostFound = !checkWholeStore(nullptr);
            releaseTree(lost);
            evaluateText("(kept=a+b)", nullptr, nullptr);
            Variable* v = findVariable("kept");
            Node* kept = v ? v->slots[v->current] : nullptr;
            bool strayFound = false;
            if (kept) {
                addReference(kept);
                strayFound = !checkWholeStore(nullptr);
                dropReference(kept);
            }
            bool cleanAgain = checkWholeStore(stderr);
            exit(clean && lostFound && strayFound && cleanAgain ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
