// The variable table and the value stacks: buckets of sorted records (the
// listing order), the hash index that finds them, the lookup cache that
// remembers them by atom, the remembered records of the names every call
// pushes, value storage, find and create, assignment, push, pop, select and
// resize.
//
// Order of work when a value goes away: the record is brought into its new
// state first and the old value released last, because releasing an object
// can run its die method, which may use the table again.
#include "eval/variables.h"

#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "store/census.h"

namespace {

// ---- names as words ----------------------------------------------------
// A name is read as 4-byte words (little-endian), the word holding the NUL
// masked so that every byte from the NUL on is zero. Records keep their
// names zero-padded to whole words, so a name is compared a word at a time
// and a short one (up to 3 bytes) is one word.
static_assert(std::endian::native == std::endian::little, "names are read as little-endian words");

inline uint32_t loadWord(const char* p) {
    uint32_t w;
    memcpy(&w, p, 4);
    return w;
}

// The hash of a name: its words folded by multiplication; the index takes
// the top bits, which depend on every bit of the words.
inline uint32_t mixWord(uint32_t h, uint32_t w) { return (h ^ w) * 0x9E3779B1u; }
constexpr uint32_t HASH_SEED = 0x811C9DC5u;

// Bit 7 of each zero byte of w is set, and the lowest set bit marks the
// first zero byte exactly (a borrow can only mark bytes above it).
inline uint32_t zeroBytes(uint32_t w) { return (w - 0x01010101u) & ~w & 0x80808080u; }
// The bytes of w below its first zero byte (zero: the result of zeroBytes).
inline uint32_t bytesBeforeNul(uint32_t w, uint32_t zero) { return w & (((zero & (0u - zero)) >> 7) - 1); }

// A name being looked for: its text, its last word (masked), how many words
// it has, and its hash.
struct NameKey {
    const char* text;
    uint32_t last;
    uint32_t words;
    uint32_t hash;
};

// The key of an atom's text. Safe to read word by word: the text starts 4
// bytes into a block whose size is a multiple of 4 (8 for pool and heap
// blocks; the start-up constants have 12 bytes of text), so the word holding
// the NUL lies inside the block.
inline NameKey keyOfAtomText(const char* text) {
    uint32_t h = HASH_SEED;
    for (uint32_t i = 0;; ++i) {
        uint32_t w = loadWord(text + 4 * i);
        if (uint32_t zero = zeroBytes(w)) {
            w = bytesBeforeNul(w, zero);
            return NameKey{text, w, i + 1, mixWord(h, w)};
        }
        h = mixWord(h, w);
    }
}

// The key of any NUL-terminated text: read a byte at a time, never past
// the NUL.
NameKey keyOfText(const char* text) {
    uint32_t h = HASH_SEED;
    for (uint32_t i = 0;; ++i) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(text + 4 * i);
        uint32_t w = 0;
        int b = 0;
        while (b < 4 && p[b] != 0) {
            w |= uint32_t(p[b]) << (8 * b);
            ++b;
        }
        if (b < 4) return NameKey{text, w, i + 1, mixWord(h, w)};
        h = mixWord(h, w);
    }
}

// Whether a record holds the key's name. Words before the last have no NUL,
// so they are read from the key's text as they are; a shorter record name
// differs at its own last word, before its end is passed.
inline bool holdsName(const Variable* v, const NameKey& k) {
    if (v->hash != k.hash) return false;
    for (uint32_t i = 0; i + 1 < k.words; ++i)
        if (loadWord(v->name + 4 * i) != loadWord(k.text + 4 * i)) return false;
    return loadWord(v->name + 4 * (k.words - 1)) == k.last;
}

// ---- the lookup cache --------------------------------------------------------
constexpr uint16_t NOT_CACHED = 0xFFFF;

// Entry i of the cache names record v for the atom; v notes it.
void cacheRecord(const Node* atom, Variable* v, unsigned i) {
    if (v->name[0] == 0) return;  // the empty name: see settleEmptyNamePushes
    bool oneWord = (loadWord(v->name) >> 24) == 0;
    variableCache[i] =
        VariableCacheEntry{atom, reinterpret_cast<uintptr_t>(v) | (oneWord ? CACHED_ONE_WORD_NAME : 0)};
    uint16_t* at = v->cachedAt;
    for (int k = 0; k < 4; ++k) {
        if (at[k] == i) return;
        if (at[k] == NOT_CACHED) {
            at[k] = uint16_t(i);
            return;
        }
    }
    v->cachedInGroups |= uint64_t(1) << (i >> VARIABLE_CACHE_GROUP_SHIFT);
}

