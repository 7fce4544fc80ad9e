// The whole-store check: a census of every reference and block that the
// interpreter's holders (variables, constants, the library, objects, open
// files, raw blocks, the reader) account for, compared with every node's
// share count and with liveBlocks, and in the checking build with the
// blocks the allocator knows to be live. Run between programs, when no
// evaluation is under way: then every live block has a holder.
#pragma once

#include <cstdint>
#include <cstdio>

#include "store/store.h"

struct StoreCensus;

// A census with nothing counted yet (owned by the caller until finished).
StoreCensus* startCensus();
// One owned reference to a node; the node's tree is walked once, however
// many references reach it.
void countReference(StoreCensus* census, const Node* node);
// One block that is not a node (a record, an array, a text) held by its owner.
void countBlock(StoreCensus* census, const void* block);
// A live block in static storage (a call name's record): counted in
// liveBlocks but never allocated.
void countStaticBlock(StoreCensus* census);
// (The walk reports a built-in object's instance data to
// storeState.censusBuiltinInstance.)

struct CensusResult {
    long nodes = 0;        // distinct nodes reached (start-up constants not included)
    long blocks = 0;       // other blocks counted, static ones included
    long countFaults = 0;  // nodes whose share count differs from the references found
    long blockFaults = 0;  // blocks counted twice, held but not live, or live but held by nothing
    bool liveBlocksAgree = true;
};

// Walks every tree reached, compares, writes a line for each fault to
// report (when given; at most a few dozen) and frees the census. With
// wholeStore the blocks found must be every live block: liveBlocks and, in
// the checking build, the allocator's own list of live blocks.
CensusResult finishCensus(StoreCensus* census, bool wholeStore, FILE* report);
inline bool censusPassed(const CensusResult& r) {
    return !r.countFaults && !r.blockFaults && r.liveBlocksAgree;
}

// The checking build's map of live blocks, kept by the allocator.
#ifdef QUORVEL_CHECK
// Marks a block just handed out; a block already marked is a fault.
void markLiveBlock(const void* block);
// Unmarks a block given back; false when it was not live.
bool unmarkLiveBlock(const void* block);
#endif
// Whether the block is live (always true outside the checking build).
bool isLiveBlock(const void* block);
// Calls fn for every live block (nothing outside the checking build); fn
// must neither allocate nor free blocks.
void forEachLiveBlock(void (*fn)(const void* block, void* context), void* context);
// Allocations made since the program started (0 outside the checking build).
uint64_t allocationCount();
