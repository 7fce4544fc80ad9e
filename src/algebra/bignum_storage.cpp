// Storage for limb vectors: small blocks come from the general heap, large
// ones carry their capacity in a header and go to a small cache when freed,
// from which the next large request of at most that size is served.
#include <cstdlib>

#include "algebra/bignum.h"
#include "writer/printer.h"

namespace {

constexpr size_t LARGE_BLOCK = size_t(1) << 16;
constexpr size_t CACHED_BLOCKS = 6;
constexpr size_t HEADER = 16;  // keeps the limbs 16-byte aligned

struct CachedBlock {
    char* base;  // header address; null when the slot is empty
    size_t capacity;
};
CachedBlock cache[CACHED_BLOCKS];

// Exhausted memory ends the program, as it does for the node allocator.
void* freshBlock(size_t bytes) {
    void* p = malloc(bytes);
    if (!p) {
        printMessage("memory full (requested block of %zu bytes could not be allocated)", bytes);
        exit(1);
    }
    return p;
}

// The smallest cached block that holds `bytes` without wasting more than
// half of it, taken out of the cache.
char* takeCachedBlock(size_t bytes) {
    CachedBlock* best = nullptr;
    for (CachedBlock& b : cache)
        if (b.base && b.capacity >= bytes && b.capacity / 2 <= bytes && (!best || b.capacity < best->capacity))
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
    if (bytes < LARGE_BLOCK) return freshBlock(bytes ? bytes : 1);
    char* base = takeCachedBlock(bytes);
    if (!base) {
        base = static_cast<char*>(freshBlock(bytes + HEADER));
        *reinterpret_cast<size_t*>(base) = bytes;
    }
    return base + HEADER;
}

void freeLimbStorage(void* block, size_t bytes) {
    if (bytes < LARGE_BLOCK) {
        free(block);
        return;
    }
    char* base = static_cast<char*>(block) - HEADER;
    cacheBlock(base, *reinterpret_cast<size_t*>(base));
}
