// The variable table: every named value is a stack of values. Names are
// atoms (their flags ignored); a tree of names is any tree whose leaves are
// atoms, every operator node counting as a list. Values held by variables
// are shared references: storing shares, removing releases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "eval/state.h"
#include "store/fast_paths.h"
#include "store/store.h"

// One variable: a stack of values, value 0 the oldest. A variable with one
// value keeps it in `single`; more values live in a growable array. `slots`
// always points at value 0, so value i is slots[i] in both forms.
//
// Every record is in two lists: its bucket (by the name's first byte, names
// in strcmp order), which gives listings their order, and a chain of the
// hash index, which finds it.
struct Variable {
    Variable* next;      // next record of the bucket, names in strcmp order
    Variable* hashNext;  // next record of the same index chain
    int32_t top;         // index of the newest value (values: top + 1)
    int32_t current;     // index of the visible value, 0..top
    int32_t capacity;    // slots of the array; 0 while `single` is in use
    uint32_t hash;       // of the name, as the index computes it
    Node* single;
    Node** slots;
    uint16_t cachedAt[4];     // lookup cache entries that may name this record (0xFFFF: none)
    uint64_t cachedInGroups;  // more of them: groups of entries that may name it
    // Prepared bodies that name this record (see pinRecord): while any
    // does, the record is not freed when its last value goes but stays
    // linked, dormant (top -1), so that their pointers to it stay good.
    uint32_t pins;
    char name[];  // NUL-terminated, zero-padded to a multiple of 4 bytes
};

// Empties the table, releasing whatever records it held. Prepared bodies
// (which name records) are dropped first.
void initVariables();
// Called by initVariables before the records go: drops every prepared
// body. Installed by the prepared bodies, which lie beside the table.
extern void (*dropPreparedBodiesHook)();

// ---- records named by prepared bodies ----------------------------------------
// A prepared body keeps the records of the names it uses. pinRecordOf
// gives the record of the name an atom holds, live or dormant (null when
// there is none), and counts one more pin on it; unpinRecord takes the pin
// back, and a dormant record left with no pin is freed. A dormant record
// holds no value: every lookup, listing and walk of the table passes over
// it, and creating the name again wakes it, so the table shows exactly
// what it would without it.
Variable* pinRecordOf(const Node* atom);
void unpinRecord(Variable* v);
// Finds the record of a name (any NUL-terminated text), or null.
Variable* findVariable(const char* name);

// ---- the lookup cache ------------------------------------------------------
// The atoms that name variables in a stored body are the same nodes every
// time the body runs, so the record found for an atom is remembered by the
// atom's address: a direct-mapped cache of (atom, record) pairs. An entry is
// used only when the atom's text still equals the record's name (an address
// reused by another atom, or an atom whose text changed, misses), and every
// entry naming a record is cleared before the record is freed: each record
// notes the first four entries that name it, and the groups of the others
// (64 groups of 8 entries). The cache holds no blocks.
//
// A record's address is a multiple of 8; bit 0 of the entry's copy of it
// says that the record's name is one word (up to three bytes, its NUL in
// the first word), so that one comparison of that word decides.
struct VariableCacheEntry {
    const Node* atom;
    uintptr_t record;  // the record's address | CACHED_ONE_WORD_NAME
};
constexpr uintptr_t CACHED_ONE_WORD_NAME = 1;
inline Variable* recordOfEntry(const VariableCacheEntry& e) {
    return reinterpret_cast<Variable*>(e.record & ~CACHED_ONE_WORD_NAME);
}
constexpr unsigned VARIABLE_CACHE_BITS = 9;
constexpr unsigned VARIABLE_CACHE_GROUP_SHIFT = VARIABLE_CACHE_BITS - 6;
extern VariableCacheEntry variableCache[size_t(1) << VARIABLE_CACHE_BITS];

