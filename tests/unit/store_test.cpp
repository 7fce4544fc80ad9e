// The store's sharing, release and block paths: counts up to and past
// saturation, the overflow count of '=' nodes, copy on write, and pool
// blocks that come back zeroed and in the order they were freed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "store_fixture.h"

namespace {

constexpr unsigned MAX_COUNT = K_REFCOUNT >> 6;

class StoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initStoreOnce(); }
    void SetUp() override { liveAtStart = storeState.liveBlocks; }
    void TearDown() override { EXPECT_EQ(storeState.liveBlocks, liveAtStart) << "blocks leaked"; }
    long liveAtStart = 0;

    static Node* pair(unsigned code) {
        return newOperator(code, F_TRUE, newAtom("a", F_TRUE | F_DONE, 0), newAtom("b", F_TRUE | F_DONE, 0));
    }
};

// Up to the full count a share is the node itself; one more gives a copy
// whose operands are shared, and every reference releases cleanly.
TEST_F(StoreTest, SaturatedOperatorIsCopiedOnShare) {
    Node* n = pair(OpPlus);
    std::vector<Node*> shares;
    for (unsigned i = 0; i < MAX_COUNT; ++i) shares.push_back(shareNode(n));
    for (Node* s : shares) EXPECT_EQ(s, n);
    EXPECT_EQ(refCountOf(n), MAX_COUNT);
    Node* copy = shareNode(n);
    EXPECT_NE(copy, n);
    EXPECT_EQ(refCountOf(copy), 0u);
    EXPECT_EQ(leftOf(copy), leftOf(n));
    EXPECT_EQ(refCountOf(leftOf(n)), 1u);
    EXPECT_EQ(dumpTree(copy), dumpTree(n));
    releaseTree(copy);
    EXPECT_EQ(refCountOf(leftOf(n)), 0u);
    for (Node* s : shares) releaseTree(s);
    EXPECT_EQ(refCountOf(n), 0u);
    releaseTree(n);
}

// An '=' node counts past saturation in objectWord and gives those
// references back first; it is freed only with its last owner.
TEST_F(StoreTest, DefineNodeCountsPastSaturation) {
    Node* n = pair(OpDefine);
    std::vector<Node*> shares;
    for (unsigned i = 0; i < MAX_COUNT + 3; ++i) shares.push_back(shareNode(n));
    for (Node* s : shares) EXPECT_EQ(s, n);
    EXPECT_EQ(refCountOf(n), MAX_COUNT);
    EXPECT_EQ(asOp(n)->objectWord & OBJ_COUNT_MASK, 3 * OBJ_COUNT_UNIT);
    long live = storeState.liveBlocks;
    for (int i = 0; i < 3; ++i) releaseTree(shares[i]);
    EXPECT_EQ(asOp(n)->objectWord & OBJ_COUNT_MASK, 0u);
    EXPECT_EQ(refCountOf(n), MAX_COUNT);
    for (size_t i = 3; i < shares.size(); ++i) releaseTree(shares[i]);
    EXPECT_EQ(storeState.liveBlocks, live);
    releaseTree(n);
}

// makeWritable hands back a private node as it is; a shared one is copied
// and the original loses exactly the one reference.
TEST_F(StoreTest, MakeWritableCopiesOnlySharedNodes) {
    Node* n = pair(OpTimes);
    EXPECT_EQ(makeWritable(n), n);
    Node* other = shareNode(n);
    Node* mine = makeWritable(n);
    EXPECT_NE(mine, n);
    EXPECT_EQ(refCountOf(n), 0u);
    EXPECT_EQ(refCountOf(mine), 0u);
    EXPECT_EQ(dumpTree(mine), dumpTree(other));
    mine->flags ^= F_TRUE;
    EXPECT_NE(dumpTree(mine), dumpTree(other));
    releaseTree(mine);
    releaseTree(other);
}

