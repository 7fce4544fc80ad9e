// Hash-table mechanics: prime sizes, buckets of entries, insertion into key
// chains, lookup (with the last key's hash remembered), unlinking,
// rebuilding at a target load, and release.
#include <cstring>

#include "builtins/hash.h"
#include "store/fast_paths.h"

namespace {

// Steps from one trial divisor to the next: 2, 3, 5, 7, 11, 13, then the
// wheel +4 +2 +4 +2 +4 +6 +2 +6 over and over.
constexpr uint32_t WHEEL[] = {1, 2, 2, 4, 2, 4, 2, 4, 6, 2, 6};
constexpr int WHEEL_REPEAT = 3;

inline HashEntry** bucketOfHash(const HashTable* table, uint32_t hash) {
    return &table->buckets[bucketIndex(table, hash)];
}

inline uint32_t loadWord(const char* text) {
    uint32_t w;
    memcpy(&w, text, 4);
    return w;
}

inline bool hasZeroByte(uint32_t w) { return (w - 0x01010101u) & ~w & 0x80808080u; }

// Two atom texts equal byte for byte, compared a word at a time: past the
// terminating zero both are zero to the end of the word.
inline bool sameKeyText(const char* a, const char* b) {
    for (;; a += 4, b += 4) {
        uint32_t w = loadWord(a);
        if (w != loadWord(b)) return false;
        if (hasZeroByte(w)) return true;
    }
}

inline bool sameKey(const HashTable* table, const char* a, const char* b) {
    return table->exact ? sameKeyText(a, b) : table->compare(a, b) == 0;
}

// The entry of an equal key in the bucket list starting at *link: the link
// that points to it, or to the null at the list's end.
inline HashEntry** findLink(const HashTable* table, HashEntry** link, uint32_t hash, const char* key) {
    for (; *link; link = &(*link)->next) {
        HashEntry* e = *link;
        if (e->hash == hash && sameKey(table, e->key, key)) break;
    }
    return link;
}

// Whether the key is the memo's: its words equal the memo's up to the one
// holding its terminating zero.
inline bool isMemoKey(const KeyMemo& memo, const char* key) {
    for (size_t i = 0; i < KEY_MEMO_WORDS; ++i) {
        uint32_t w = loadWord(key + 4 * i);
        if (w != memo.words[i]) return false;
        if (hasZeroByte(w)) return memo.words[0] != 0;
    }
    return false;
}

// Remembers a key of at most KEY_MEMO_CHARS characters with its hash;
// a longer key leaves the memo empty.
void rememberKey(KeyMemo& memo, const char* key, uint32_t hash) {
    memo = KeyMemo{};
    for (size_t i = 0; i < KEY_MEMO_WORDS; ++i) {
        uint32_t w = loadWord(key + 4 * i);
        memo.words[i] = w;
        if (hasZeroByte(w)) {
            memo.hash = hash;
            return;
        }
    }
    memo = KeyMemo{};
}

// The key's hash in the table's regime, taken from the memo when the table
// hashed the same key last.
inline uint32_t hashOfKey(HashTable* table, const char* key) {
    if (!FAST_HASH_KEY_MEMO) return table->hashText(key);
    if (isMemoKey(table->memo, key)) return table->memo.hash;
    uint32_t hash = table->hashText(key);
    rememberKey(table->memo, key, hash);
    return hash;
}

void insertChainElements(HashTable* table, Node* node) {
    while (isOp(node, OpBlank)) {
        insertElement(table, leftOf(node));
        node = rightOf(node);
    }
    insertElement(table, node);
}

// Moves the entries of a table into a new one under the same regime, the
// old buckets from the last to the first and each from its head. An entry
// of a single element is put at the head of its bucket as it is (its key is
// not in the new table yet); a chain is reinserted element by element,
// which reverses it. The old bucket array still points at the moved
// entries: the caller frees it without walking it again.
void moveEntries(const HashTable* from, HashTable* to) {
    HashEntry** buckets = from->buckets;
    HashEntry** target = to->buckets;
    const uint64_t divisor = to->bucketDivisor;
    const uint32_t count = to->bucketCount;
    uint32_t moved = 0;
    for (HashEntry** bucket = buckets + from->bucketCount; bucket-- != buckets;) {
        for (HashEntry* e = *bucket; e;) {
            HashEntry* next = e->next;
            if (!e->chain) {
                HashEntry** head = &target[bucketIndex(divisor, count, e->hash)];
                e->next = *head;
                *head = e;
                ++moved;
            } else {
                insertChainElements(to, e->node);
                releaseTree(e->node);
                freeBlock(e);
            }
            e = next;
        }
    }
    to->keyCount += moved;
}

// The same walk under another regime: every element is reinserted.
void reinsertEntries(const HashTable* from, HashTable* to) {
    for (uint32_t i = from->bucketCount; i-- > 0;) {
        for (HashEntry* e = from->buckets[i]; e;) {
            HashEntry* next = e->next;
            insertChainElements(to, e->node);
            releaseTree(e->node);
            freeBlock(e);
            e = next;
        }
    }
}

}  // namespace