inline unsigned variableCacheIndex(const Node* atom) {
    return unsigned(reinterpret_cast<uintptr_t>(atom) >> 3) & ((1u << VARIABLE_CACHE_BITS) - 1);
}
// Whether an atom's text equals a record's name, compared a word at a time.
// The record's name is zero-padded after its NUL, and so is an atom's text
// as made; an atom with other bytes after its NUL merely compares unequal
// (a miss), so a true answer is always right.
inline bool atomTextIsName(const char* text, const char* name) {
    for (;; text += 4, name += 4) {
        uint32_t a, b;
        memcpy(&a, text, 4);
        memcpy(&b, name, 4);
        if (a != b) return false;
        if ((a - 0x01010101u) & ~a & 0x80808080u) return true;
    }
}
// The record v of a cache entry for the atom when the atom's text is its
// name of more than one word, else null.
Variable* cachedRecordOfLongName(const Node* atom, Variable* v);
// findVariableOf without the cache; fills the cache when a record is found.
Variable* findVariableOfUncached(const Node* atom);
// The record the cache holds for an atom, dormant ones included (top -1),
// or null when the cache does not know the atom.
[[gnu::always_inline]] inline Variable* cachedRecordOf(const Node* atom) {
    if (!FAST_INLINE_LOOKUPS) return nullptr;
    const VariableCacheEntry& e = variableCache[variableCacheIndex(atom)];
    if (e.atom != atom) return nullptr;
    if (e.record & CACHED_ONE_WORD_NAME) {
        // The name's one word holds its NUL, zero-padded after it: an equal
        // first word of the atom's text is the same text.
        Variable* v = reinterpret_cast<Variable*>(e.record - CACHED_ONE_WORD_NAME);
        uint32_t a, b;
        memcpy(&a, textOf(atom), 4);
        memcpy(&b, v->name, 4);
        return a == b ? v : nullptr;
    }
    // A longer name: its first word holds no NUL, so an atom whose first
    // word equals it has a text that goes on past it, and its second word
    // can be read. A name of up to seven bytes is decided here.
    Variable* v = reinterpret_cast<Variable*>(e.record);
    uint32_t a, b;
    memcpy(&a, textOf(atom), 4);
    memcpy(&b, v->name, 4);
    if (a != b) return nullptr;
    memcpy(&a, textOf(atom) + 4, 4);
    memcpy(&b, v->name + 4, 4);
    if (a == b && ((a - 0x01010101u) & ~a & 0x80808080u)) return v;
    return cachedRecordOfLongName(atom, v);
}
// The record of the name an atom holds (its flags ignored), or null.
[[gnu::always_inline]] inline Variable* findVariableOf(const Node* atom) {
    if (Variable* v = cachedRecordOf(atom)) return v->top < 0 ? nullptr : v;  // dormant: holds nothing
    return findVariableOfUncached(atom);
}

// True when value reaches the '=' node member, so that storing it there would
// make the member hold itself: a cycle no release frees and no walk ends.
// Such stores fail. The walk goes into the elements of hash objects too, and
// the same test keeps a hash object from taking in an element that holds it.
bool wouldHoldItself(const Node* member, const Node* value);
// What a variable stores for a value: a share of it, or a plain copy of a
// start-up constant, which is never shared into a variable.
Node* shareForStorage(Node* value);

// Replaces the value of target by a share of value (value stays the
// caller's). Target an atom: the visible value of that variable, created
// when missing. Target an '=' node: its content (right operand). Target any
// other operator node: the member it names. 1, or 0 when no member is found.
int assign(Node* target, Node* value);
// Pushes a share of value onto every leaf name of names; the pushed value
// becomes the visible one.
void pushValue(const Node* names, Node* value);
// Pops the newest value of a name; 0 when the variable does not exist.
int popValue(const char* name);
// The names every call pushes: arg, its (methods) and Its (methods of
// built-in objects), and the empty name, the local name of a function
// written «(.body)». Their records are remembered, so these need no search.
enum CallName { CALL_NAME_ARG = 0, CALL_NAME_ITS = 1, CALL_NAME_ITS_OBJECT = 2, CALL_NAME_EMPTY = 3 };
// (evalState.callNameRecords remembers the record of each call name.)
// Every case of pushCallValue, pushCallValueOwned and popCallValue.
void pushCallValueSlow(CallName which, Node* value);
void pushCallValueOwnedSlow(CallName which, Node* value);
void popCallValueSlow(CallName which);

