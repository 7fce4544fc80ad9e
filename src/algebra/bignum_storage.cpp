// Storage for limb vectors. Small blocks are kept on free lists by size
// class, since a computation on mid-sized numbers makes and drops several
// of them per operation. Large blocks carry their capacity in a header and
// go to a small cache when freed, from which the next large request of at
// most that size is served. Blocks in between come from the general heap.
#include <cstdlib>

#include "algebra/bignum.h"
#include "store/store.h"

namespace {

constexpr size_t SMALL_CLASSES = 5;  // 32, 64, 128, 256 and 512 bytes
constexpr size_t SMALLEST_CLASS = 32;
constexpr size_t LARGE_BLOCK = size_t(1) << 16;
constexpr size_t CACHED_BLOCKS = 6;
constexpr size_t CACHED_MAX_BYTES = size_t(1) << 24;  // larger blocks go back at once
constexpr size_t HEADER = 16;                         // keeps the limbs 16-byte aligned

struct CachedBlock {
    char* base;  // header address; null when the slot is empty
    size_t capacity;
};
CachedBlock cache[CACHED_BLOCKS];

// Exhausted memory ends the program, as it does for the node allocator.
void* freshBlock(size_t bytes) {
    void* p = malloc(bytes);
    if (!p) memoryFull(bytes);
    return p;
}

struct FreeSmallBlock {
    FreeSmallBlock* next;
};
FreeSmallBlock* smallBlocks[SMALL_CLASSES];

// The size class of a small request, or SMALL_CLASSES when it is larger.
inline size_t smallClass(size_t bytes) {
    size_t k = 0;
    for (size_t size = SMALLEST_CLASS; size < bytes && k < SMALL_CLASSES; size *= 2) ++k;
    return k;
}

// The smallest cached block that holds `bytes` without wasting more than
// half of it, taken out of the cache.
char* takeCachedBlock(size_t bytes) {
    CachedBlock* best = nullptr;
    for (CachedBlock& b : cache)
        if (b.base && b.capacity >= bytes && b.capacity / 2 <= bytes &&
            (!best || b.capacity < best->capacity))
            best = &b;
    if (!best) return nullptr;
    char* base = best->base;
    best->base = nullptr;
    return base;
}

// Keeps the block, giving up the smallest one held when the cache is full.
void cacheBlock(char* base, size_t capacity) {
    CachedBlock* slot = nullptr;
    for (CachedBlock& b : cache) {
        if (!b.base) {
            slot = &b;
            break;
        }
        if (!slot || b.capacity < slot->capacity) slot = &b;
    }
    if (slot->base) {
        if (slot->capacity > capacity) {
            free(base);
            return;
        }
        free(slot->base);
    }
    *slot = {base, capacity};
}

}  // namespace

void* allocateLimbStorage(size_t bytes) {
#ifdef QUORVEL_FUZZ
    // Linear work on long numbers is bounded through the bytes it asks for.
    fuzzChargeWork(double(bytes) / 4);
#endif
    size_t k = smallClass(bytes);
    if (k < SMALL_CLASSES) {
        if (FreeSmallBlock* b = smallBlocks[k]) {
            smallBlocks[k] = b->next;
            return b;
        }
        return freshBlock(SMALLEST_CLASS << k);
    }
    if (bytes < LARGE_BLOCK) return freshBlock(bytes);
    char* base = takeCachedBlock(bytes);
    if (!base) {
        base = static_cast<char*>(freshBlock(bytes + HEADER));
        *reinterpret_cast<size_t*>(base) = bytes;
    }
    return base + HEADER;
}

void freeLimbStorage(void* block, size_t bytes) {
    size_t k = smallClass(bytes);
    if (k < SMALL_CLASSES) {
        FreeSmallBlock* b = static_cast<FreeSmallBlock*>(block);
        b->next = smallBlocks[k];
        smallBlocks[k] = b;
        return;
    }
    if (bytes < LARGE_BLOCK) {
        free(block);
        return;
    }
    char* base = static_cast<char*>(block) - HEADER;
    size_t capacity = *reinterpret_cast<size_t*>(base);
    if (capacity > CACHED_MAX_BYTES)
        free(base);
    else
        cacheBlock(base, capacity);
}
