// The four block pools with their free lists, the heap fallback, and the
// live-block counters. Each pool is one reserved address range carved into
// blocks of one size; untouched blocks are handed out in address order
// before any freed one is reused, which is the same order a pre-linked free
// list would give.
#include "store/store.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#ifdef __linux__
#include <sys/sysinfo.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <new>

#include "base/abandon.h"
#include "base/message.h"
#include "store/census.h"

#ifdef QUORVEL_FUZZ
// The fuzzing build bounds the heap: past the bound the computation is
// abandoned (the block is still given, so no caller sees a null). The
// number of live blocks is bounded too: blocks of the pools are not counted
// in the heap's bytes. Outside the fuzzing build the bound is nothing.
long fuzzHeapBytes = 0;
constexpr long FUZZ_HEAP_BOUND = long(64) << 20;
constexpr long FUZZ_LIVE_BLOCKS_BOUND = long(4) << 20;
static inline void boundFuzzBlocks() {
    if (storeState.liveBlocks > FUZZ_LIVE_BLOCKS_BOUND && baseState.abandonReason == ABANDON_NONE)
        baseState.abandonReason = ABANDON_INTERRUPT;
}
bool fuzzMemoryOverBound() {
    return fuzzHeapBytes > FUZZ_HEAP_BOUND || storeState.liveBlocks > FUZZ_LIVE_BLOCKS_BOUND;
}
#else
static inline void boundFuzzBlocks() {}
#endif

#ifdef QUORVEL_CHECK
// The checking build counts the allocations and marks every live block.
namespace {
uint64_t allocationSerial = 0;
}  // namespace
uint64_t allocationCount() { return allocationSerial; }
#else
uint64_t allocationCount() { return 0; }
#endif

StoreState storeState;

using namespace pool_detail;

namespace {
constexpr size_t POOL_BLOCK_SIZES[4] = {8, 16, 24, 32};
#ifdef __EMSCRIPTEN__
// WebAssembly memory is committed when it is mapped: the pools stay small
// (4 MB each) and further blocks come from the heap.
constexpr unsigned POOL_SHIFT_MAX = 22;
#else
constexpr unsigned POOL_SHIFT_MAX = 31;
#endif
constexpr unsigned POOL_SHIFT_MIN = 16;

inline size_t poolReserve() { return size_t(1) << storeState.poolShift; }

inline void* takeFromPool(NodePool& p) {
    if (FreeBlock* b = p.freeList) {
        UNPOISON_POOL_BLOCK(b, p.blockSize);
        p.freeList = b->next;
        return b;
    }
    if (p.untouched < p.end) {
        char* b = p.untouched;
        p.untouched += p.blockSize;
        return b;
    }
    return nullptr;
}
}  // namespace