// Whether n is certainly the plain copy of the start-up constant c, read as
// their first eight bytes: header and first word of text, n's share count
// and c's F_STATIC left out. A copy is zero-padded after its NUL as c is,
// so the words are equal; a node that fails here goes the general way,
// which decides with the exact test.
inline bool isSurelyPlainCopyOf(const Node* n, const Node* c) {
    constexpr uint64_t SHARE_COUNT = uint64_t(K_REFCOUNT) << 16;
    uint64_t a, b;
    memcpy(&a, n, 8);
    memcpy(&b, c, 8);
    return (a & ~SHARE_COUNT) == (b & ~uint64_t(F_STATIC));
}

// A nested call's record: known, holding a value, with room in its array.
inline Variable* callRecordWithRoom(CallName which) {
    Variable* v = evalState.callNameRecords[which];
    return v && v->top >= 0 && v->top + 1 < v->capacity ? v : nullptr;
}

// pushValue for one call name (value stays the caller's). The usual push of
// a nested call is inline and calls nothing: the value needs a share only
// (a start-up constant: a share of its plain copy below).
[[gnu::always_inline]] inline void pushCallValue(CallName which, Node* value) {
    if (Variable* v = FAST_INLINE_LOOKUPS ? callRecordWithRoom(which) : nullptr) {
        Node* stored = value;
        if (value->flags & F_STATIC) {
            stored = v->slots[v->top];
            if (!isSurelyPlainCopyOf(stored, value)) return pushCallValueSlow(which, value);
        }
        if ((stored->kind & K_REFCOUNT) != K_REFCOUNT) {
            v->slots[++v->top] = shareNode(stored);
            v->current = v->top;
            return;
        }
    }
    pushCallValueSlow(which, value);
}

// pushCallValue for a value the caller owns and gives up (consumed): the
// usual case stores that very reference, no share taken and dropped.
[[gnu::always_inline]] inline void pushCallValueOwned(CallName which, Node* value) {
    Variable* v = FAST_INLINE_LOOKUPS ? callRecordWithRoom(which) : nullptr;
    if (v && !(value->flags & F_STATIC)) {
        v->slots[++v->top] = value;
        v->current = v->top;
        return;
    }
    pushCallValueOwnedSlow(which, value);
}

// popValue for one call name. The usual pop of a nested call is inline: at
// least two values stay in the array and it is not to be halved; the old
// value, mostly a lone number atom, is released.
[[gnu::always_inline]] inline void popCallValue(CallName which) {
    Variable* v = FAST_INLINE_LOOKUPS ? evalState.callNameRecords[which] : nullptr;
    if (v && v->top >= 2 && !(v->capacity > 4 && v->top <= v->capacity / 4)) {
        Node* old = v->slots[v->top];
        --v->top;
        if (v->current > v->top) v->current = v->top;
        releaseLikelyAtom(old);
        return;
    }
    popCallValueSlow(which);
}
// The empty name of a call of a function without local names: its push
// of 0 is deferred, a count of pushes not yet made, and its pop undoes
// the newest of them while any is still deferred. Every way that could
// observe the empty name's values (a lookup by name, a listing, the walk
// of the table) makes the deferred pushes first, so what it sees is what
// pushing at once would have shown, and the records of the lookup cache
// never name the empty name. Deferred pushes are always the newest values
// of the empty name: any other push or pop of it looks it up first. The
// count is evalState.deferredEmptyNamePushes.
void settleEmptyNamePushesNow();
inline void settleEmptyNamePushes() {
    if (evalState.deferredEmptyNamePushes) settleEmptyNamePushesNow();
}
inline void pushEmptyNameOfCall() {
    if (!FAST_INLINE_LOOKUPS) return pushCallValueSlow(CALL_NAME_EMPTY, constZero);
    ++evalState.deferredEmptyNamePushes;
}
inline void popEmptyNameOfCall() {
    if (FAST_INLINE_LOOKUPS && evalState.deferredEmptyNamePushes)
        --evalState.deferredEmptyNamePushes;
    else
        popCallValueSlow(CALL_NAME_EMPTY);
}
// popValue for every leaf, left subtrees before right.
void popNames(const Node* names);
// Makes value n mod (top + 1) the visible one, a negative remainder counted
// from the top; 0 when the variable does not exist.
int selectValue(const char* name, long n);
// The tbl$ operation: sets the number of values of every leaf name to the
// count (an integer atom without prefixes; negative: that many fewer; 0
// removes the variable), filling new slots with shares of value. 0 for a bad
// count, or when a leaf would go below zero values.
int resizeVariable(const Node* names, Node* value, const Node* count);