inline void clearIfNaming(size_t i, const Variable* v) {
    if (recordOfEntry(variableCache[i]) == v) variableCache[i] = VariableCacheEntry{nullptr, 0};
}

// Clears every cache entry that names the record: it is about to be freed.
// The noted entries are a prefix of cachedAt.
void forgetCachedRecord(Variable* v) {
    for (uint16_t& i : v->cachedAt) {
        if (i == NOT_CACHED) break;
        clearIfNaming(i, v);
        i = NOT_CACHED;
    }
    for (uint64_t groups = v->cachedInGroups; groups; groups &= groups - 1) {
        size_t first = size_t(std::countr_zero(groups)) << VARIABLE_CACHE_GROUP_SHIFT;
        for (size_t i = first; i < first + (size_t(1) << VARIABLE_CACHE_GROUP_SHIFT); ++i)
            clearIfNaming(i, v);
    }
    v->cachedInGroups = 0;
}

// ---- the call names ---------------------------------------------------------
// Every call pushes and pops arg (a method its too, a method of a built-in
// object Its as well), and a function without local names pushes and pops
// the empty name. Their records are kept in static storage, one each,
// so that a call at the top level, where the record comes and goes with
// the call, allocates nothing; while in use such a record counts as a live
// block, as one from allocateBlock would. callNameRecords remembers the record
// of each name while it exists (null: not known, look it up).
//
// A static record whose last value is popped is not unlinked: it stays in
// its bucket and index chain, dormant (top -1, no longer counted as a live
// block), so that the next call at the top level needs no search, no sorted
// insertion and no unlinking. Lookups and listings pass over dormant
// records, so the table shows exactly what it would without them; creating
// the name again wakes its dormant record.
constexpr size_t CALL_RECORD_SIZE = offsetof(Variable, name) + 4;
struct alignas(Variable) CallRecordStorage {
    unsigned char bytes[CALL_RECORD_SIZE];
};
constexpr int CALL_NAMES = 4;
CallRecordStorage callRecordStorage[CALL_NAMES];
bool callRecordInUse[CALL_NAMES];

// Whole words, so that they can be read as names a word at a time.
const char callNameTexts[CALL_NAMES][4] = {"arg", "its", "Its", ""};
inline const char* callNameText(CallName which) { return callNameTexts[which]; }

// The static record for a one-word name that is a call name, or -1.
inline int callNameIndex(const NameKey& k) {
    if (k.words != 1) return -1;
    for (int i = 0; i < CALL_NAMES; ++i)
        if (k.last == loadWord(callNameText(CallName(i)))) return i;
    return -1;
}

inline Variable* callRecordAt(int i) { return reinterpret_cast<Variable*>(callRecordStorage[i].bytes); }

inline bool isDormant(const Variable* v) { return v->top < 0; }

inline void countLiveBlock() {
    if (++storeState.liveBlocks > storeState.maxLiveBlocks) storeState.maxLiveBlocks = storeState.liveBlocks;
}

// Storage for a record of `size` bytes with the key's name.
Variable* allocateRecord(const NameKey& k, size_t size) {
    int i = callNameIndex(k);
    if (i < 0 || callRecordInUse[i]) return static_cast<Variable*>(allocateBlock(size));
    callRecordInUse[i] = true;
    countLiveBlock();
    return callRecordAt(i);
}

// Whether a record is one of the static ones.
inline bool isCallRecord(const Variable* v) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(v);
    const unsigned char* first = callRecordStorage[0].bytes;
    return p >= first && p <= callRecordStorage[CALL_NAMES - 1].bytes;
}

// Puts the last value of a record away: it stays linked, dormant. A static
// record is no longer counted as a live block; a pinned one of the heap
// keeps its block, which stays counted.
void makeDormant(Variable* v) {
    v->top = -1;
    v->current = 0;
    v->single = nullptr;
    v->slots = &v->single;
    if (isCallRecord(v)) --storeState.liveBlocks;
}