size_t addressSpaceLimit() {
    size_t lowest = SIZE_MAX;
    struct rlimit rl;
    for (int resource : {RLIMIT_AS, RLIMIT_DATA})
        if (getrlimit(resource, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < lowest)
            lowest = size_t(rl.rlim_cur);
    return lowest;
}

void memoryFull(size_t bytes) {
    printMessage("memory full (requested block of %zu bytes could not be allocated)\n", bytes);
    fflush(nullptr);
    exit(1);
}

size_t memoryCapacity() {
    static size_t capacity = 0;
    if (capacity) return capacity;
    double machine = double(sysconf(_SC_PHYS_PAGES)) * double(sysconf(_SC_PAGE_SIZE));
#ifdef __linux__
    struct sysinfo info;
    if (sysinfo(&info) == 0) machine += double(info.totalswap) * info.mem_unit;
#endif
    if (!(machine > 0) || machine >= double(SIZE_MAX)) machine = double(SIZE_MAX);
    capacity = std::min(size_t(machine), addressSpaceLimit());
    return capacity;
}

bool refuseBeyondMemory(double bytes) {
#ifdef QUORVEL_FUZZ
    // The fuzzing build's own bound on the heap is its memory.
    if (bytes <= double(FUZZ_HEAP_BOUND)) return false;
    if (baseState.abandonReason == ABANDON_NONE) baseState.abandonReason = ABANDON_INTERRUPT;
    return true;
#else
    if (bytes <= double(memoryCapacity())) return false;
    memoryFull(bytes < double(SIZE_MAX) ? size_t(bytes) : SIZE_MAX);
#endif
}

bool createPools() {
    // Large blocks (long numbers and texts) are made and dropped at a high
    // rate: keep them in the heap instead of mapping and unmapping each one.
#ifndef __EMSCRIPTEN__
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
#endif
#ifdef QUORVEL_HEAP_BLOCKS
    return true;  // checking build: every block comes from the heap
#endif
    size_t limit = addressSpaceLimit();
    storeState.poolShift = POOL_SHIFT_MAX;
    while (storeState.poolShift > POOL_SHIFT_MIN && (size_t(16) << storeState.poolShift) > limit)
        --storeState.poolShift;
    void* mem = MAP_FAILED;
    for (; storeState.poolShift >= POOL_SHIFT_MIN; --storeState.poolShift) {
        mem = mmap(nullptr, poolReserve() * 4, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mem != MAP_FAILED) break;
    }
    if (mem == MAP_FAILED) return false;
    storeState.poolsLow = static_cast<char*>(mem);
    storeState.poolsHigh = storeState.poolsLow + poolReserve() * 4;
    storeState.poolsBytes = uintptr_t(storeState.poolsHigh - storeState.poolsLow);
    for (int k = 0; k < 4; ++k) {
        NodePool& p = storeState.pools[k];
        p.base = storeState.poolsLow + poolReserve() * k;
        p.blockSize = POOL_BLOCK_SIZES[k];
        p.end = p.base + (poolReserve() / p.blockSize) * p.blockSize;
        p.untouched = p.base;
        p.freeList = nullptr;
    }
    return true;
}

// Every case of allocateBlockSlow but the first below.
[[gnu::noinline]] static void* allocateFromAnyPoolOrHeap(size_t size) {
    if (++storeState.liveBlocks > storeState.maxLiveBlocks) storeState.maxLiveBlocks = storeState.liveBlocks;
    boundFuzzBlocks();
    if (size == 0) size = 1;
    if (storeState.poolsLow && size <= POOL_BLOCK_SIZES[3]) {
        for (int k = int((size - 1) / 8); k < 4; ++k) {
            if (void* b = takeFromPool(storeState.pools[k])) {
                zeroEnds(static_cast<char*>(b), size);
                return b;
            }
        }
    }
    size_t bytes = (size + 7) & ~size_t(7);
    char* b = static_cast<char*>(malloc(bytes));
    if (!b) memoryFull(bytes);
#ifdef QUORVEL_FUZZ
    fuzzHeapBytes += long(malloc_usable_size(b));
    if (fuzzHeapBytes > FUZZ_HEAP_BOUND && baseState.abandonReason == ABANDON_NONE)
        baseState.abandonReason = ABANDON_INTERRUPT;
#endif
    zeroEnds(b, size < 8 ? 8 : size);
    return b;
}

// The usual case first, without a frame: the free list of the block's own
// pool is empty (allocateBlock looked) and the pool still has untouched
// blocks, as while a program builds up its data. Without pools, untouched
// and end are both null.
[[gnu::always_inline]] static inline void* allocateAnyBlock(size_t size) {
    if (size - 1 < POOL_BLOCK_SIZES[3]) {
        NodePool& p = storeState.pools[(size - 1) >> 3];
        if (!p.freeList && p.untouched < p.end) {
            char* b = p.untouched;
            p.untouched += p.blockSize;
            if (++storeState.liveBlocks > storeState.maxLiveBlocks)
                storeState.maxLiveBlocks = storeState.liveBlocks;
            boundFuzzBlocks();
            zeroEnds(b, size);
            return b;
        }
    }
    return allocateFromAnyPoolOrHeap(size);
}

#ifdef QUORVEL_CHECK
// The checking build numbers every allocation and lists the live blocks; the
// allocation that the failure switch names finds no memory.
void* allocateBlockSlow(size_t size) {
    if (allocationSerial + 1 == storeState.failingAllocation) memoryFull((size + 7) & ~size_t(7));
    void* b = allocateAnyBlock(size);
    ++allocationSerial;
    markLiveBlock(b);
    return b;
}
#else
void* allocateBlockSlow(size_t size) { return allocateAnyBlock(size); }
#endif

void freeBlockSlow(void* block) {
#ifdef QUORVEL_CHECK
    if (!unmarkLiveBlock(block)) storeBlockInvariantBroken("a block freed that is not live", block);
#endif
    --storeState.liveBlocks;
    if (block == storeState.watchedBlock) storeState.watchedBlock = nullptr;
    char* b = static_cast<char*>(block);
    if (isPoolBlock(b)) {
        pool_detail::returnToPool(b, poolOffset(b));
        return;
    }
#ifdef QUORVEL_FUZZ
    fuzzHeapBytes -= long(malloc_usable_size(b));
#endif
    free(b);
}

int poolOf(const void* block) {
    if (isPoolBlock(block)) return int(poolOffset(block) >> storeState.poolShift);
    return -1;
}

// The untouched blocks and the length of the free list: a walk, for tests.
long poolFreeCount(int k) {
    const NodePool& p = storeState.pools[k];
    long count = p.blockSize ? long(size_t(p.end - p.untouched) / p.blockSize) : 0;
    for (FreeBlock* f = p.freeList; f;) {
        ++count;
        UNPOISON_POOL_BLOCK(f, p.blockSize);
        FreeBlock* next = f->next;
        POISON_POOL_BLOCK(f, p.blockSize);
        f = next;
    }
    return count;
}

#if !defined(QUORVEL_HEAP_BLOCKS) && !defined(QUORVEL_FUZZ)
// Buffers of the standard library (vectors of the reader, the printer and
// the long numbers) end the program the same way when the heap is full,
// rather than with an uncaught exception. The checking and fuzzing builds
// keep the sanitizer's own operator new.
void* operator new(size_t bytes) {
    if (void* p = malloc(bytes ? bytes : 1)) return p;
    memoryFull(bytes);
}
void* operator new[](size_t bytes) {
    if (void* p = malloc(bytes ? bytes : 1)) return p;
    memoryFull(bytes);
}
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
#endif