// Looks up the value a referring node (!name, !(a.b), !!x ...) stands for,
// following stored references and merging the referring nodes' polarity,
// fence and comparison prefixes into it. On success *result receives an
// owned reference; false when nothing is found. lookupGeneral takes every
// case, lookup decides the commonest inline.
bool lookupGeneral(Node* referring, Node** result);
// The value the usual «!name» of a stored body refers to, decided inline
// without a call: an atom without '!!', not negated and with no prefix to
// pass on, whose record the cache knows, with a value that is neither a
// reference nor a lazy front part and whose count is not saturated. That
// value is borrowed (it stays valid while the variable keeps it); null for
// everything else, which lookupGeneral decides.
// Whether the header of a referring node is that of the plain «!name»:
// one test of the header word (flags, then kind) for an operator node,
// '!!', a '~' or a prefix to pass on, and the plain polarity.
inline bool isPlainReferringHeader(const Node* referring) {
    constexpr uint32_t NOT_PLAIN =
        uint32_t(K_OPERATOR) << 16 | F_BANG2 | F_BACKQUOTE | F_LESS | F_GREATER | F_TILDE | F_TRUE;
    uint32_t header;
    memcpy(&header, referring, 4);
    return (header & NOT_PLAIN) == F_TRUE;
}
// Whether a value's header word (flags, then kind) sends it the general
// way: a reference (F_BANG) or a lazy node (an operator with the
// lazy-prefix bit). On an atom that bit marks a long number in limb form,
// an ordinary value, so the operator bit is tested too, but only once one
// of the two marks is seen: a plain value pays one test.
inline bool isReferenceOrLazyHeader(uint32_t header) {
    constexpr uint32_t MARKS = uint32_t(K_LAZY_PREFIX) << 16 | F_BANG;
    if (!(header & MARKS)) [[likely]]
        return false;
    return (header & F_BANG) || (header & uint32_t(K_OPERATOR) << 16);
}
// The value such a reference reads from the record v (null: none known),
// borrowed, or null for what lookupGeneral decides.
[[gnu::always_inline]] inline Node* plainValueIn(const Variable* v) {
    if (!v || v->current > v->top) return nullptr;
    Node* value = v->slots[v->current];
    uint32_t valueHeader;
    memcpy(&valueHeader, value, 4);
    // A reference or a lazy node, or a saturated count (all of its bits
    // set), goes the general way.
    if (isReferenceOrLazyHeader(valueHeader) || value->kind >= K_REFCOUNT) return nullptr;
    return value;
}
[[gnu::always_inline]] inline Node* plainReferredValue(const Node* referring) {
    if (!isPlainReferringHeader(referring)) return nullptr;
    return plainValueIn(cachedRecordOf(referring));
}
// The usual «!name» (as plainReferredValue finds it) gets a share of the
// value inline; everything else is lookupGeneral's.
[[gnu::always_inline]] inline bool lookup(Node* referring, Node** result) {
    if (Node* value = FAST_INLINE_LOOKUPS ? plainReferredValue(referring) : nullptr) {
        *result = shareNode(value);
        return true;
    }
    return lookupGeneral(referring, result);
}

// The plain value step: atom -> visible value of the variable; '=' node ->
// its content; '.' node -> member lookup (findMember). `owned` says whether
// the caller owns a reference to `value`; a borrowed value stays valid while
// the node and the variables it was found through are unchanged.
struct ValueQuery {
    Node* value = nullptr;
    bool owned = false;
    // Set by the caller to have built-in methods recognised on the way.
    bool wantMethod = false;
    // Member form: the container the member was found in, the built-in
    // object met on the way, and a built-in method (with value null).
    Node* container = nullptr;
    Node* builtinObject = nullptr;
    const MethodEntry* method = nullptr;
};
// True when a value was found. With wantMethod a built-in method may be
// reported instead (false, q.method set). getValueGeneral takes every case;
// getValue decides inline an atom whose record the cache knows, holding a
// value that is not a lazy front part (the function of a call).
bool getValueGeneral(Node* node, ValueQuery& q);
[[gnu::always_inline]] inline bool getValue(Node* node, ValueQuery& q) {
    if (isAtom(node)) {
        Variable* v = cachedRecordOf(node);
        if (v && v->current <= v->top) {
            Node* value = v->slots[v->current];
            if ((value->kind & (K_OPERATOR | K_LAZY_PREFIX)) != (K_OPERATOR | K_LAZY_PREFIX)) {
                q.value = value;
                q.owned = false;
                return true;
            }
        }
    }
    return getValueGeneral(node, q);
}
// The '.' form of getValue: the container is the content of an object
// left operand, or the value of an atom or path; then findMember. With
// wantMethod, «object.name» naming a method of a built-in object reports it.
bool findPathValue(Node* path, ValueQuery& q);
// Searches container for the member path; found values are borrowed. The
// content of each object entered on the way becomes q.container.
bool findMember(Node* path, Node* container, ValueQuery& q);
// Member assignment for a target «X.path» (any operator): the container is
// the content of X when X is an object, else the value of the variable X;
// the member named by path gets a share of value, in place. 1, or 0 when the
// container or the member is not found.
int assignMember(Node* target, Node* value);

