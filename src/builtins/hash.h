// The built-in class hash: a chained hash table of expressions under text
// keys, with prime bucket counts, growth and shrinkage by load, and three
// key regimes (exact, case-insensitive Latin-1, case-insensitive DOS), and
// a fourth on request: case-insensitive UTF-8 under Unicode case folding.
#pragma once

#include <cstdint>
#include <vector>

#include "store/store.h"

// One key's elements: a single element, or a blank chain «e3 e2 e1» of all
// elements with that key, newest first. The table owns the node. The key's
// hash is kept, so that a rebuild under the same regime does not hash it
// again and a lookup compares texts only where the hashes agree. The key's
// text (the newest element's, borrowed from the node the entry owns) and
// whether the node is a chain are kept too, so that neither lookups nor
// rebuilds need to visit the node.
struct HashEntry {
    Node* node;
    HashEntry* next;
    const char* key;
    uint32_t hash;
    bool chain;
};

// 0 when two keys are equal in the regime.
using KeyCompare = int (*)(const char* a, const char* b);
// Equal keys must hash alike.
using KeyHash = uint32_t (*)(const char* key);

struct HashRegime {
    KeyCompare compare;
    KeyHash hashText;
};
extern const HashRegime exactKeys;
extern const HashRegime isoKeys;
extern const HashRegime dosKeys;
extern const HashRegime utf8Keys;

// The last key a table hashed, for a lookup of the same key that follows
// (remove, then insert): its text zero-padded to four words when it has at
// most KEY_MEMO_CHARS characters, and its hash. An empty text means none.
constexpr size_t KEY_MEMO_WORDS = 4;
constexpr size_t KEY_MEMO_CHARS = KEY_MEMO_WORDS * 4 - 1;
struct KeyMemo {
    uint32_t words[KEY_MEMO_WORDS];
    uint32_t hash;
};

struct HashTable {
    HashEntry** buckets;     // bucketCount heads, newest entry first
    uint32_t bucketCount;    // never 0
    uint32_t keyCount;       // entries created since the table was built
    uint64_t bucketDivisor;  // 2^64 / bucketCount rounded up: a bucket without a division
    KeyCompare compare;
    KeyHash hashText;
    bool exact;  // the exact regime: keys compared by their bytes, in place
    KeyMemo memo;
};

// hash % bucketCount, by two multiplications with the table's divisor
// instead of a division: exact for every 32-bit hash and count (a count of
// 1 has divisor 0, which gives 0).
inline uint64_t bucketDivisorOf(uint32_t bucketCount) { return ~uint64_t(0) / bucketCount + 1; }

inline uint32_t bucketIndex(uint64_t divisor, uint32_t bucketCount, uint32_t hash) {
    uint64_t fraction = divisor * hash;
    return uint32_t((static_cast<unsigned __int128>(fraction) * bucketCount) >> 64);
}

inline uint32_t bucketIndex(const HashTable* table, uint32_t hash) {
    return bucketIndex(table->bucketDivisor, table->bucketCount, hash);
}

// The bucket count of a table made by New.
constexpr uint32_t NEW_TABLE_BUCKETS = 97;

// The smallest prime above n from 3 on; 2 for 1 and 2, 0 for 0.
uint32_t nextPrime(uint32_t n);

HashTable* newHashTable(uint32_t bucketCount, const HashRegime& regime);
// Releases every entry's node, the entries, the buckets and the table.
void freeHashTable(HashTable* table);
// keyCount per 100 buckets.
uint64_t loadPercent(const HashTable* table);
// loadPercent(table) > percent and loadPercent(table) < percent, without
// the division: floor(k·100 / b) > p exactly when k·100 >= (p + 1)·b.
inline bool loadAbove(const HashTable* table, uint64_t percent) {
    return uint64_t(table->keyCount) * 100 >= (percent + 1) * table->bucketCount;
}
inline bool loadBelow(const HashTable* table, uint64_t percent) {
    return uint64_t(table->keyCount) * 100 < percent * table->bucketCount;
}
// A new table sized for the entries at `percent` load, holding the same
// elements (those sharing a key come out in reverse order) under the given
// regime; the old table is freed.
HashTable* rebuildHashTable(HashTable* table, uint32_t percent, const HashRegime& regime);

// The key of an element (an operator node whose left operand is an atom)
// and of an entry's node.
const char* elementKey(const Node* element);
const char* entryKey(const Node* entryNode);
// Keys are atom texts: zero-padded to the end of their block, so that they
// can be read and compared in four-byte words.
// The entry's node for an equal key, or null. Borrowed.
Node* findEntryNode(HashTable* table, const char* key);
// Adds a share of the element; returns the entry's node (borrowed).
Node* insertElement(HashTable* table, Node* element);
// Unlinks the entry of an equal key and hands over its node (owned), or
// returns null.
Node* unlinkEntry(HashTable* table, const char* key);
// Shares of every entry's node, buckets from the last to the first and each
// bucket from its head, as forall visits them. The caller releases them.
std::vector<Node*> shareEntryNodes(const HashTable* table);

// The method table of the class, the visit of the elements a table holds
// (every entry's node), and the class made of both.
extern const MethodEntry hashMethods[];
bool visitHashHeldNodes(const ObjectNode* object, HeldNodeVisitor visit, void* context);
extern const BuiltinClass hashClass;
// The table of a hash object; null for any other node, and for a hash
// object whose table is gone (after Die). Borrowed.
const HashTable* hashTableOf(const Node* n);
struct StoreCensus;
// Counts a hash object's table, buckets, entries and elements for the
// census of the store (the census's hook for built-in objects).
void censusHashObject(StoreCensus* census, const Node* object);
