// The recount of the store: references reached through shared trees and
// past a saturated count, and the faults it must name (a count that stands
// for a reference nobody holds, a block that nothing holds).
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "eval/variables.h"
#include "startup/startup.h"
#include "store/census.h"
#include "store_fixture.h"

namespace {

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