// A block freed dirty comes back from its pool zeroed at both ends, the
// most recently freed first, for every block size of the pools.
TEST_F(StoreTest, ReusedBlocksAreZeroedAtBothEnds) {
    for (size_t size : {5u, 8u, 13u, 16u, 21u, 24u, 29u, 32u}) {
        SCOPED_TRACE(size);
        auto* a = static_cast<unsigned char*>(allocateBlock(size));
        auto* b = static_cast<unsigned char*>(allocateBlock(size));
        if (poolOf(a) < 0) {
            freeBlock(a);
            freeBlock(b);
            GTEST_SKIP() << "blocks come from the heap in this build";
        }
        EXPECT_EQ(poolOf(a), int((size - 1) / 8));
        size_t rounded = (size + 3) & ~size_t(3);
        memset(a, 0xAB, rounded);
        memset(b, 0xCD, rounded);
        long freeBefore = poolFreeCount(poolOf(a));
        freeBlock(a);
        freeBlock(b);
        EXPECT_EQ(poolFreeCount(poolOf(a)), freeBefore + 2);
        auto* again = static_cast<unsigned char*>(allocateBlock(size));
        EXPECT_EQ(again, b);
        for (size_t i = 0; i < 8; ++i) EXPECT_EQ(again[i], 0) << i;
        for (size_t i = rounded - 4; i < rounded; ++i) EXPECT_EQ(again[i], 0) << i;
        auto* next = static_cast<unsigned char*>(allocateBlock(size));
        EXPECT_EQ(next, a);
        freeBlock(again);
        freeBlock(next);
    }
}

// replaceWithShare: the slot ends up holding one more reference to the new
// value and the old tree loses the slot's: a private atom or tree is freed,
// a shared one keeps its other owners, the same node stays intact, and a
// value at the full count is stored as a copy.
TEST_F(StoreTest, ReplaceWithShareReleasesTheOldValueOnce) {
    struct Case {
        const char* old;
        bool oldShared, oldOperator, sameNode, valueSaturated;
    };
    const Case cases[] = {
        {"private atom", false, false, false, false},
        {"shared atom", true, false, false, false},
        {"the value itself", true, false, true, false},
        {"private tree", false, true, false, false},
        {"shared tree", true, true, false, false},
        {"private atom, value at the full count", false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.old);
        long before = storeState.liveBlocks;
        Node* value = c.valueSaturated ? pair(OpPlus) : newAtom("7", F_TRUE | F_DONE, K_NUMBER);
        std::vector<Node*> holders;
        while (c.valueSaturated && refCountOf(value) < MAX_COUNT) holders.push_back(shareNode(value));
        Node* old = c.sameNode      ? shareNode(value)
                    : c.oldOperator ? pair(OpTimes)
                                    : newAtom("6", F_TRUE | F_DONE, K_NUMBER);
        Node* otherOwner = c.oldShared && !c.sameNode ? shareNode(old) : nullptr;
        Node* slot = old;
        unsigned valueCount = refCountOf(value);
        replaceWithShare(&slot, value);
        if (c.valueSaturated) {
            EXPECT_NE(slot, value);
            EXPECT_EQ(dumpTree(slot), dumpTree(value));
        } else {
            EXPECT_EQ(slot, value);
            EXPECT_EQ(refCountOf(value), c.sameNode ? valueCount : valueCount + 1);
            EXPECT_EQ(textOf(value), std::string("7"));
        }
        if (otherOwner) {
            EXPECT_EQ(refCountOf(otherOwner), 0u);
            releaseTree(otherOwner);
        }
        releaseTree(slot);
        for (Node* h : holders) releaseTree(h);
        EXPECT_EQ(refCountOf(value), 0u);
        releaseTree(value);
        EXPECT_EQ(storeState.liveBlocks, before);
    }
}

