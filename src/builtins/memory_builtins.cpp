// Raw memory built-ins: alc$ reserves a block and answers a handle for it,
// fre$ gives it back, pee$ and pok$ read and write 1, 2 or 4 bytes at its
// start. A handle is a number from 1 to 65535 that names a live block in
// the table below; it is never an address, so a program reaches only the
// bytes of blocks it reserved and still holds. Handles are read checked: a
// number above 65535 names no block rather than wrapping onto one.
#include <cstdio>
#include <cstring>

#include "base/codepage.h"
#include "builtins/arguments.h"
#include "builtins/builtins.h"
#include "builtins/text.h"
#include "eval/eval.h"
#include "store/census.h"

namespace {

constexpr uint32_t MAX_HANDLE = 0xFFFF;
// The allocator's block sizes are 16-bit quantities.
constexpr uint32_t MAX_BLOCK_BYTES = 65532;

struct ReservedBlock {
    unsigned char* bytes;  // null: the handle is free
    uint32_t size;
    uint32_t nextFree;  // for a free handle: the next one given back, or 0
};

// reservedBlocks[h] is the block of handle h (entry 0 unused). Handles given
// back are chained from firstFreeHandle and reused before new ones. The table
// is static storage, so blocks a program still holds stay reachable to the
// end.
ReservedBlock reservedBlocks[MAX_HANDLE + 1];
uint32_t handlesIssued = 0;
uint32_t firstFreeHandle = 0;

// The live block named by a handle argument, or null.
ReservedBlock* blockOf(const Node* handle) {
    if (!isPositiveIntegerArg(handle)) return nullptr;
    uint32_t h = boundedValueOf(handle, MAX_HANDLE);
    if (h > handlesIssued) return nullptr;
    ReservedBlock* b = &reservedBlocks[h];
    return b->bytes ? b : nullptr;
}

// 0 when every handle is taken.
uint32_t takeHandle() {
    if (uint32_t h = firstFreeHandle) {
        firstFreeHandle = reservedBlocks[h].nextFree;
        return h;
    }
    return handlesIssued < MAX_HANDLE ? ++handlesIssued : 0;
}

void giveBackHandle(uint32_t h) {
    reservedBlocks[h] = ReservedBlock{nullptr, 0, firstFreeHandle};
    firstFreeHandle = h;
}

// The access width selected by the first character of an atom: "2" or "4",
// anything else 1.
unsigned accessWidth(const Node* sizeArg) {
    if (!sizeArg || isOperator(sizeArg)) return 1;
    char c = textOf(sizeArg)[0];
    return c == '2' ? 2 : c == '4' ? 4 : 1;
}

void deliverUnsigned(Node** slot, uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "%u", value);
    deliverText(slot, text);
}

}  // namespace

void censusReservedBlocks(StoreCensus* census) {
    for (uint32_t h = 1; h <= handlesIssued; ++h)
        if (reservedBlocks[h].bytes) countBlock(census, reservedBlocks[h].bytes);
}

// A zero-filled block of n bytes; fails for n outside 1..65532 and when all
// handles are in use.
int builtinAlc(Node** slot) {
    Node* arg = rightOf(*slot);
    if (!isPositiveIntegerArg(arg)) return CALL_FAILED;
    uint32_t size = boundedValueOf(arg, MAX_BLOCK_BYTES);
    if (size > MAX_BLOCK_BYTES) return CALL_FAILED;
    uint32_t h = takeHandle();
    if (h == 0) return CALL_FAILED;
    ReservedBlock& b = reservedBlocks[h];
    b.bytes = static_cast<unsigned char*>(allocateBlock(size));
    memset(b.bytes, 0, size);
    b.size = size;
    char text[6];
    writeDecimal(text, uint16_t(h));
    deliverText(slot, text);
    return CALL_DONE;
}

// A handle that names no live block fails, so a block is never given back
// twice.
int builtinFre(Node** slot) {
    ReservedBlock* b = blockOf(rightOf(*slot));
    if (!b) return CALL_FAILED;
    freeBlock(b->bytes);
    giveBackHandle(uint32_t(b - reservedBlocks));
    return CALL_DONE;
}

// «pee$h» or «pee$(h,size)»: the little-endian unsigned value of the first
// 1, 2 or 4 bytes of the block; fails when the block is smaller than that.
int builtinPee(Node** slot) {
    Node* arg = rightOf(*slot);
    const Node* handle = arg;
    const Node* sizeArg = nullptr;
    if (isOperator(arg)) {
        handle = leftOf(arg);
        sizeArg = rightOf(arg);
    }
    ReservedBlock* b = blockOf(handle);
    unsigned width = accessWidth(sizeArg);
    if (!b || width > b->size) return CALL_FAILED;
    uint32_t value = 0;
    for (unsigned i = width; i-- > 0;) value = (value << 8) | b->bytes[i];
    deliverUnsigned(slot, value);
    return CALL_DONE;
}

// «pok$(h,value)» or «pok$(h,value,size)»: stores the low 1, 2 or 4 bytes of
// the integer, little-endian, at the start of the block; unchanged.
int builtinPok(Node** slot) {
    Node* arg = rightOf(*slot);
    if (!isOperator(arg)) return CALL_FAILED;
    const Node* rest = rightOf(arg);
    const Node* value = rest;
    const Node* sizeArg = nullptr;
    if (isOperator(rest)) {
        value = leftOf(rest);
        sizeArg = rightOf(rest);
    }
    ReservedBlock* b = blockOf(leftOf(arg));
    if (!b || !isIntegerArg(value)) return CALL_FAILED;
    unsigned width = accessWidth(sizeArg);
    if (width > b->size) return CALL_FAILED;
    uint32_t bits = lowBitsOf(value);
    if (value->kind & K_NEGATIVE) bits = 0u - bits;
    for (unsigned i = 0; i < width; ++i) b->bytes[i] = (unsigned char)(bits >> (8 * i));
    return CALL_DONE;
}
