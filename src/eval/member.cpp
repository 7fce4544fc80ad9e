// Members of objects: finding the value a member path names (with the
// containers and built-in methods met on the way) and assigning a member in
// place. A container is walked as a list: '=' nodes are members, any other
// operator node only groups them; left operands are searched by recursion,
// right operands by iteration.
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "algebra/order.h"
#include "base/abandon.h"
#include "eval/apply.h"
#include "eval/variables.h"
#include "store/fast_paths.h"

namespace {

// Whether two texts are equal, compared in place: method names are a few
// bytes long, shorter than a call of strcmp.
inline bool sameText(const char* a, const char* b) {
    for (; *a == *b; ++a, ++b)
        if (*a == 0) return true;
    return false;
}

// Method tables are short and their names mostly differ in the first byte,
// which is compared before the rest.
[[gnu::noinline]] const MethodEntry* searchMethodTable(const MethodEntry* m, const char* name) {
    char first = name[0];
    for (; m->name; ++m)
        if (m->name[0] == first && (first == 0 || sameText(m->name + 1, name + 1))) return m;
    return nullptr;
}

// The methods found last, one for each of a few first bytes: the table
// (static, never freed), the entry, and the entry's name zero-padded to
// whole words, so that a method name read from an atom (zero-padded to the
// end of its block) is checked a word at a time. An unused slot has no table.
constexpr size_t METHOD_MEMO_SLOTS = 8;
constexpr size_t METHOD_MEMO_WORDS = 4;
struct MethodMemo {
    const MethodEntry* table;
    const MethodEntry* entry;
    uint32_t words[METHOD_MEMO_WORDS];
};
MethodMemo methodMemo[METHOD_MEMO_SLOTS];

inline uint32_t loadWord(const char* text) {
    uint32_t w;
    memcpy(&w, text, 4);
    return w;
}

inline bool hasZeroByte(uint32_t w) { return (w - 0x01010101u) & ~w & 0x80808080u; }

inline MethodMemo& methodMemoSlot(const char* name) {
    return methodMemo[uint8_t(name[0]) % METHOD_MEMO_SLOTS];
}

[[gnu::always_inline]] inline bool isMemoName(const MethodMemo& memo, const char* name) {
    for (size_t i = 0; i < METHOD_MEMO_WORDS; ++i) {
        uint32_t w = loadWord(name + 4 * i);
        if (w != memo.words[i]) return false;
        if (hasZeroByte(w)) return true;
    }
    return false;
}

// Remembers the entry when its name fits the slot's words.
[[gnu::noinline]] void rememberMethod(MethodMemo& memo, const MethodEntry* table, const MethodEntry* entry) {
    size_t length = strlen(entry->name);
    if (length >= METHOD_MEMO_WORDS * 4) return;
    memo = MethodMemo{};
    memcpy(memo.words, entry->name, length);
    memo.table = table;
    memo.entry = entry;
}

// The entry of the object's method table with the name (an atom's text).
[[gnu::always_inline]] inline const MethodEntry* findMethod(const Node* object, const char* name) {
    const BuiltinClass* c = static_cast<const ObjectNode*>(object)->builtinClass;
    if (!c) return nullptr;
    const MethodEntry* table = c->methods;
    if (!FAST_METHOD_MEMO) return searchMethodTable(table, name);
    MethodMemo& memo = methodMemoSlot(name);
    if (memo.table == table && isMemoName(memo, name)) return memo.entry;
    const MethodEntry* m = searchMethodTable(table, name);
    if (m) rememberMethod(memo, table, m);
    return m;
}

// The built-in method a path «.name» names on a built-in object, if any.
const MethodEntry* methodOfPath(const Node* object, const Node* path) {
    if (!isOp(path, OpDot) || !isAtom(rightOf(path))) return nullptr;
    return findMethod(object, textOf(rightOf(path)));
}

inline Node* pathHead(Node* path) { return isOp(path, OpDot) ? leftOf(path) : path; }

// A container with shared parts (a tree of 2^k leaves in k nodes, made by
// doubling) is walked once for every way down to each part: exponential
// time, which the die lookup of a dying object spends too. So a walk that
// has visited many nodes goes on remembering each shared node whose walk
// (with the path it had there) found nothing, and meets it again as a
// known failure: the rest of the walk is then linear in the distinct
// nodes. The walk of a node is the rest of the walk that reached it (its
// left operand by recursion, then its right operands), so the shared nodes
// that a walk entered have failed when that walk ends without a result.
constexpr long UNREMEMBERED_VISITS = 4096;
// Visits left before a walk starts remembering; each search starts anew.
long unrememberedVisits = 0;

// The walk without memory: every node is visited.
struct NoMemory {};

struct WalkMemory {
    using Key = std::pair<const Node*, const Node*>;  // node, path
    std::vector<Key> entered;                         // shared nodes whose walk is under way
    std::set<Key> failed;

    // Whether the shared node s is known to fail; else it is entered.
    bool knownToFail(const Node* path, const Node* s) {
        if (!isShared(s)) return false;
        Key key{s, path};
        if (failed.count(key)) return true;
        entered.push_back(key);
        return false;
    }