// Wakes a dormant record with one value (stored, owned).
Variable* wakeRecord(Variable* v, Node* stored) {
    v->top = 0;
    v->current = 0;
    v->single = stored;
    v->slots = &v->single;
    if (isCallRecord(v)) countLiveBlock();
    return v;
}

void freeRecord(Variable* v) {
    forgetCachedRecord(v);
    for (int i = 0; i < CALL_NAMES; ++i) {
        if (v == callRecordAt(i)) {
            callRecordInUse[i] = false;
            --storeState.liveBlocks;
            return;
        }
    }
    freeBlock(v);
}

// ---- the hash index ------------------------------------------------------
// Chains of records by hash, in a power-of-two array that doubles when the
// records outnumber half its slots. The array is ordinary heap memory, not pool
// blocks, so it does not count among the live blocks; it starts in static
// storage, and when a larger one cannot be had the chains just get longer.
constexpr unsigned FIRST_INDEX_BITS = 8;
Variable* firstIndex[size_t(1) << FIRST_INDEX_BITS];
Variable** hashIndex = firstIndex;
unsigned indexBits = FIRST_INDEX_BITS;
unsigned indexShift = 32 - FIRST_INDEX_BITS;  // the hash's top indexBits bits pick the chain
size_t recordCount = 0;

inline Variable** chainOf(uint32_t hash) { return &hashIndex[hash >> indexShift]; }

// The record of the key's name, dormant ones included, or null.
Variable* findAnyByKey(const NameKey& k) {
    for (Variable* v = *chainOf(k.hash); v; v = v->hashNext)
        if (holdsName(v, k)) return v;
    return nullptr;
}

Variable* findByKey(const NameKey& k) {
    if (k.words == 1 && k.last == 0) settleEmptyNamePushes();
    Variable* v = findAnyByKey(k);
    return v && !isDormant(v) ? v : nullptr;
}

// The dormant record of the key's name (static, or pinned by a prepared
// body), or null.
inline Variable* dormantRecordOf(const NameKey& k) {
    Variable* v = findAnyByKey(k);
    return v && isDormant(v) ? v : nullptr;
}

void growIndex() {
    if (indexBits == 31) return;
    unsigned bits = indexBits + 1;
    Variable** grown = static_cast<Variable**>(calloc(size_t(1) << bits, sizeof(Variable*)));
    if (!grown) return;
    for (size_t i = 0; i < (size_t(1) << indexBits); ++i) {
        Variable* v = hashIndex[i];
        while (v) {
            Variable* next = v->hashNext;
            Variable** chain = &grown[v->hash >> (32 - bits)];
            v->hashNext = *chain;
            *chain = v;
            v = next;
        }
    }
    if (hashIndex != firstIndex) free(hashIndex);
    hashIndex = grown;
    indexBits = bits;
    indexShift = 32 - bits;
}

// Empties the index (records are not touched).
void clearIndex() {
    if (hashIndex != firstIndex) free(hashIndex);
    memset(firstIndex, 0, sizeof firstIndex);
    hashIndex = firstIndex;
    indexBits = FIRST_INDEX_BITS;
    indexShift = 32 - FIRST_INDEX_BITS;
    recordCount = 0;
    for (Variable*& r : evalState.callNameRecords) r = nullptr;
}

// The record of a one-word name (its masked word), or null. Only a record
// with a one-word name has a NUL in its first word, so that word decides.
inline Variable* findOneWord(uint32_t w0) {
    if (w0 == 0) settleEmptyNamePushes();
    for (Variable* v = *chainOf(mixWord(HASH_SEED, w0)); v; v = v->hashNext)
        if (loadWord(v->name) == w0) return isDormant(v) ? nullptr : v;
    return nullptr;
}

// The record of a two-word name (w1 masked), or null.
inline Variable* findTwoWords(uint32_t w0, uint32_t w1) {
    uint32_t hash = mixWord(mixWord(HASH_SEED, w0), w1);
    for (Variable* v = *chainOf(hash); v; v = v->hashNext)
        if (v->hash == hash && loadWord(v->name) == w0 && loadWord(v->name + 4) == w1)
            return isDormant(v) ? nullptr : v;
    return nullptr;
}

