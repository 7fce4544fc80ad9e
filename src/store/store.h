// The expression store: node layout, header bits, operator codes, the
// start-up constants, and the block allocator with sharing and release.
//
// Ownership: a Node* held in a slot is one owned reference. A routine either
// consumes a reference it is given (stores or releases it) or shares it
// explicitly with shareNode. A node whose refCount is above 0 is never changed
// in place: makeWritable gives a private one-level copy first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "store/fast_paths.h"

// ---- flags word ----------------------------------------------------------
enum : uint16_t {
    F_TILDE = 0x0001,
    F_TRUE = 0x0004,
    F_DONE = 0x0008,
    F_BANG = 0x0010,
    F_BANG2 = 0x0020,
    F_BACKQUOTE = 0x0040,
    F_AT = 0x0080,
    F_PERCENT = 0x0100,
    F_GREATER = 0x0200,
    F_LESS = 0x0400,
    F_HASH = 0x0800,
    F_SLASH = 0x1000,
    F_QUERY = 0x2000,
    F_STATIC = 0x4000,
    F_PREFIXES = 0x3FF1,
    F_NON_ORDER_PREFIXES = 0x39F0,
};

// ---- kind word -----------------------------------------------------------
enum : uint16_t {
    K_OPERATOR = 0x0001,
    K_NUMBER = 0x0002,
    K_NEGATIVE = 0x0004,
    K_ZERO = 0x0008,
    K_FRACTION = 0x0010,
    K_LAZY_PREFIX = 0x0020,
    K_REFCOUNT = 0xFFC0,
    K_ONE_REF = 0x0040,
    // The operator code (or the number class) and the lazy bit: the kind
    // word without its share count, as a copy gets it.
    K_WITHOUT_COUNT = 0x003F,
    K_CODE = 0x001F,
};

// Operator codes double as binding priorities (higher binds tighter).
enum OperatorCode : uint16_t {
    OpDefine = 1,
    OpDot = 3,
    OpComma = 5,
    OpOr = 7,
    OpAnd = 9,
    OpMatch = 11,
    OpBlank = 13,
    OpPlus = 15,
    OpTimes = 17,
    OpPower = 19,
    OpLog = 21,
    OpDiff = 23,
    OpQuote = 25,
    OpApply = 27,
    OpUnderscore = 29,
};

// objectWord bits of a '=' node.
enum : uint32_t {
    OBJ_CONSTRUCTED = 0x1,
    OBJ_BUILTIN = 0x2,
    OBJ_COUNT_UNIT = 0x4,
    OBJ_COUNT_MASK = 0xFFFFFFFCu,
};

struct Node {
    uint16_t flags;
    uint16_t kind;
};

// An atom: the header followed by its NUL-terminated text, zero-padded to
// the end of its block.
struct Atom : Node {
    char text[4];
};

// An operator node. objectWord sits in the word after the header, which
// would otherwise be alignment padding; only '=' nodes use it.
struct OperatorNode : Node {
    uint32_t objectWord;
    Node* left;
    Node* right;
};

struct ObjectNode;
using MethodFunction = int (*)(ObjectNode* object, Node** slot);

struct MethodEntry {
    const char* name;
    MethodFunction function;
};

// Called for each node held by a built-in object's instance; true ends the
// visit.
using HeldNodeVisitor = bool (*)(const Node* held, void* context);

// A built-in class: the name new$ knows it by, its method table (ended by a
// null name), and the visit of the nodes an instance holds besides the
// object's operands, so that walks over objects need not know the instance;
// it returns true when a visit ended it.
struct BuiltinClass {
    const char* name;
    const MethodEntry* methods;
    bool (*visitHeldNodes)(const ObjectNode* object, HeldNodeVisitor visit, void* context);
};

// The long form of a '=' node: an instance of a built-in class.
struct ObjectNode : OperatorNode {
    void* instance;
    const BuiltinClass* builtinClass;  // null for an object without methods
};

constexpr size_t OPERATOR_NODE_SIZE = sizeof(OperatorNode);
constexpr size_t OBJECT_NODE_SIZE = sizeof(OperatorNode);  // '=' node, short form
constexpr size_t BUILTIN_OBJECT_SIZE = sizeof(ObjectNode);