    // Runs a walk (true when it ends the search); when it does not, the
    // nodes it entered have failed.
    template <class Walk>
    bool remembering(Walk walk) {
        size_t start = entered.size();
        bool ended = walk();
        if (!ended && !abandonRequested())
            for (size_t i = start; i < entered.size(); ++i) failed.insert(entered[i]);
        entered.resize(start);
        return ended;
    }
};

inline bool knownToFail(NoMemory, const Node*, const Node*) { return false; }
inline bool knownToFail(WalkMemory* memory, const Node* path, const Node* s) {
    return memory->knownToFail(path, s);
}

// The walk of a left operand, given the memory to walk it with.
template <class Walk>
inline bool walkLeft(NoMemory memory, Walk walk) {
    return walk(memory);
}
template <class Walk>
[[gnu::noinline]] bool walkLeft(WalkMemory* memory, Walk walk) {
    return memory->remembering([&] { return walk(memory); });
}

// True when a walk without memory has visited enough nodes: the rest of it
// is walked with a memory of its own.
inline bool spentVisits(NoMemory) { return --unrememberedVisits < 0; }
inline bool spentVisits(WalkMemory*) { return false; }

bool storeRemembering(Node* s, Node* path, Node* value);

// The member search of assignment: the member's value slot gets a share of
// value, the old value released after the store.
template <class Memory>
bool storeIntoMembers(Memory memory, Node* s, Node* path, Node* value) {
    while (isOperator(s)) {
        if (!isDefineNode(s)) {
            if (spentVisits(memory)) return storeRemembering(s, path, value);
            if (knownToFail(memory, path, s)) return false;
            if (abandoning()) return false;  // as findMember's search
            Node* left = leftOf(s);
            if (walkLeft(memory, [&](auto m) { return storeIntoMembers(m, left, path, value); })) return true;
            s = rightOf(s);
            continue;
        }
        if (compareTrees(leftOf(s), pathHead(path)) != 0) return false;
        if (!isOp(path, OpDot)) {
            if (wouldHoldItself(s, value)) return false;
            Node* old = rightOf(s);
            setDefineValue(s, shareForStorage(value));
            releaseTree(old);
            return true;
        }
        path = rightOf(path);
        s = rightOf(s);
    }
    return false;
}

[[gnu::noinline]] bool storeRemembering(Node* s, Node* path, Node* value) {
    WalkMemory memory;
    return storeIntoMembers(&memory, s, path, value);
}

int storeMember(Node* s, Node* path, Node* value) {
    unrememberedVisits = UNREMEMBERED_VISITS;
    return storeIntoMembers(NoMemory{}, s, path, value);
}

}  // namespace

namespace {
// Visits left before giving up: a value shared this widely is walked no
// further (the store is then allowed).
constexpr long HOLD_WALK_LIMIT = long(1) << 20;

bool holdsNode(const Node* tree, const Node* node, long* budget);

// The search of holdsNode through what a built-in object's instance holds.
struct HoldSearch {
    const Node* node;
    long* budget;
    bool found;
};

// Ends the class's visit when the node is found or the budget is spent.
bool visitHeldForNode(const Node* held, void* context) {
    HoldSearch* search = static_cast<HoldSearch*>(context);
    if (*search->budget < 0) return true;
    search->found = holdsNode(held, search->node, search->budget);
    return search->found;
}

// The nodes a built-in object's instance holds (a hash object's elements)
// are held by it as much as its operands.
bool instanceHoldsNode(const Node* object, const Node* node, long* budget) {
    const BuiltinClass* c = static_cast<const ObjectNode*>(object)->builtinClass;
    if (!c || !c->visitHeldNodes) return false;
    HoldSearch search{node, budget, false};
    c->visitHeldNodes(static_cast<const ObjectNode*>(object), visitHeldForNode, &search);
    return search.found;
}

bool holdsNode(const Node* tree, const Node* node, long* budget) {
    while (isOperator(tree)) {
        if (tree == node) return true;
        if (--*budget < 0 || stackExhausted()) return false;
        if (isBuiltinObject(tree) && instanceHoldsNode(tree, node, budget)) return true;
        if (holdsNode(leftOf(tree), node, budget)) return true;
        tree = rightOf(tree);
    }
    return false;
}
}  // namespace

bool wouldHoldItself(const Node* member, const Node* value) {
    if (!isOperator(value)) return false;
    long budget = HOLD_WALK_LIMIT;
    return holdsNode(value, member, &budget);
}