// assign for a value the caller gives up (consumed): the usual case, a
// variable the cache knows, stores that very reference, no share taken and
// dropped; it is inline, and the old value, mostly a lone number of a
// counting loop, is freed inline when it is a private atom of the pools.
// assignConsumedGeneral takes every case.
int assignConsumedGeneral(Node* target, Node* value);
[[gnu::always_inline]] inline int assignConsumed(Node* target, Node* value) {
    if (isAtom(target) && !(value->flags & F_STATIC)) {
        Variable* v = cachedRecordOf(target);
        if (v && v->top >= 0) {  // not dormant
            Node** slot = v->slots + v->current;
            Node* old = *slot;
            *slot = value;
            releaseLikelyAtom(old);
            return 1;
        }
    }
    return assignConsumedGeneral(target, value);
}

// ---- names whose record is known ---------------------------------------------
// The same operations for an atom name whose record v a prepared body has
// found (null: none yet; it may be dormant): what they do is what the
// operation on the name does.
int assignInRecordGeneral(Node* target, Variable* v, Node* value);
[[gnu::always_inline]] inline int assignToRecord(Variable* v, Node* target, Node* value) {
    if (!v) return assign(target, value);
    if (v->top >= 0 && !(value->flags & F_STATIC)) {
        replaceWithShare(v->slots + v->current, value);
        return 1;
    }
    return assignInRecordGeneral(target, v, value);
}
[[gnu::always_inline]] inline int assignConsumedToRecord(Variable* v, Node* target, Node* value) {
    if (v && v->top >= 0 && !(value->flags & F_STATIC)) {
        Node** slot = v->slots + v->current;
        Node* old = *slot;
        *slot = value;
        releaseLikelyAtom(old);
        return 1;
    }
    return assignConsumedGeneral(target, value);
}
// pushValue and popValue for one name.
void pushValueOnRecord(Variable* v, const Node* name, Node* value);
int popValueOfRecord(Variable* v, const Node* name);

// Pattern binding: target bound to subject (borrowed), or with a tail to the
// front part of the list subject ending before the tail (node identity).
// 1, or 0 when a member target is not found.
int bindPatternVariable(Node* target, Node* subject, Node* tail);
// Binds target to a new atom made from the text (numbers classified, a
// leading minus of a number stored as K_NEGATIVE).
int bindText(Node* target, const char* text, size_t length);

struct StoreCensus;
// Counts every record, value array and value of the table for the census
// of the store.
void censusVariables(StoreCensus* census);

// For the variable listing and tests. Walks buckets 0..255, each in name
// order; fn must not add or remove variables.
void forEachVariable(void (*fn)(Variable* v, void* ctx), void* ctx);
// The slot of value index (0..top) of a variable.
inline Node** valueSlot(Variable* v, int index) { return v->slots + index; }
// The value at index, expanded in its slot first if it is held as a lazy
// front part of a list. Borrowed. Inline: every lookup comes through here.
inline Node* readValue(Variable* v, int index) {
    Node** slot = v->slots + index;
    if (((*slot)->kind & (K_OPERATOR | K_LAZY_PREFIX)) == (K_OPERATOR | K_LAZY_PREFIX))
        expandLazyPrefix(slot);
    return *slot;
}