// ---- the checking build ----------------------------------------------------
// QUORVEL_CHECK turns on the store's invariant checks: in-place writes only
// to private nodes, share counts never below zero, blocks freed only once
// and only when live. Elsewhere every check compiles to nothing.
#ifdef QUORVEL_CHECK
inline constexpr bool STORE_CHECKS = true;
#else
inline constexpr bool STORE_CHECKS = false;
#endif
// Reports the broken invariant with the node concerned and aborts.
[[noreturn]] void storeInvariantBroken(const char* what, const void* node);
// The same for a block that must not be read (it may have been freed).
[[noreturn]] void storeBlockInvariantBroken(const char* what, const void* block);

// ---- node accessors ------------------------------------------------------
inline bool isOperator(const Node* n) { return n->kind & K_OPERATOR; }
inline bool isAtom(const Node* n) { return !(n->kind & K_OPERATOR); }
inline unsigned codeOf(const Node* n) { return n->kind & K_CODE; }
inline bool isOp(const Node* n, unsigned code) { return isOperator(n) && codeOf(n) == code; }
inline bool isDefineNode(const Node* n) { return (n->kind & K_CODE) == OpDefine; }
inline unsigned refCountOf(const Node* n) { return n->kind >> 6; }
inline bool isShared(const Node* n) { return (n->kind & K_REFCOUNT) != 0; }

inline OperatorNode* asOp(Node* n) { return static_cast<OperatorNode*>(n); }
inline const OperatorNode* asOp(const Node* n) { return static_cast<const OperatorNode*>(n); }
inline ObjectNode* asObject(Node* n) { return static_cast<ObjectNode*>(n); }
// A '=' node in its long form: an instance of a built-in class.
inline bool isBuiltinObject(const Node* n) {
    return isOp(n, OpDefine) && (asOp(n)->objectWord & OBJ_BUILTIN);
}
inline Node* leftOf(const Node* n) { return static_cast<const OperatorNode*>(n)->left; }
inline Node* rightOf(const Node* n) { return static_cast<const OperatorNode*>(n)->right; }

// ---- long numbers in limb form -----------------------------------------------
// A long number atom made by the number routines starts in limb form: its
// block has room for the whole text, but until the text is asked for, the
// text area holds a LimbForm record and the limbs of the numerator and of
// the denominator (none for an integer). K_LIMB_FORM marks such an atom (on
// an operator node the same bit marks a lazy prefix). The first textOf
// writes the text over the record, once, and clears the mark: the atom's
// value, number class and text are the same either way, so this may happen
// to a shared atom. Arithmetic reads the limbs directly and never asks for
// the text, so a loop over long numbers converts nothing to decimal.
constexpr uint16_t K_LIMB_FORM = K_LAZY_PREFIX;
struct LimbForm {
    uint32_t textLength;        // of the text it stands for, without the NUL
    uint32_t numeratorLimbs;    // at least one, the top one nonzero
    uint32_t denominatorLimbs;  // 0 for an integer
    uint32_t limbs[1];          // numerator, then denominator, least significant first
};
inline bool isLimbForm(const Node* n) { return (n->kind & (K_OPERATOR | K_LIMB_FORM)) == K_LIMB_FORM; }
inline LimbForm* limbFormOf(Node* n) { return reinterpret_cast<LimbForm*>(static_cast<Atom*>(n)->text); }
inline const LimbForm* limbFormOf(const Node* n) {
    return reinterpret_cast<const LimbForm*>(static_cast<const Atom*>(n)->text);
}
// The block size of an atom in limb form: room for its text and the NUL.
inline size_t limbFormBlockSize(const Node* n) { return size_t(limbFormOf(n)->textLength) + 5; }
// The bytes of the block that hold its header, record and limbs.
inline size_t limbFormUsedBytes(const Node* n) {
    const LimbForm* f = limbFormOf(n);
    return 4 + offsetof(LimbForm, limbs) + 4 * (size_t(f->numeratorLimbs) + f->denominatorLimbs);
}
// Writes the text of an atom in limb form over its record and clears
// K_LIMB_FORM, through storeState.limbTextWriter, which the number
// routines install (they alone make such atoms).
void writeLimbTextNow(Node* atom);

// The text of an atom, written first if the atom is in limb form.
inline char* textOf(Node* n) {
    if (isLimbForm(n)) [[unlikely]]
        writeLimbTextNow(n);
    return static_cast<Atom*>(n)->text;
}
inline const char* textOf(const Node* n) { return textOf(const_cast<Node*>(n)); }
// The text of an atom its caller has already seen, from the kind word, not
// to be in limb form: read without textOf's test and the call behind it,
// which the short-number paths would otherwise pay on every operand.
inline const char* writtenTextOf(const Node* n) {
    if constexpr (STORE_CHECKS) {
        if (isLimbForm(n)) storeInvariantBroken("the text of an atom in limb form read unwritten", n);
    }
    return static_cast<const Atom*>(n)->text;
}
inline char* writtenTextOf(Node* n) { return const_cast<char*>(writtenTextOf(static_cast<const Node*>(n))); }
inline bool hasPrefix(const Node* n) { return n->flags & F_PREFIXES; }