// Freeing the watched block clears the watch; freeing any other leaves it.
// The watched block is never one of the pools (their inline release does not
// look), so both blocks here are too large for them.
TEST_F(StoreTest, FreeingTheWatchedBlockClearsTheWatch) {
    void* watched = allocateBlock(64);
    void* other = allocateBlock(64);
    ASSERT_EQ(poolOf(watched), -1);
    storeState.watchedBlock = watched;
    freeBlock(other);
    EXPECT_EQ(storeState.watchedBlock, watched);
    freeBlock(watched);
    EXPECT_EQ(storeState.watchedBlock, nullptr);
}

// Release of the shapes it decides without its general walk, and of one that
// needs the walk: a private block is freed exactly once, a start-up constant
// never, and an operand held elsewhere only loses the one reference.
TEST_F(StoreTest, ReleaseFreesPrivateBlocksAndDropsSharedOperands) {
    struct Case {
        const char* shape;
        bool sharedLeft, sharedRight, operatorRight;
    };
    const Case cases[] = {
        {"both operands shared", true, true, false},
        {"private atoms on both sides", false, false, false},
        {"shared left, private atom right", true, false, false},
        {"private left, shared right", false, true, false},
        {"shared left, private operator right", true, false, true},
        {"private left, private operator right", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        Node* left = newAtom("l", F_TRUE | F_DONE, 0);
        Node* right = c.operatorRight ? pair(OpTimes) : newAtom("r", F_TRUE | F_DONE, 0);
        Node* n = newOperator(OpApply, F_TRUE, c.sharedLeft ? shareNode(left) : left,
                              c.sharedRight ? shareNode(right) : right);
        long before = storeState.liveBlocks;
        releaseTree(n);
        long freed = 1 + (c.sharedLeft ? 0 : 1) + (c.sharedRight ? 0 : (c.operatorRight ? 3 : 1));
        EXPECT_EQ(before - storeState.liveBlocks, freed);
        if (c.sharedLeft) {
            EXPECT_FALSE(isShared(left));
            releaseTree(left);
        }
        if (c.sharedRight) {
            EXPECT_FALSE(isShared(right));
            releaseTree(right);
        }
    }
    Node* overConstants = newOperator(OpPlus, F_TRUE, constOne, constTwo);
    long before = storeState.liveBlocks;
    releaseTree(constZero);
    releaseTree(overConstants);
    EXPECT_EQ(before - storeState.liveBlocks, 1) << "start-up constants are never freed";
    EXPECT_STREQ(textOf(constOne), "1");
}

// The ten start-up constants are recognised by their address and survive
// release; fresh atoms, copies of constants and the addresses just outside
// the constants' storage are not constants.
TEST_F(StoreTest, StartupConstantsAreKnownByAddressAndSurviveRelease) {
    const Node* constants[] = {constEmpty, constZero, constOne, constMinusOne, constMinusTwo,
                               constTwo,   constFour, argAtom,  itsAtom,       ItsAtom};
    uintptr_t low = UINTPTR_MAX, high = 0;
    for (const Node* c : constants) {
        EXPECT_TRUE(isStartupConstant(c)) << textOf(c);
        low = std::min(low, reinterpret_cast<uintptr_t>(c));
        high = std::max(high, reinterpret_cast<uintptr_t>(c));
    }
    EXPECT_FALSE(isStartupConstant(reinterpret_cast<const Node*>(low - 1)));
    EXPECT_FALSE(isStartupConstant(reinterpret_cast<const Node*>(high + (high - low) / 9)));
    Node* fresh = newAtom("1", F_TRUE | F_DONE, K_NUMBER);
    Node* copy = copyAtomPlain(constOne);
    EXPECT_FALSE(isStartupConstant(fresh));
    EXPECT_FALSE(isStartupConstant(copy));
    releaseTree(fresh);
    releaseTree(copy);
    long live = storeState.liveBlocks;
    releaseTree(constMinusTwo);
    EXPECT_EQ(storeState.liveBlocks, live);
    EXPECT_STREQ(textOf(constMinusTwo), "2");
    EXPECT_EQ(constMinusTwo->kind, K_NUMBER | K_NEGATIVE);
}

}  // namespace