uint32_t nextPrime(uint32_t n) {
    uint32_t a = n + (n & 1);
    uint32_t d = 2;
    int k = 0;
    for (;;) {
        if (a / d < d) return a;
        if (a % d == 0) {
            ++a;
            d = 2;
            k = 0;
            continue;
        }
        d += WHEEL[k];
        if (++k == int(sizeof WHEEL / sizeof WHEEL[0])) k = WHEEL_REPEAT;
    }
}

HashTable* newHashTable(uint32_t bucketCount, const HashRegime& regime) {
    HashTable* table = static_cast<HashTable*>(allocateBlock(sizeof(HashTable)));
    size_t bytes = size_t(bucketCount) * sizeof(HashEntry*);
    table->buckets = static_cast<HashEntry**>(allocateBlock(bytes));
    memset(table->buckets, 0, bytes);
    table->bucketCount = bucketCount;
    table->keyCount = 0;
    table->bucketDivisor = bucketDivisorOf(bucketCount);
    table->compare = regime.compare;
    table->hashText = regime.hashText;
    table->exact = regime.compare == exactKeys.compare;
    table->memo = KeyMemo{};
    return table;
}

void freeHashTable(HashTable* table) {
    for (uint32_t i = 0; i < table->bucketCount; ++i) {
        for (HashEntry* e = table->buckets[i]; e;) {
            HashEntry* next = e->next;
            releaseTree(e->node);
            freeBlock(e);
            e = next;
        }
    }
    freeBlock(table->buckets);
    freeBlock(table);
}

uint64_t loadPercent(const HashTable* table) { return uint64_t(table->keyCount) * 100 / table->bucketCount; }

HashTable* rebuildHashTable(HashTable* table, uint32_t percent, const HashRegime& regime) {
    uint64_t wanted = uint64_t(table->keyCount) * 100 / percent;
    uint32_t size = nextPrime(wanted > 0xFFFFFFFBu ? 0xFFFFFFFBu : uint32_t(wanted));
    // Only a table that never held a key asks for no buckets; it gets the
    // size of a new one.
    if (size == 0) size = NEW_TABLE_BUCKETS;
    HashTable* rebuilt = newHashTable(size, regime);
    // Under the same regime no two entries have equal keys, so an entry of
    // a single element would come out as a new entry of its own: it is moved
    // over as it is.
    if (regime.compare == table->compare && regime.hashText == table->hashText)
        moveEntries(table, rebuilt);
    else
        reinsertEntries(table, rebuilt);
    freeBlock(table->buckets);
    freeBlock(table);
    return rebuilt;
}

const char* elementKey(const Node* element) { return textOf(leftOf(element)); }

const char* entryKey(const Node* entryNode) {
    return elementKey(isOp(entryNode, OpBlank) ? leftOf(entryNode) : entryNode);
}

Node* findEntryNode(HashTable* table, const char* key) {
    uint32_t hash = hashOfKey(table, key);
    HashEntry* e = *findLink(table, bucketOfHash(table, hash), hash, key);
    return e ? e->node : nullptr;
}

Node* insertElement(HashTable* table, Node* element) {
    const char* key = elementKey(element);
    uint32_t hash = hashOfKey(table, key);
    HashEntry** head = bucketOfHash(table, hash);
    if (HashEntry* e = *findLink(table, head, hash, key)) {
        e->node = newOperator(OpBlank, F_TRUE, shareNode(element), e->node);
        e->key = key;
        e->chain = true;
        return e->node;
    }
    HashEntry* e = static_cast<HashEntry*>(allocateBlock(sizeof(HashEntry)));
    e->node = shareNode(element);
    e->key = key;
    e->hash = hash;
    e->chain = false;
    e->next = *head;
    *head = e;
    ++table->keyCount;
    return e->node;
}

Node* unlinkEntry(HashTable* table, const char* key) {
    uint32_t hash = hashOfKey(table, key);
    HashEntry** link = findLink(table, bucketOfHash(table, hash), hash, key);
    HashEntry* e = *link;
    if (!e) return nullptr;
    Node* node = e->node;
    *link = e->next;
    freeBlock(e);
    return node;
}

std::vector<Node*> shareEntryNodes(const HashTable* table) {
    std::vector<Node*> nodes;
    for (uint32_t i = table->bucketCount; i-- > 0;)
        for (HashEntry* e = table->buckets[i]; e; e = e->next) nodes.push_back(shareNode(e->node));
    return nodes;
}