// ---- in-place writes ----------------------------------------------------------
// A node that exists is changed only through these: it must be private (no
// other owner) and not a start-up constant, which the checking build
// asserts. A block just allocated gets its header with initHeader and its
// operands through the fields, before anyone else can see it.
//
// isStartupConstant: true for the static start-up constants, which are
// never freed.
bool isStartupConstant(const Node* n);
inline void checkPrivate(const Node* n) {
    if constexpr (STORE_CHECKS) {
        if (n->kind & K_REFCOUNT) storeInvariantBroken("a shared node changed in place", n);
        if (isStartupConstant(n)) storeInvariantBroken("a start-up constant changed", n);
    }
}
inline void initHeader(Node* n, uint16_t flags, uint16_t kind) {
    n->flags = flags;
    n->kind = kind;
}
inline void setFlags(Node* n, uint16_t flags) {
    checkPrivate(n);
    n->flags = flags;
}
inline void addFlags(Node* n, uint16_t bits) { setFlags(n, uint16_t(n->flags | bits)); }
inline void clearFlags(Node* n, uint16_t bits) { setFlags(n, uint16_t(n->flags & ~bits)); }
inline void toggleFlags(Node* n, uint16_t bits) { setFlags(n, uint16_t(n->flags ^ bits)); }
// The kind word of a private node: its share count (0) stays as it is.
inline void setKind(Node* n, uint16_t kind) {
    checkPrivate(n);
    if constexpr (STORE_CHECKS)
        if (kind & K_REFCOUNT) storeInvariantBroken("a share count written with the kind", n);
    n->kind = kind;
}
inline void toggleKind(Node* n, uint16_t bits) { setKind(n, uint16_t(n->kind ^ bits)); }
// A private operator node becomes another operator.
inline void setOperatorCode(Node* n, unsigned code) { setKind(n, uint16_t((n->kind & ~K_CODE) | code)); }
inline void setLeft(Node* n, Node* left) {
    checkPrivate(n);
    static_cast<OperatorNode*>(n)->left = left;
}
inline void setRight(Node* n, Node* right) {
    checkPrivate(n);
    static_cast<OperatorNode*>(n)->right = right;
}
// The value of an object or of a member: the right operand of a '=' node,
// which an assignment replaces in place even while the node is shared (an
// object is seen changed through every reference to it).
inline void setDefineValue(Node* n, Node* value) {
    if constexpr (STORE_CHECKS)
        if (!isOperator(n) || !isDefineNode(n)) storeInvariantBroken("a shared value changed in place", n);
    static_cast<OperatorNode*>(n)->right = value;
}
// The slot of an operand of a private node, for a routine that rewrites the
// tree in it (evaluate, the normalisers).
inline Node** leftSlot(Node* n) {
    checkPrivate(n);
    return &static_cast<OperatorNode*>(n)->left;
}
inline Node** rightSlot(Node* n) {
    checkPrivate(n);
    return &static_cast<OperatorNode*>(n)->right;
}

// The empty atom: empty text, no prefix, no minus mark.
inline bool isEmptyAtom(const Node* n) {
    return isAtom(n) && !isLimbForm(n) && textOf(n)[0] == 0 && !(n->flags & F_PREFIXES) &&
           !(n->kind & K_NEGATIVE);
}

// ---- number classification ----------------------------------------------
uint16_t classifyNumberText(const char* text);
uint16_t classifySignedNumberText(const char* text);
long atomToLong(const Node* atom);
int constantClass(const Node* atom);
int isConstantTree(const Node* tree);

// ---- priorities ------------------------------------------------------------
extern int16_t priorityTable[256];
extern const char operatorChars[17];
void buildPriorityTable();

// ---- start-up constants (static storage, never freed) -----------------------
extern Node* constEmpty;
extern Node* constZero;
extern Node* constOne;
extern Node* constMinusOne;
extern Node* constMinusTwo;
extern Node* constTwo;
extern Node* constFour;
extern Node* argAtom;
extern Node* itsAtom;
extern Node* ItsAtom;
void buildStartupConstants();

