// The census of the store: references and blocks counted from the holders,
// every tree reached walked once (an explicit stack, so no depth of tree
// deepens the machine stack), then compared with the share counts and the
// live blocks.
#include "store/census.h"

#include <vector>

#include "store/block_table.h"

struct StoreCensus {
    BlockTable references;              // per node reached
    std::vector<const Node*> unwalked;  // reached, operands not yet counted
    BlockTable blocks;                  // the other blocks (the number unused)
    long staticBlocks = 0;
    long doubleBlocks = 0;  // blocks counted twice
    FILE* report = nullptr;
    long reported = 0;
};

namespace {

constexpr long MAX_REPORTED = 40;

// The references a node's count stands for: its owner (none for a start-up
// constant, whose storage is static) and one per share, an '=' node's
// overflow count included.
long referencesCounted(const Node* n) {
    long count = long(refCountOf(n));
    if (isOperator(n) && isDefineNode(n))
        count += long((asOp(n)->objectWord & OBJ_COUNT_MASK) / OBJ_COUNT_UNIT);
    return isStartupConstant(n) ? count : count + 1;
}

void describe(FILE* f, const Node* n) {
    if (isAtom(n)) {
        fprintf(f, "atom %s\"%.40s\"", (n->kind & K_NEGATIVE) ? "-" : "", textOf(n));
        return;
    }
    static const char codes[] = "?=?.?,?|?&?:? ?+?*?^?L?D?'?$?_";
    fprintf(f, "'%c' node", codeOf(n) < sizeof codes - 1 ? codes[codeOf(n)] : '?');
    if (isAtom(leftOf(n))) fprintf(f, " over \"%.20s\"", textOf(leftOf(n)));
}

bool reportLine(StoreCensus* c) {
    if (!c->report) return false;
    if (++c->reported > MAX_REPORTED) {
        if (c->reported == MAX_REPORTED + 1) fputs("store census: more faults not shown\n", c->report);
        return false;
    }
    return true;
}

void walkOperands(StoreCensus* c, const Node* n) {
    if (isAtom(n)) return;
    countReference(c, leftOf(n));
    countReference(c, rightOf(n));
    if (isBuiltinObject(n) && static_cast<const ObjectNode*>(n)->instance && storeState.censusBuiltinInstance)
        storeState.censusBuiltinInstance(c, n);
}

struct UnheldBlocks {
    StoreCensus* census;
    long count;
};

}  // namespace

StoreCensus* startCensus() { return new StoreCensus; }

void countReference(StoreCensus* c, const Node* n) {
    if (++c->references.insert(n) == 1) c->unwalked.push_back(n);
}

void countBlock(StoreCensus* c, const void* block) {
    bool added;
    c->blocks.insert(block, &added);
    if (!added) ++c->doubleBlocks;
}

void countStaticBlock(StoreCensus* c) { ++c->staticBlocks; }

CensusResult finishCensus(StoreCensus* c, bool wholeStore, FILE* report) {
    c->report = report;
    while (!c->unwalked.empty()) {
        const Node* n = c->unwalked.back();
        c->unwalked.pop_back();
        if (!isStartupConstant(n) && !isLiveBlock(n)) continue;  // reported below, not read
        walkOperands(c, n);
    }
    CensusResult r;
    r.blocks = long(c->blocks.size()) + c->staticBlocks;
    r.blockFaults = c->doubleBlocks;
    if (c->doubleBlocks && reportLine(c))
        fprintf(report, "store census: %ld blocks held twice\n", c->doubleBlocks);
    c->references.forEach([&](const void* key, uint64_t count) {
        const Node* n = static_cast<const Node*>(key);
        long found = long(count);
        if (isStartupConstant(n)) {
            if (referencesCounted(n) != found) {
                ++r.countFaults;
                if (reportLine(c)) {
                    fputs("store census: start-up constant ", report);
                    describe(report, n);
                    fprintf(report, " has count %ld, %ld references found\n", referencesCounted(n), found);
                }
            }
            return;
        }
        ++r.nodes;
        if (!isLiveBlock(n)) {
            ++r.blockFaults;
            if (reportLine(c))
                fprintf(report, "store census: a freed node %p is still held %ld times\n", key, found);
            return;
        }
        if (referencesCounted(n) != found) {
            ++r.countFaults;
            if (reportLine(c)) {
                fputs("store census: ", report);
                describe(report, n);
                fprintf(report, " at %p stands for %ld references, %ld found\n", key, referencesCounted(n),
                        found);
            }
        }
    });
    c->blocks.forEach([&](const void* b, uint64_t) {
        if (isLiveBlock(b)) return;
        ++r.blockFaults;
        if (reportLine(c)) fprintf(report, "store census: a freed block %p is still held\n", b);
    });
    if (wholeStore) {
        long found = r.nodes + r.blocks;
        r.liveBlocksAgree = found == storeState.liveBlocks;
        if (!r.liveBlocksAgree && reportLine(c))
            fprintf(report, "store census: %ld blocks live, %ld held (%ld nodes, %ld other blocks)\n",
                    storeState.liveBlocks, found, r.nodes, r.blocks);
        // The checking build names the live blocks that nothing holds.
        UnheldBlocks unheld{c, 0};
        forEachLiveBlock(
            [](const void* block, void* context) {
                UnheldBlocks* u = static_cast<UnheldBlocks*>(context);
                StoreCensus* census = u->census;
                if (census->blocks.find(block) || census->references.find(block)) return;
                ++u->count;
                if (reportLine(census)) {
                    // A live block can be read; a node shows what it is.
                    const Node* n = static_cast<const Node*>(block);
                    fprintf(census->report,
                            "store census: block %p is held by nothing (first words 0x%04x 0x%04x)\n", block,
                            unsigned(n->flags), unsigned(n->kind));
                }
            },
            &unheld);
        r.blockFaults += unheld.count;
    }
    delete c;
    return r;
}