// The record of the name an atom's text holds, or null: names of up to
// three bytes (one word) and up to seven (two words) take direct paths.
inline Variable* findAtomName(const char* text) {
    uint32_t w0 = loadWord(text);
    if (uint32_t zero = zeroBytes(w0)) return findOneWord(bytesBeforeNul(w0, zero));
    uint32_t w1 = loadWord(text + 4);
    if (uint32_t zero = zeroBytes(w1)) return findTwoWords(w0, bytesBeforeNul(w1, zero));
    return findByKey(keyOfAtomText(text));
}

// Up to four bytes of a text as a word, stopping at the NUL; *full tells
// whether all four were name bytes.
inline uint32_t readTextWord(const char* text, bool* full) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    *full = false;
    if (!p[0]) return 0;
    if (!p[1]) return p[0];
    if (!p[2]) return p[0] | uint32_t(p[1]) << 8;
    if (!p[3]) return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    *full = true;
    return loadWord(text);
}

// The same for any NUL-terminated text, never read past its NUL.
Variable* findTextName(const char* text) {
    bool full;
    uint32_t w0 = readTextWord(text, &full);
    if (!full) return findOneWord(w0);
    uint32_t w1 = readTextWord(text + 4, &full);
    if (!full) return findTwoWords(w0, w1);
    return findByKey(keyOfText(text));
}

// ---- buckets --------------------------------------------------------------
Variable* buckets[256];

inline unsigned bucketOf(const char* name) { return static_cast<unsigned char>(name[0]); }

// The order of strcmp (unsigned bytes).
inline int compareNames(const char* a, const char* b) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
    while (*p != 0 && *p == *q) {
        ++p;
        ++q;
    }
    return int(*p) - int(*q);
}

// Where a record of this name goes in its bucket, keeping names sorted.
Variable** sortedPlace(const char* name) {
    Variable** at = &buckets[bucketOf(name)];
    while (*at && compareNames((*at)->name, name) < 0) at = &(*at)->next;
    return at;
}

// Takes a record out of its bucket and its index chain (not freed).
void unlinkRecord(Variable* v) {
    Variable** at = &buckets[bucketOf(v->name)];
    while (*at != v) at = &(*at)->next;
    *at = v->next;
    at = chainOf(v->hash);
    while (*at != v) at = &(*at)->hashNext;
    *at = v->hashNext;
    --recordCount;
    for (Variable*& r : evalState.callNameRecords)
        if (r == v) r = nullptr;
}

// A new record for the key's name holding one value (stored, owned). The
// name is stored as the key's words: the last one is masked, so the
// padding after the NUL comes out zero.
Variable* createVariable(const NameKey& k, Node* stored) {
    if (Variable* dormant = dormantRecordOf(k)) return wakeRecord(dormant, stored);
    size_t nameRoom = size_t(k.words) * 4;
    Variable* v = allocateRecord(k, offsetof(Variable, name) + nameRoom);
    v->top = 0;
    v->current = 0;
    v->capacity = 0;
    v->hash = k.hash;
    v->single = stored;
    v->slots = &v->single;
    for (uint16_t& i : v->cachedAt) i = NOT_CACHED;
    v->cachedInGroups = 0;
    v->pins = 0;
    memcpy(v->name, k.text, nameRoom - 4);
    memcpy(v->name + nameRoom - 4, &k.last, 4);
    Variable** place = sortedPlace(v->name);
    v->next = *place;
    *place = v;
    if (++recordCount > (size_t(1) << indexBits) / 2) growIndex();
    Variable** chain = chainOf(k.hash);
    v->hashNext = *chain;
    *chain = v;
    return v;
}

// Moves the values into an array of `capacity` slots (0: back into `single`).
void moveValues(Variable* v, int32_t capacity) {
    Node** old = v->slots;
    bool hadArray = v->capacity != 0;
    if (capacity == 0) {
        v->single = old[0];
        v->slots = &v->single;
    } else {
        Node** array = static_cast<Node**>(allocateBlock(size_t(capacity) * sizeof(Node*)));
        memcpy(array, old, size_t(v->top + 1) * sizeof(Node*));
        v->slots = array;
    }
    v->capacity = capacity;
    if (hadArray) freeBlock(old);
}