// ---- pools and counters ----------------------------------------------------
// (The counters liveBlocks, maxLiveBlocks and maxSharedKind are fields of
// storeState, below.)

// Creates the four pools; false when their storage cannot be had.
bool createPools();
#ifdef QUORVEL_FUZZ
// Whether what is stored now is past the fuzzing build's bound on the heap
// or on live blocks, so that every further allocation abandons.
bool fuzzMemoryOverBound();
#endif

// In the fuzzing build with pools, a free pool block is poisoned for the
// address sanitizer, so that a read of a freed node is caught until the
// block is handed out again. Elsewhere these do nothing.
#if defined(QUORVEL_FUZZ) && !defined(QUORVEL_HEAP_BLOCKS)
#include <sanitizer/asan_interface.h>
#define POISON_POOL_BLOCK(b, n) ASAN_POISON_MEMORY_REGION((b), (n))
#define UNPOISON_POOL_BLOCK(b, n) ASAN_UNPOISON_MEMORY_REGION((b), (n))
#else
#define POISON_POOL_BLOCK(b, n) ((void)0)
#define UNPOISON_POOL_BLOCK(b, n) ((void)0)
#endif

// The pools themselves, visible here only for the inline fast paths below.
namespace pool_detail {
struct FreeBlock {
    FreeBlock* next;
};
// A pool's free blocks are its free list and the blocks from `untouched` to
// `end`; poolFreeCount counts them when asked, so the hot paths keep no count.
struct NodePool {
    FreeBlock* freeList;
    char* base;
    char* end;
    char* untouched;  // first block never handed out
    size_t blockSize;
};
}  // namespace pool_detail

// Object release hooks, installed by later subsystems so the store does not
// depend on the evaluator: the user 'die' call and the built-in 'Die'.
using ReleaseHook = void (*)(Node* object);
// Told of the root of a prepared body left with the body's own share alone.
using PreparedRootHook = void (*)(Node* root);
// Writes the text of an atom in limb form over its record.
using LimbTextWriter = void (*)(Node* atom);
struct StoreCensus;
// The blocks and references held by a built-in object's instance data,
// reported when the census meets such an object. Installed by the one who
// starts the census (the built-in classes lie above the store).
using InstanceCensus = void (*)(StoreCensus* census, const Node* object);

// The mutable state of the store, in one record: the pools, the counters
// of live blocks and shares, and the hooks the layers above install.
struct StoreState {
    pool_detail::NodePool pools[4]{};
    char* poolsLow = nullptr;
    char* poolsHigh = nullptr;
    // poolsHigh - poolsLow, 0 without pools: an address lies in the pools
    // when its offset from poolsLow, taken as unsigned, is below this.
    uintptr_t poolsBytes = 0;
    // Address space per pool: 2^31 bytes, or less when the process's
    // address space or data limit is low (then the four pools take at most a
    // quarter of that limit, so the heap and the stack keep room).
    unsigned poolShift = 31;
    long liveBlocks = 0;
    long maxLiveBlocks = 0;
    uint16_t maxSharedKind = 0;
    // The highest kind word shareNode raises inline: maxSharedKind, or the
    // last kind below a full count field when that is lower. A kind word
    // above it raises maxSharedKind or has a full count, which
    // shareAboveWatermark sees to.
    uint16_t shareWatermark = 0;
    // One block whose release someone needs to notice: freeBlock sets this
    // to null when it frees that block. The number routines watch the atom
    // of the last long integer they wrote, whose limbs they keep. It is
    // never a block of the pools (the number routines watch only atoms too
    // long for them), so the inline release of a pool block need not look
    // at it.
    const void* watchedBlock = nullptr;
#ifdef QUORVEL_CHECK
    // The checking build's allocation-failure switch: the block allocation
    // of this number, counted from the program's start (1 the first), finds
    // no memory, as a full heap would. 0: none fails.
    uint64_t failingAllocation = 0;
#endif
    ReleaseHook dieHook = nullptr;
    PreparedRootHook preparedRootLeftAlone = nullptr;
    LimbTextWriter limbTextWriter = nullptr;
    InstanceCensus censusBuiltinInstance = nullptr;
};
extern StoreState storeState;

namespace pool_detail {

// The offset of a block from the start of the pools (meaningful only below
// poolsBytes).
inline uintptr_t poolOffset(const void* block) {
    return reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(storeState.poolsLow);
}

// Zeroes the first 8 bytes of a block and the 4-byte word ending at size
// rounded up to 4.
inline void zeroEnds(char* block, size_t size) {
    size_t rounded = (size + 3) & ~size_t(3);
    reinterpret_cast<uint64_t*>(block)[0] = 0;
    if (rounded > 8) *reinterpret_cast<uint32_t*>(block + rounded - 4) = 0;
}
}  // namespace pool_detail

