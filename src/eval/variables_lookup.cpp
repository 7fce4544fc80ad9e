// Reading variables: the plain value step (getValue) and the lookup of
// referring nodes under '!' and '!!', with indirection through stored
// references and the merge of the referring nodes' prefix flags.
#include <bit>
#include <cstring>

#include "eval/eval.h"
#include "eval/variables.h"

namespace {

constexpr uint16_t CARRIED_FLAGS = F_BACKQUOTE | F_LESS | F_GREATER;
constexpr uint16_t PREFIX_BITS = 0x1FF0;  // F_BANG .. F_SLASH

// A '~' counts as part of a comparison («~>x», «~<x», «~<>x») when '<' or
// '>' is the highest prefix bit among F_BANG..F_SLASH; otherwise it is the
// referring node's polarity, already held in F_TRUE.
inline bool tildeIsComparison(uint16_t flags) {
    uint16_t highest = std::bit_floor(uint16_t(flags & PREFIX_BITS));
    return highest == F_GREATER || highest == F_LESS;
}

inline void mergeReferringFlags(uint16_t& acc, const Node* referring) {
    uint16_t f = referring->flags;
    acc |= f & CARRIED_FLAGS;
    if ((f & F_TILDE) && tildeIsComparison(f)) acc |= F_TILDE;
    if (!(f & F_TRUE)) acc ^= F_TRUE;
}

// The flags a found value gets from the accumulated ones.
inline uint16_t mergedFlags(uint16_t own, uint16_t acc) {
    uint16_t flags = own | (acc & (CARRIED_FLAGS | F_TILDE));
    if (!(acc & F_TRUE)) flags ^= F_TRUE;
    return flags;
}

// A private one-level copy of value (borrowed) carrying the flags.
__attribute__((noinline)) Node* copyWithFlags(Node* value, uint16_t flags) {
    Node* copy = copyNode(value);
    setFlags(copy, uint16_t(flags & ~F_STATIC));
    return copy;
}

// The found value (consumed) with the accumulated flags: itself when they
// change nothing, else a private one-level copy carrying them.
Node* withMergedFlags(Node* value, uint16_t acc) {
    uint16_t flags = mergedFlags(value->flags, acc);
    if (flags == value->flags) return value;
    Node* copy = copyWithFlags(value, flags);
    releaseTree(value);
    return copy;
}

// The same for a borrowed value: a new share of it, or the copy (made
// straight from it, so no share is taken only to be dropped).
inline Node* sharedWithMergedFlags(Node* value, uint16_t acc) {
    uint16_t flags = mergedFlags(value->flags, acc);
    if (flags == value->flags) return shareNode(value);
    return copyWithFlags(value, flags);
}

// A value used as a name under '!!' that is neither an atom nor an object:
// evaluated on a one-level copy. The result (owned) must be an atom, an
// object or a member path; null otherwise.
Node* evaluateNameValue(Node* value) {
    Node* copy = copyNode(value);
    int outcome = evaluate(&copy);
    if (outcome != EV_SUCCESS || (isOperator(copy) && !isOp(copy, OpDefine) && !isOp(copy, OpDot))) {
        releaseTree(copy);
        return nullptr;
    }
    return copy;
}

// Detects a chain of references that comes back to a node already passed
// (x holding «!x», or x and y holding each other): Brent's method, no
// allocation. Evaluation makes fresh nodes, so it restarts the detection.
struct CycleGuard {
    const Node* mark = nullptr;
    unsigned long power = 1;
    unsigned long steps = 0;
    bool revisits(const Node* n) {
        if (n == mark) return true;
        if (++steps == power) {
            mark = n;
            power <<= 1;
            steps = 0;
        }
        return false;
    }
    void restart() {
        mark = nullptr;
        power = 1;
        steps = 0;
    }
};

// getValue for an atom with its record v (null: none) found.
__attribute__((noinline)) bool getValueInRecord(Variable* v, ValueQuery& q) {
    if (!v || v->current > v->top) return false;  // a dormant record has top -1
    q.value = readValue(v, v->current);
    return true;
}

// The same for an atom the cache does not know.
__attribute__((noinline)) bool getValueUncached(Node* atom, ValueQuery& q) {
    return getValueInRecord(findVariableOfUncached(atom), q);
}

}  // namespace