// Room for `count` values (count above top + 1, at most INT32_MAX). The
// doubling stops at the largest capacity the record can hold.
void reserveValues(Variable* v, long count) {
    if (count <= v->capacity) return;
    long capacity = v->capacity ? v->capacity : 2;
    while (capacity < count) capacity *= 2;
    if (capacity > INT32_MAX) capacity = INT32_MAX;
    moveValues(v, int32_t(capacity));
}

// After top went down: one value goes back into the record; an array used
// to a quarter or less is halved, so a push or pop costs O(1) amortised.
void trimValues(Variable* v) {
    if (v->capacity == 0) return;
    if (v->top == 0)
        moveValues(v, 0);
    else if (v->capacity > 4 && v->top + 1 <= v->capacity / 4)
        moveValues(v, v->capacity / 2);
}

// Whether n is the plain copy a variable stores for the start-up constant c
// (an atom: n's kind tells an operator apart). A constant's text is at most
// three bytes, zero-padded: one word holding its NUL, equal to n's first
// word masked after its NUL only when the texts are equal.
inline bool isPlainCopyOf(const Node* n, const Node* c) {
    if (n->flags != (c->flags & ~F_STATIC) || (n->kind & K_WITHOUT_COUNT) != c->kind) return false;
    uint32_t a = loadWord(textOf(n));
    return bytesBeforeNul(a, zeroBytes(a)) == loadWord(textOf(c));
}

// Pushes a share of value onto the variable of an atom's text (v: its
// record, or null when there is none). Locals start as a start-up
// constant (0) pushed on every call: when the value below is already its
// plain copy, that copy is shared instead of making another.
Variable* pushOne(const char* text, Variable* v, Node* value) {
    if (!v) return createVariable(keyOfAtomText(text), shareForStorage(value));
    Node* below = v->slots[v->top];
    Node* stored =
        (value->flags & F_STATIC) && isPlainCopyOf(below, value) ? shareNode(below) : shareForStorage(value);
    reserveValues(v, long(v->top) + 2);
    v->slots[++v->top] = stored;
    v->current = v->top;
    return v;
}

// Pops the newest value of a record (null: nothing to pop, 0).
int popRecord(Variable* v) {
    if (!v || isDormant(v)) return 0;
    Node* old = v->slots[v->top];
    if (v->top == 0) {
        if (isCallRecord(v) || v->pins) {
            makeDormant(v);
        } else {
            unlinkRecord(v);
            freeRecord(v);
        }
    } else {
        --v->top;
        if (v->current > v->top) v->current = v->top;
        trimValues(v);
    }
    releaseTree(old);
    return 1;
}

// The count of a tbl$ call: an integer atom without prefix flags. Its digits
// must fit a value count; *negative tells whether it counts down.
bool readCount(const Node* count, long* n, bool* negative) {
    if (!isAtom(count) || !(count->kind & K_NUMBER) || (count->kind & K_FRACTION) ||
        (count->flags & F_PREFIXES))
        return false;
    long value = 0;
    for (const char* p = textOf(count); *p; ++p) {
        value = value * 10 + (*p - '0');
        if (value > INT32_MAX) return false;
    }
    *n = value;
    *negative = count->kind & K_NEGATIVE;
    return true;
}

bool resizeOne(const NameKey& k, Node* value, long n, bool negative) {
    Variable* v = findByKey(k);
    if (!v) v = createVariable(k, shareForStorage(value));
    long wanted = negative ? long(v->top) + 1 - n : n;
    if (wanted < 0) return false;
    // Shrinking releases newest first, one value at a time; the record is
    // looked up again each time because a release may run code.
    while (v && long(v->top) + 1 > wanted) {
        popRecord(v);
        v = findByKey(k);
    }
    if (wanted == 0 || !v) return true;
    if (long(v->top) + 1 < wanted) {
        reserveValues(v, wanted);
        while (long(v->top) + 1 < wanted) v->slots[++v->top] = shareForStorage(value);
    }
    if (v->current > v->top) v->current = v->top;
    return true;
}