// Every case of allocateBlock and freeBlock, the pool free lists included.
// In the checking build every allocation and release comes here.
void* allocateBlockSlow(size_t size);
void freeBlockSlow(void* block);

// A block from the free list of the pool for `size` (1 to 32 bytes),
// counted as live, or null when that list is empty or there are no pools
// (then every free list is empty). Nothing in it is zeroed. It calls
// nothing, so a caller that writes every byte itself and leaves its other
// case to a tail call needs no frame.
inline void* takeFreePoolBlock(size_t size) {
    if constexpr (STORE_CHECKS) return nullptr;  // the checking build sees every allocation
    using namespace pool_detail;
    NodePool& p = storeState.pools[(size - 1) >> 3];
    FreeBlock* b = p.freeList;
    if (!b) return nullptr;
    UNPOISON_POOL_BLOCK(b, p.blockSize);
    p.freeList = b->next;
    if (++storeState.liveBlocks > storeState.maxLiveBlocks) storeState.maxLiveBlocks = storeState.liveBlocks;
    return b;
}

// A block of at least `size` bytes; its first 8 bytes and the 4-byte word
// ending at `size` rounded up to 4 are zero. Never returns null. A block
// from the free list of its own pool is taken inline.
inline void* allocateBlock(size_t size) {
    if (!STORE_CHECKS && size - 1 < 32) {
        if (void* b = takeFreePoolBlock(size)) {
            pool_detail::zeroEnds(static_cast<char*>(b), size);
            return b;
        }
    }
    return allocateBlockSlow(size);
}
namespace pool_detail {
// Puts a block of the pools, at `offset` from their start, back on its
// pool's free list.
inline void returnToPool(void* block, uintptr_t offset) {
    NodePool& p = storeState.pools[offset >> storeState.poolShift];
    FreeBlock* f = static_cast<FreeBlock*>(block);
    f->next = p.freeList;
    p.freeList = f;
    POISON_POOL_BLOCK(f, p.blockSize);
}
}  // namespace pool_detail
// Whether a block lies in the pools. Start-up constants are static storage,
// never in the pools.
inline bool isPoolBlock(const void* block) { return pool_detail::poolOffset(block) < storeState.poolsBytes; }
// freeBlock for a block known to lie in the pools.
inline void freePoolBlock(void* block) {
    if constexpr (STORE_CHECKS) return freeBlockSlow(block);  // the checking build sees every release
    --storeState.liveBlocks;
    pool_detail::returnToPool(block, pool_detail::poolOffset(block));
}
inline void freeBlock(void* block) {
    if constexpr (STORE_CHECKS) return freeBlockSlow(block);
    uintptr_t offset = pool_detail::poolOffset(block);
    if (offset < storeState.poolsBytes) {
        --storeState.liveBlocks;
        pool_detail::returnToPool(block, offset);
        return;
    }
    freeBlockSlow(block);
}
// The lowest of the address-space and data limits, SIZE_MAX when neither is
// set: the pools and the large stack size their reservations by it.
size_t addressSpaceLimit();
// Writes the memory-full message for a block of `bytes` and ends the
// program with status 1: every exhausted allocation ends here.
[[noreturn]] void memoryFull(size_t bytes);
// The most this process could ever hold at once: the machine's memory and
// swap, or the address-space or data limit when that is lower.
size_t memoryCapacity();
// For work whose result is known in advance to take `bytes` bytes (an
// estimate, possibly beyond any size): when that is more than
// memoryCapacity, the program ends as memoryFull does, before the work
// starts, rather than computing for hours towards a block it cannot have.
// The fuzzing build abandons the computation instead and returns true;
// otherwise the result is false.
bool refuseBeyondMemory(double bytes);
// Which pool a block lies in (0-3), or -1 for a heap block. For tests.
int poolOf(const void* block);
// Free blocks left in pool k, its free list walked. For tests.
long poolFreeCount(int k);

