// The checking build's map of live blocks: one bit for every 8-byte word of
// the address space, set while a block starting there is live. The bits lie
// in bitmaps of 4 GiB of addresses each, reserved whole and touched only
// where blocks lie, so the map costs a 64th of the memory the blocks take
// and neighbouring blocks share its cache lines; a summary bit for every
// 4 KiB of bitmap lets a walk of the live blocks skip the untouched parts.
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "store/census.h"
#include "store/store.h"

#ifdef QUORVEL_CHECK

namespace {

constexpr unsigned CHUNK_SHIFT = 32;                                   // addresses per bitmap: 4 GiB
constexpr size_t CHUNK_WORDS = (size_t(1) << (CHUNK_SHIFT - 3)) / 64;  // one bit per 8 bytes
constexpr unsigned SPAN_SHIFT = 9;                                     // bitmap words per summary bit
constexpr size_t SPAN_WORDS = (CHUNK_WORDS >> SPAN_SHIFT) / 64;
constexpr size_t CHUNKS = size_t(1) << (48 - CHUNK_SHIFT);  // the user address space

struct Chunk {
    uint64_t* bits;
    uint64_t spans[SPAN_WORDS];
};
Chunk* chunks[CHUNKS];

struct Place {
    Chunk* chunk;
    size_t word;
    uint64_t bit;
};

// Where the bit of a block lies; creates its bitmap when asked to.
bool placeOf(const void* block, bool create, Place* p) {
    uintptr_t a = reinterpret_cast<uintptr_t>(block);
    size_t c = a >> CHUNK_SHIFT;
    if (c >= CHUNKS || (a & 7)) storeBlockInvariantBroken("a block outside the map of live blocks", block);
    if (!chunks[c]) {
        if (!create) return false;
        void* bits = mmap(nullptr, CHUNK_WORDS * 8, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        Chunk* chunk = static_cast<Chunk*>(calloc(1, sizeof(Chunk)));
        if (bits == MAP_FAILED || !chunk)
            storeBlockInvariantBroken("no room for the map of live blocks", block);
        chunk->bits = static_cast<uint64_t*>(bits);
        chunks[c] = chunk;
    }
    size_t index = (a & ((uintptr_t(1) << CHUNK_SHIFT) - 1)) >> 3;
    *p = Place{chunks[c], index / 64, uint64_t(1) << (index % 64)};
    return true;
}

}  // namespace

void markLiveBlock(const void* block) {
    Place p;
    placeOf(block, true, &p);
    if (p.chunk->bits[p.word] & p.bit) storeBlockInvariantBroken("a live block handed out again", block);
    p.chunk->bits[p.word] |= p.bit;
    size_t span = p.word >> SPAN_SHIFT;
    p.chunk->spans[span / 64] |= uint64_t(1) << (span % 64);
}

bool unmarkLiveBlock(const void* block) {
    Place p;
    if (!placeOf(block, false, &p) || !(p.chunk->bits[p.word] & p.bit)) return false;
    p.chunk->bits[p.word] &= ~p.bit;
    return true;
}

bool isLiveBlock(const void* block) {
    Place p;
    return placeOf(block, false, &p) && (p.chunk->bits[p.word] & p.bit);
}

void forEachLiveBlock(void (*fn)(const void* block, void* context), void* context) {
    for (size_t c = 0; c < CHUNKS; ++c) {
        Chunk* chunk = chunks[c];
        if (!chunk) continue;
        for (size_t s = 0; s < SPAN_WORDS; ++s) {
            for (uint64_t spans = chunk->spans[s]; spans; spans &= spans - 1) {
                size_t span = s * 64 + size_t(__builtin_ctzll(spans));
                bool any = false;
                for (size_t w = span << SPAN_SHIFT; w < (span + 1) << SPAN_SHIFT; ++w) {
                    for (uint64_t bits = chunk->bits[w]; bits; bits &= bits - 1) {
                        any = true;
                        uintptr_t a =
                            (uintptr_t(c) << CHUNK_SHIFT) | ((w * 64 + size_t(__builtin_ctzll(bits))) << 3);
                        fn(reinterpret_cast<const void*>(a), context);
                    }
                }
                // A span found empty is skipped from now on, until a block lies there again.
                if (!any) chunk->spans[s] &= ~(uint64_t(1) << (span % 64));
            }
        }
    }
}

#else

bool isLiveBlock(const void*) { return true; }
void forEachLiveBlock(void (*)(const void*, void*), void*) {}

#endif