// Calls fn on every leaf atom of a tree of names, left subtrees first.
template <typename Fn>
inline void forEachName(const Node* names, Fn fn) {
    while (isOperator(names)) {
        forEachName(leftOf(names), fn);
        names = rightOf(names);
    }
    fn(names);
}

}  // namespace

VariableCacheEntry variableCache[size_t(1) << VARIABLE_CACHE_BITS];

void (*dropPreparedBodiesHook)() = nullptr;

void initVariables() {
    // Prepared bodies name records: they go before the records do.
    if (dropPreparedBodiesHook) dropPreparedBodiesHook();
    // The cache is emptied first: lookups made by die methods below must
    // not find the records being released.
    memset(variableCache, 0, sizeof variableCache);
    evalState.deferredEmptyNamePushes = 0;  // the table they would have gone to is emptied
    // Records left from an earlier use of the table are detached first and
    // then released, values and all, so that die methods see an empty table.
    // Dormant records hold nothing: they are taken out of the lists first and
    // their storage freed, so a die method may take it again.
    for (int i = 0; i < CALL_NAMES; ++i) {
        Variable* v = callRecordAt(i);
        if (callRecordInUse[i] && isDormant(v)) {
            unlinkRecord(v);
            callRecordInUse[i] = false;
        }
    }
    Variable* old[256];
    for (int i = 0; i < 256; ++i) {
        old[i] = buckets[i];
        buckets[i] = nullptr;
    }
    clearIndex();
    for (Variable* v : old) {
        while (v) {
            Variable* next = v->next;
            for (int32_t i = 0; i <= v->top; ++i) releaseTree(v->slots[i]);
            if (v->capacity) freeBlock(v->slots);
            freeRecord(v);
            v = next;
        }
    }
}

Variable* findVariable(const char* name) { return findTextName(name); }

Variable* pinRecordOf(const Node* atom) {
    NameKey k = keyOfAtomText(textOf(atom));
    if (k.words == 1 && k.last == 0) return nullptr;  // the empty name: see settleEmptyNamePushes
    Variable* v = findAnyByKey(k);
    if (v) ++v->pins;
    return v;
}

void unpinRecord(Variable* v) {
    if (--v->pins != 0 || !isDormant(v) || isCallRecord(v)) return;
    unlinkRecord(v);
    freeRecord(v);
}

Variable* cachedRecordOfLongName(const Node* atom, Variable* v) {
    return atomTextIsName(textOf(atom), v->name) ? v : nullptr;
}

__attribute__((noinline)) Variable* findVariableOfUncached(const Node* atom) {
    Variable* v = findAtomName(textOf(atom));
    if (v) cacheRecord(atom, v, variableCacheIndex(atom));
    return v;
}

Node* shareForStorage(Node* value) {
    return (value->flags & F_STATIC) ? copyAtomPlain(value) : shareNode(value);
}

namespace {

// assign for an operator target: the content of a '=' node, or a member.
__attribute__((noinline)) int assignToOperator(Node* target, Node* value) {
    if (!isDefineNode(target)) return assignMember(target, value);
    if (wouldHoldItself(target, value)) return 0;
    Node* old = rightOf(target);
    setDefineValue(target, shareForStorage(value));
    releaseTree(old);
    return 1;
}

// assign for an atom with its record v (null: none, or dormant) found.
__attribute__((noinline)) int assignInRecord(Node* target, Variable* v, Node* value) {
    if (!v || isDormant(v)) {
        createVariable(keyOfAtomText(textOf(target)), shareForStorage(value));
        return 1;
    }
    Node** slot = v->slots + v->current;
    Node* old = *slot;
    *slot = shareForStorage(value);
    releaseTree(old);
    return 1;
}

// The same for an atom the cache does not know.
__attribute__((noinline)) int assignUncached(Node* target, Node* value) {
    return assignInRecord(target, findVariableOfUncached(target), value);
}

}  // namespace

// The usual case inline: a variable the cache knows gets a share of value
// in place of its old one (replaceWithShare: a saturated count and an old
// value that is not an atom go its slow way).
int assign(Node* target, Node* value) {
    if (isOperator(target)) return assignToOperator(target, value);
    Variable* v = cachedRecordOf(target);
    if (!v) return assignUncached(target, value);
    if (!isDormant(v) && !(value->flags & F_STATIC)) {
        replaceWithShare(v->slots + v->current, value);
        return 1;
    }
    return assignInRecord(target, v, value);
}