namespace {
// The walk below, for the usual method call on a built-in object: the first
// node it would look at as a member is the '=' node at the end of the left
// spine (an object made by new$ sits there, under its constructor's
// application). When that is a built-in object whose class has the method
// the path names, the walk would stop there with that method; it is found
// here without descending by recursion. False when the walk must be made.
bool findMethodOnLeftSpine(Node* path, Node* s, ValueQuery& q) {
    if (!FAST_METHOD_MEMO || !q.wantMethod || !isOp(path, OpDot) || !isAtom(rightOf(path))) return false;
    while (isOperator(s) && !isDefineNode(s)) s = leftOf(s);
    if (!isBuiltinObject(s)) return false;
    const MethodEntry* m = findMethod(s, textOf(rightOf(path)));
    if (!m) return false;
    q.builtinObject = s;
    q.method = m;
    return true;
}

bool searchRemembering(Node* path, Node* s, ValueQuery& q);

template <class Memory>
bool searchMembers(Memory memory, Node* path, Node* s, ValueQuery& q) {
    if (isOperator(s) && !isDefineNode(s) && !stackExhausted() && findMethodOnLeftSpine(path, s, q))
        return false;
    while (isOperator(s)) {
        if (!isDefineNode(s)) {
            if (spentVisits(memory)) return searchRemembering(path, s, q);
            if (knownToFail(memory, path, s)) return false;
            // A failed branch must not leave its containers behind.
            Node* container = q.container;
            Node* object = q.builtinObject;
            // The search gives up once the computation is abandoned
            // (Ctrl-C, or too deep for the stack).
            if (abandoning()) return false;
            Node* left = leftOf(s);
            // True when the left operand ends the search: a value or a
            // method is found there.
            if (walkLeft(memory, [&](auto m) { return searchMembers(m, path, left, q) || q.method; }))
                return !q.method;
            q.container = container;
            q.builtinObject = object;
            s = rightOf(s);
            continue;
        }
        if (q.wantMethod && isBuiltinObject(s) && isOp(path, OpDot)) {
            q.builtinObject = s;
            if (const MethodEntry* m = methodOfPath(s, path)) {
                q.method = m;
                return false;
            }
        }
        if (compareTrees(leftOf(s), pathHead(path)) != 0) return false;
        if (!isOp(path, OpDot)) {
            q.value = rightOf(s);
            q.owned = false;
            return true;
        }
        q.container = rightOf(s);
        path = rightOf(path);
        s = rightOf(s);
    }
    return false;
}

[[gnu::noinline]] bool searchRemembering(Node* path, Node* s, ValueQuery& q) {
    WalkMemory memory;
    return searchMembers(&memory, path, s, q);
}
}  // namespace

bool findMember(Node* path, Node* s, ValueQuery& q) {
    unrememberedVisits = UNREMEMBERED_VISITS;
    return searchMembers(NoMemory{}, path, s, q);
}

Node* builtinObjectOfRecord(const Variable* v) {
    // The variable's value as getValue reads it inline; the rest (no
    // record, a lazy value) is left to the general lookup.
    if (!v || v->current > v->top) return nullptr;
    Node* s = v->slots[v->current];
    if ((s->kind & (K_OPERATOR | K_LAZY_PREFIX)) == (K_OPERATOR | K_LAZY_PREFIX)) return nullptr;
    // The left spine, as findMember would walk it before searching members.
    if (isOperator(s) && !isDefineNode(s)) {
        if (stackExhausted()) return nullptr;
        do s = leftOf(s);
        while (isOperator(s) && !isDefineNode(s));
    }
    return isBuiltinObject(s) ? s : nullptr;
}

ObjectNode* directMethodObject(Node* f, const MethodEntry** method) {
    if (!FAST_DIRECT_CALLS || !isOp(f, OpDot)) return nullptr;
    Node* head = leftOf(f);
    Node* rest = rightOf(f);
    if (!isAtom(head) || !isOp(rest, OpDot) || !isAtom(rightOf(rest))) return nullptr;
    Node* s = builtinObjectOfRecord(cachedRecordOf(head));
    if (!s) return nullptr;
    const MethodEntry* m = findMethod(s, textOf(rightOf(rest)));
    if (!m) return nullptr;
    *method = m;
    return asObject(s);
}

const MethodEntry* builtinMethodNamed(const Node* object, const Node* name) {
    return findMethod(object, textOf(name));
}

bool findPathValue(Node* path, ValueQuery& q) {
    Node* head = leftOf(path);
    Node* rest = rightOf(path);
    Node* container;
    if (isOp(head, OpDefine)) {
        if (q.wantMethod && isBuiltinObject(head) && isAtom(rest)) {
            if (const MethodEntry* m = findMethod(head, textOf(rest))) {
                q.builtinObject = head;
                q.method = m;
                return false;
            }
        }
        container = rightOf(head);
    } else if (isAtom(head) || isOp(head, OpDot)) {
        // Atoms and paths give borrowed values, valid while the table holds them.
        ValueQuery inner;
        if (!getValue(head, inner)) return false;
        container = inner.value;
    } else {
        return false;
    }
    q.container = container;
    return findMember(rest, container, q);
}

int assignMember(Node* target, Node* value) {
    Node* x = leftOf(target);
    Node* container;
    if (isOp(x, OpDefine)) {
        container = rightOf(x);
    } else if (isAtom(x)) {
        Variable* v = findVariableOf(x);
        if (!v) return 0;
        container = readValue(v, v->current);
    } else {
        return 0;
    }
    return storeMember(container, rightOf(target), value);
}