// ---- sharing and release ---------------------------------------------------
// The common cases (a count that is not saturated, a tree that is still
// shared) are decided inline; the rest is in share.cpp.
bool isSaturated(const Node* n);
void addReference(Node* n);
// A node whose objectWord is not 0 is a '=' node with object bits or an
// overflow count, or the root of a prepared body (which lies above the
// store and keeps one share of its root): its drops are counted out of
// line. The hook storeState.preparedRootLeftAlone is told when such a root
// is left with that share alone.
void dropMarkedReference(Node* n);
// Gives up one reference of a node whose count is above 0: an '=' node
// with an overflow count in objectWord takes it from there.
inline void dropReference(Node* n) {
    if (isOperator(n) && static_cast<OperatorNode*>(n)->objectWord) return dropMarkedReference(n);
    if constexpr (STORE_CHECKS)
        if (!(n->kind & K_REFCOUNT)) storeInvariantBroken("a share count below zero", n);
    n->kind -= K_ONE_REF;
}
// shareNode for a node whose kind word is above shareWatermark.
Node* shareAboveWatermark(Node* n);
// Shares n: the node itself with its count raised, or a one-level copy when
// the count is saturated. Either way the result is a new owned reference.
// One comparison sends the rare cases, a new highest count and a full
// count, out of line.
inline Node* shareNode(Node* n) {
    if (n->kind > storeState.shareWatermark) return shareAboveWatermark(n);
    n->kind += K_ONE_REF;
    return n;
}
// releaseTree for a tree whose root has no other owner (consumes n).
void releaseUnshared(Node* n);
// Gives up one reference to the tree (consumes n).
inline void releaseTree(Node* n) {
    if (n->kind & K_REFCOUNT)
        dropReference(n);
    else
        releaseUnshared(n);
}

// releaseTree for a tree that is mostly a lone number atom (an operand of a
// sum just added up): a private atom of the pools is freed inline.
inline void releaseLikelyAtom(Node* n) {
    if (!FAST_RELEASE) return releaseTree(n);
    if (n->kind & K_REFCOUNT)
        dropReference(n);
    else if (isAtom(n) && isPoolBlock(n))
        freePoolBlock(n);
    else
        releaseUnshared(n);
}

// Stores a share of value in *slot and releases the tree that was there
// (value stays the caller's; the old tree is consumed). The usual case, the
// reassignment of a variable that holds a lone atom, calls nothing:
// everything else goes to replaceWithShareSlow. The old atom's kind word is
// read after the share is taken, so value and old may be one node.
void replaceWithShareSlow(Node** slot, Node* value);
[[gnu::always_inline]] inline void replaceWithShare(Node** slot, Node* value) {
    Node* old = *slot;
    if (!FAST_RELEASE || value->kind > storeState.shareWatermark || !isAtom(old))
        return replaceWithShareSlow(slot, value);
    value->kind += K_ONE_REF;
    *slot = value;
    if (old->kind & K_REFCOUNT)
        old->kind -= K_ONE_REF;
    else if (isPoolBlock(old))
        freePoolBlock(old);
    else
        releaseUnshared(old);
}

// Fresh atoms. The result is owned by the caller, share count 0.
Node* newAtom(const char* text, size_t length, uint16_t flags, uint16_t kind);
inline Node* newAtom(const char* text, uint16_t flags, uint16_t kind) {
    return newAtom(text, strlen(text), flags, kind);
}
// A fresh operator node with the given operands (consumed).
Node* newOperator(unsigned code, uint16_t flags, Node* left, Node* right);

Node* copyAtom(const Node* atom);
Node* copyAtomPlain(const Node* atom);
// Releases the tree in *slot and stores copyAtomPlain(atom) there.
void assignAtomCopy(Node** slot, const Node* atom);
// One-level copy: same flags, kind without share count, operands shared.
Node* copyNode(Node* n);
// A fresh block of the same form as operator node n (long object, short
// object or plain operator), with objectWord/builtinClass set as for a copy.
Node* allocateLike(const Node* n);
// makeWritable for a shared node: drops one reference, returns a copy.
Node* copyForWriting(Node* n);
// n itself when it has one owner; otherwise drops one reference and returns
// copyNode(n). Consumes n, returns an owned private node.
inline Node* makeWritable(Node* n) {
    if (!(n->kind & K_REFCOUNT)) return n;
    return copyForWriting(n);
}
// A fresh copy of the spine of chain up to the spine node whose right
// operand is tail, that node replaced by its left operand; elements are
// shared (chain and tail are borrowed). Owned by the caller.
Node* copyFrontPart(Node* chain, const Node* tail);
// Expands the lazy prefix node in *slot into ordinary nodes (consumes it).
void expandLazyPrefix(Node** slot);

int callBuiltinMethod(Node* object, const char* name);