int assignConsumedGeneral(Node* target, Node* value) {
    int ok = assign(target, value);
    releaseTree(value);
    return ok;
}

int assignInRecordGeneral(Node* target, Variable* v, Node* value) { return assignInRecord(target, v, value); }

void pushValueOnRecord(Variable* v, const Node* name, Node* value) {
    if (!v) v = findVariableOf(name);
    pushOne(textOf(name), v && !isDormant(v) ? v : nullptr, value);
}

int popValueOfRecord(Variable* v, const Node* name) { return popRecord(v ? v : findAtomName(textOf(name))); }

void pushValue(const Node* names, Node* value) {
    forEachName(names, [value](const Node* name) { pushOne(textOf(name), findVariableOf(name), value); });
}

int popValue(const char* name) { return popRecord(findTextName(name)); }

static_assert(CALL_NAMES == 4, "callNameRecords is declared with one entry per call name");

void pushCallValueSlow(CallName which, Node* value) {
    const char* text = callNameText(which);
    if (!FAST_INLINE_LOOKUPS) {  // the general push, the record searched
        pushOne(text, findAtomName(text), value);
        return;
    }
    Variable* v = evalState.callNameRecords[which];
    if (v && isDormant(v)) {
        wakeRecord(v, shareForStorage(value));
        return;
    }
    if (!v) v = findAtomName(text);
    evalState.callNameRecords[which] = pushOne(text, v, value);
}

// An owned value that the usual path could not store: pushed as a shared
// one would be, then given up.
void pushCallValueOwnedSlow(CallName which, Node* value) {
    pushCallValueSlow(which, value);
    releaseTree(value);
}

void settleEmptyNamePushesNow() {
    long n = evalState.deferredEmptyNamePushes;
    evalState.deferredEmptyNamePushes = 0;  // first: the pushes below look the name up
    while (n-- > 0) pushCallValue(CALL_NAME_EMPTY, constZero);
}

void popCallValueSlow(CallName which) {
    Variable* v = FAST_INLINE_LOOKUPS ? evalState.callNameRecords[which] : nullptr;
    popRecord(v ? v : findAtomName(callNameText(which)));
}

void popNames(const Node* names) {
    // A miss is not cached: the record is likely freed by this very pop.
    forEachName(names, [](const Node* name) {
        Variable* v = cachedRecordOf(name);
        popRecord(v ? v : findAtomName(textOf(name)));
    });
}

int selectValue(const char* name, long n) {
    Variable* v = findVariable(name);
    if (!v) return 0;
    long count = long(v->top) + 1;
    long r = n % count;
    if (r < 0) r += count;
    v->current = int32_t(r);
    return 1;
}

int resizeVariable(const Node* names, Node* value, const Node* count) {
    long n;
    bool negative;
    if (!readCount(count, &n, &negative)) return 0;
    bool ok = true;
    forEachName(names, [&](const Node* name) {
        ok = resizeOne(keyOfAtomText(textOf(name)), value, n, negative) && ok;
    });
    return ok;
}

// A dormant record is static and holds nothing; a call name's record in
// use is a static live block.
void censusVariables(StoreCensus* census) {
    settleEmptyNamePushes();
    for (Variable* head : buckets) {
        for (Variable* v = head; v; v = v->next) {
            if (isDormant(v)) {
                // A pinned record of the heap keeps its block while dormant.
                if (!isCallRecord(v)) countBlock(census, v);
                continue;
            }
            if (isCallRecord(v))
                countStaticBlock(census);
            else
                countBlock(census, v);
            if (v->capacity) countBlock(census, v->slots);
            for (int32_t i = 0; i <= v->top; ++i) countReference(census, v->slots[i]);
        }
    }
}

void forEachVariable(void (*fn)(Variable* v, void* ctx), void* ctx) {
    settleEmptyNamePushes();
    for (Variable* head : buckets)
        for (Variable* v = head; v; v = v->next)
            if (!isDormant(v)) fn(v, ctx);
}