bool getValueGeneral(Node* node, ValueQuery& q) {
    q.value = nullptr;
    q.owned = false;
    if (isAtom(node)) {
        // What getValue leaves: a record the cache does not know, a dormant
        // one, or a lazy value to expand first.
        Variable* v = cachedRecordOf(node);
        return v ? getValueInRecord(v, q) : getValueUncached(node, q);
    }
    switch (codeOf(node)) {
    case OpDefine:
        q.value = shareNode(rightOf(node));
        q.owned = true;
        return true;
    case OpDot: return findPathValue(node, q);
    default: return false;
    }
}

namespace {

// The general walk of lookup: stored references followed, '!!' values used
// as names, prefix flags merged along the way.
__attribute__((noinline)) bool followReferences(Node* referring, Node** result) {
    uint16_t acc = F_TRUE;
    Node* ref = referring;
    Node* ownedRef = nullptr;  // our reference to ref when it is not the caller's
    CycleGuard guard;
    for (;;) {
        mergeReferringFlags(acc, ref);
        bool useAsName = ref->flags & F_BANG2;
        ValueQuery q;
        bool found = getValue(ref, q);
        Node* value = found ? (q.owned ? q.value : shareNode(q.value)) : nullptr;
        if (ownedRef) releaseTree(ownedRef);
        ownedRef = nullptr;
        if (!value) return false;
        if ((value->flags & F_BANG) || (useAsName && (isAtom(value) || isOp(value, OpDefine)))) {
            // A stored reference such as «!y» is followed, not evaluated; under
            // '!!' an atom names a variable and an object stands for its content.
            if (guard.revisits(value)) {
                releaseTree(value);
                return false;
            }
            ref = ownedRef = value;
            continue;
        }
        if (useAsName) {
            Node* name = evaluateNameValue(value);
            releaseTree(value);
            if (!name) return false;
            guard.restart();
            ref = ownedRef = name;
            continue;
        }
        *result = withMergedFlags(value, acc);
        return true;
    }
}

// lookup for an atom without '!!' whose record v (null: none) has been
// found: one variable, a value that is not itself a reference. A value
// that is a reference takes the general walk.
__attribute__((noinline)) bool lookupInRecord(Node* referring, Variable* v, Node** result) {
    if (!v || v->current > v->top) return false;  // a dormant record has top -1
    Node* value = readValue(v, v->current);
    if (value->flags & F_BANG) return followReferences(referring, result);
    uint16_t acc = F_TRUE;
    mergeReferringFlags(acc, referring);
    *result = sharedWithMergedFlags(value, acc);
    return true;
}

// The plain «!name», its record v found by the search (the cache did not
// know it): not negated and with no prefix to pass on, a variable whose
// value is neither a reference nor a lazy front part gets a share of that
// value (a saturated count takes the general path, which copies). False
// when the general path decides.
inline bool sharePlainValue(const Node* referring, const Variable* v, Node** result) {
    constexpr uint16_t PLAIN_MASK = CARRIED_FLAGS | F_TILDE | F_TRUE;
    if ((referring->flags & PLAIN_MASK) != F_TRUE || v->current > v->top) return false;
    Node* value = v->slots[v->current];
    // The header word (flags, then kind) tested for a reference or a lazy
    // node, and the count for a saturated one: all of its bits set.
    uint32_t header;
    memcpy(&header, value, 4);
    if (isReferenceOrLazyHeader(header) || value->kind >= K_REFCOUNT) return false;
    *result = shareNode(value);
    return true;
}

// lookup for an atom the cache does not know.
__attribute__((noinline)) bool lookupUncached(Node* referring, Node** result) {
    Variable* v = findVariableOfUncached(referring);
    if (v && sharePlainValue(referring, v, result)) return true;
    return lookupInRecord(referring, v, result);
}

}  // namespace

bool lookupGeneral(Node* referring, Node** result) {
    // An operator node or '!!': one test of the header word (flags, then kind).
    uint32_t header;
    memcpy(&header, referring, 4);
    if (header & (uint32_t(K_OPERATOR) << 16 | F_BANG2)) return followReferences(referring, result);
    // The plain case with a record the cache knows was lookup's.
    Variable* v = cachedRecordOf(referring);
    if (!v) return lookupUncached(referring, result);
    return lookupInRecord(referring, v, result);
}
