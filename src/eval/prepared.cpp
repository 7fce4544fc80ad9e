// Making and dropping prepared bodies: the walk of a tree into steps, the
// table the roots' objectWord indexes, the records the steps pin, and the
// orphans dropped at safe points. The memory of the steps and the table
// is ordinary heap memory, not blocks of the store: it is not counted
// among the live blocks, and a body that cannot have it is run without.
#include "eval/prepared.h"

#include <cstdlib>
#include <cstring>

#include "eval/eval_steps.h"
#include "eval/variables.h"
#include "match/match.h"
#include "store/census.h"

namespace {

uint32_t tableSize = 0;           // entries of preparedBodies
uint32_t tableUsed = 0;           // entries handed out at least once
uint32_t* freeIndexes = nullptr;  // entries given back, a stack
uint32_t freeCount = 0;
// The entries of the bodies that became orphans and are not yet dropped.
uint32_t* orphanList = nullptr;
uint32_t orphanCount = 0;

// The steps of one body stop at this many; a larger tree is run the general
// way from where its steps end. Operators nested deeper than the limit
// below are left to the general way too, so that the walk's recursion
// stays shallow whatever the tree.
constexpr uint32_t MAX_STEPS = 4096;
constexpr int MAX_DEPTH = 200;

// ---- the walk --------------------------------------------------------------

// The number of nodes of a tree, up to the budget (a shared part is
// counted, and prepared, once for each place it is reached from): room
// for its steps.
uint32_t countNodes(const Node* n, int depth, uint32_t budget) {
    uint32_t count = 0;
    while (count < budget) {
        ++count;
        if ((n->flags & F_DONE) || isAtom(n) || depth >= MAX_DEPTH) return count;
        count += countNodes(leftOf(n), depth + 1, budget - count);
        n = rightOf(n);
        ++depth;
    }
    return budget;
}

// A call of a user function by a plain name: «name$arg», or «name'arg»
// that the dispatcher hands to applyFunction in the same way.
bool isPlainCallOfName(const Node* n) {
    const Node* name = leftOf(n);
    return (n->flags & (F_TRUE | F_BACKQUOTE | F_LESS | F_GREATER)) == F_TRUE && !(n->kind & K_LAZY_PREFIX) &&
           isAtom(name) && (name->flags & F_DONE) && !mayBeDispatchedName(name);
}

struct Builder {
    PreparedStep* steps;
    uint32_t used;
    uint32_t capacity;
};

MatchForm matchFormOf(const Node* m) {
    if (m->flags & F_AT) return MATCH_STRING;
    const Node* p = rightOf(m);
    if (!isAtom(p)) return MATCH_TREE;
    if (isPlainBind(p)) return MATCH_BIND;
    if (isPlainComparison(p)) return MATCH_COMPARE;
    if (isReferringComparison(p)) return MATCH_REFERRED;
    return MATCH_ATOM;
}

PreparedStep* walk(Builder& b, Node* n, int depth, uint32_t reserve);

// ---- tailored steps ------------------------------------------------------------

// A '+' of a plain reference and a nonzero plain number constant, under
// flags that leave a sum of two numbers to the number adder.
uint8_t sumFormOf(const PreparedStep* s) {
    if (!FAST_TAILORED_STEPS || s->left->op != STEP_REFERENCE || s->right->op != STEP_DONE ||
        (s->flags & (F_TRUE | F_BACKQUOTE | F_LESS | F_GREATER)) != F_TRUE)
        return 0;
    const Node* k = s->right->node;
    bool plainNumber = isAtom(k) && (k->kind & (K_NUMBER | K_OPERATOR | K_ZERO)) == K_NUMBER &&
                       (k->flags & F_TRUE) && !(k->flags & F_NON_ORDER_PREFIXES);
    return plainNumber ? SUM_REFERENCE_CONSTANT : 0;
}

// «h..name»: the shape whose object directMethodObject finds from the
// variable h.
bool isMethodPathOfName(const Node* f) {
    const Node* rest = rightOf(f);
    return isAtom(leftOf(f)) && isOp(rest, OpDot) && isAtom(rightOf(rest));
}

// The orders a comparison pattern's prefixes match ('<', '>', both, or
// neither for equality), all reversed by '~'.
uint16_t ordersOf(uint16_t f) {
    uint16_t orders = 0;
    if (f & F_LESS) orders |= ORDER_LESS;
    if (f & F_GREATER) orders |= ORDER_GREATER;
    if (!(f & (F_LESS | F_GREATER))) orders = ORDER_EQUAL;
    if (f & F_TILDE) orders ^= ORDER_LESS | ORDER_GREATER | ORDER_EQUAL;
    return orders;
}

// The tailored form of a '&' or '|' step by its left operand, a ':' without
// fence: a bind of the sum of a reference and a constant after '&', or a
// reference compared with a number or a referred atom (no fence, no kind
// test; a referred value is tested when it is read). Sets the comparison's
// orders.
uint8_t chainFormOf(const PreparedStep* s) {
    PreparedStep* l = const_cast<PreparedStep*>(s->left);
    if (!FAST_TAILORED_STEPS || l->op != STEP_MATCH || (l->flags & (F_TRUE | F_BACKQUOTE)) != F_TRUE)
        return CHAIN_GENERAL;
    if (l->form == MATCH_BIND)
        return s->code == OpAnd && l->left->op == STEP_SUM && l->left->form == SUM_REFERENCE_CONSTANT
                   ? CHAIN_INCREMENT
                   : CHAIN_GENERAL;
    if (l->left->op != STEP_REFERENCE) return CHAIN_GENERAL;
    const Node* p = rightOf(l->node);
    if (l->form == MATCH_COMPARE) {
        constexpr uint16_t UNCOMPARABLE_NUMBER = F_QUERY | F_BACKQUOTE | F_BANG | F_BANG2;
        if ((p->kind & (K_OPERATOR | K_NUMBER)) != K_NUMBER || (p->flags & UNCOMPARABLE_NUMBER))
            return CHAIN_GENERAL;
    } else if (l->form != MATCH_REFERRED || (p->flags & F_BACKQUOTE)) {
        return CHAIN_GENERAL;
    }
    l->orders = ordersOf(p->flags);
    return CHAIN_COMPARE;
}

PreparedStep* newStep(Builder& b, Node* n, StepOp op) {
    PreparedStep* s = &b.steps[b.used++];
    memset(s, 0, sizeof *s);
    s->op = op;
    s->node = n;
    s->flags = n->flags;
    s->code = isOperator(n) ? uint8_t(codeOf(n)) : 0;
    return s;
}

PreparedStep* doneStep(Builder& b, Node* n) {
    PreparedStep* s = newStep(b, n, STEP_DONE);
    s->outcome = uint16_t(outcomeOf(n));
    return s;
}

// The steps of the two operands of n (the step s), each from its own walk;
// the left one leaves room for the right one.
void walkOperands(Builder& b, PreparedStep* s, Node* n, int depth, uint32_t reserve) {
    s->left = walk(b, leftOf(n), depth + 1, reserve + 1);
    s->right = walk(b, rightOf(n), depth + 1, reserve);
}

// The step of n and its operands', leaving `reserve` steps free for the
// operands still to come. An operator node is taken apart only when there
// is room for it and two operand steps besides the reserve, and when it
// lies within the depth limit; otherwise it is one general step.
PreparedStep* walk(Builder& b, Node* n, int depth, uint32_t reserve) {
    if (n->flags & F_DONE) return doneStep(b, n);
    if (isAtom(n)) {
        if (!isPlainReferringHeader(n)) return newStep(b, n, STEP_LOOKUP);
        PreparedStep* s = newStep(b, n, STEP_REFERENCE);
        s->record = pinRecordOf(n);
        return s;
    }
    if ((n->kind & K_LAZY_PREFIX) || depth >= MAX_DEPTH || b.used + 3 + reserve > b.capacity)
        return newStep(b, n, STEP_GENERAL);
    PreparedStep* s;
    switch (codeOf(n)) {
    case OpAnd:
    case OpOr:
        s = newStep(b, n, STEP_CONTROL);
        walkOperands(b, s, n, depth, reserve);
        s->rightChanges = keepChanges(n->flags, rightOf(n), KEEP_RIGHT_SUCCEEDED);
        s->form = chainFormOf(s);
        return s;
    case OpMatch:
        s = newStep(b, n, STEP_MATCH);
        s->form = matchFormOf(n);
        s->left = walk(b, leftOf(n), depth + 1, reserve);
        if (s->form == MATCH_BIND || s->form == MATCH_REFERRED) s->record = pinRecordOf(rightOf(n));
        return s;
    case OpPlus:
    case OpTimes:
        s = newStep(b, n, codeOf(n) == OpPlus ? STEP_SUM : STEP_PRODUCT);
        walkOperands(b, s, n, depth, reserve);
        if (s->op == STEP_SUM) s->form = sumFormOf(s);
        return s;
    case OpApply:
    case OpQuote: {
        bool quote = codeOf(n) == OpQuote;
        if (isPlainCallOfName(n)) {
            s = newStep(b, n, STEP_CALL);
            s->record = pinRecordOf(leftOf(n));
        } else {
            s = newStep(b, n, STEP_APPLY);
            Node* f = leftOf(n);
            // A member path of a method call is shared as it stands.
            if (isOp(f, OpDot) && !(f->flags & F_DONE) && isInertPath(f)) {
                s->form = APPLY_INERT_PATH;
                if (FAST_TAILORED_STEPS && isMethodPathOfName(f)) {
                    s->form = APPLY_METHOD;
                    s->record = pinRecordOf(leftOf(f));
                }
            } else
                s->left = walk(b, f, depth + 1, reserve + 1);
        }
        if (!quote) s->right = walk(b, rightOf(n), depth + 1, reserve);
        return s;
    }
    case OpDot:
        if (n->flags & F_BANG) return newStep(b, n, STEP_GENERAL);
        s = newStep(b, n, STEP_PAIR);
        if (isInertPath(n))
            s->form = 1;
        else
            walkOperands(b, s, n, depth, reserve);
        return s;
    default: return newStep(b, n, STEP_GENERAL);
    }
}

// The local names of a function, in the order pushValue visits them (left
// subtrees first).
uint32_t countNames(const Node* names) {
    uint32_t count = 1;
    while (isOperator(names)) {
        count += countNames(leftOf(names));
        names = rightOf(names);
    }
    return count;
}
void listNames(Node* names, Node** out, uint32_t* at) {
    while (isOperator(names)) {
        listNames(leftOf(names), out, at);
        names = rightOf(names);
    }
    out[(*at)++] = names;
}

// ---- the checking build's fingerprint ----------------------------------------

inline uint64_t mix(uint64_t h, uint64_t v) { return (h ^ v) * 0x100000001B3ull; }

uint64_t fingerprintOf(const PreparedBody* p) {
    uint64_t h = 0xCBF29CE484222325ull;
    h = mix(h, p->root->flags | uint64_t(p->root->kind & K_WITHOUT_COUNT) << 16);
    h = mix(h, reinterpret_cast<uintptr_t>(leftOf(p->root)));
    h = mix(h, reinterpret_cast<uintptr_t>(rightOf(p->root)));
    for (uint32_t i = 0; i < p->stepCount; ++i) {
        const Node* n = p->steps[i].node;
        // A long number's limb form is no change of the tree: its text may
        // be written at any time, which clears the mark.
        uint16_t kind = n->kind & K_WITHOUT_COUNT & (isOperator(n) ? K_WITHOUT_COUNT : ~K_LIMB_FORM);
        h = mix(h, n->flags | uint64_t(kind) << 16);
        if (isOperator(n)) {
            h = mix(h, reinterpret_cast<uintptr_t>(leftOf(n)));
            h = mix(h, reinterpret_cast<uintptr_t>(rightOf(n)));
        } else {
            for (const char* t = textOf(n); *t; ++t) h = mix(h, uint8_t(*t));
        }
    }
    for (uint32_t i = 0; i < p->localCount; ++i) h = mix(h, reinterpret_cast<uintptr_t>(p->localNames[i]));
    return h;
}

// ---- the table -----------------------------------------------------------------

bool reserveIndex(uint32_t* index) {
    if (freeCount) {
        *index = freeIndexes[--freeCount];
        return true;
    }
    if (tableUsed == tableSize) {
        uint32_t size = tableSize ? tableSize * 2 : 64;
        void* grown = realloc(evalState.preparedBodies, size * sizeof(PreparedBody*));
        if (!grown) return false;
        evalState.preparedBodies = static_cast<PreparedBody**>(grown);
        void* indexes = realloc(freeIndexes, size * sizeof(uint32_t));
        if (!indexes) return false;
        freeIndexes = static_cast<uint32_t*>(indexes);
        void* orphans = realloc(orphanList, size * sizeof(uint32_t));
        if (!orphans) return false;
        orphanList = static_cast<uint32_t*>(orphans);
        tableSize = size;
    }
    *index = tableUsed++;
    return true;
}

void unpinSteps(PreparedBody* p) {
    for (uint32_t i = 0; i < p->stepCount; ++i)
        if (Variable* v = p->steps[i].record) unpinRecord(v);
    for (uint32_t i = 0; i < p->localCount; ++i)
        if (Variable* v = p->localRecords[i]) unpinRecord(v);
}

// Gives up a prepared body: its entry, its pins and its memory; then its
// share of the root, which frees the root when nothing else holds it.
void dropBody(PreparedBody* p) {
    Node* root = p->root;
    asOp(root)->objectWord = 0;
    evalState.preparedBodies[p->index] = nullptr;
    freeIndexes[freeCount++] = p->index;
    if (p->orphaned) --evalState.orphanedBodies;
    unpinSteps(p);
    free(p->steps);
    free(p->localNames);
    free(p);
    releaseTree(root);
}

// The store's word that a root is held by its prepared body alone.
void onRootLeftAlone(Node* root) {
    PreparedBody* p = evalState.preparedBodies[asOp(root)->objectWord - 1];
    if (p->orphaned) return;
    p->orphaned = true;
    ++evalState.orphanedBodies;
    orphanList[orphanCount++] = p->index;  // each body is in the list at most once
}

// The roots run once without a prepared body, by address: a tree run only
// once (a value evaluated through a lookup, a quotation made for one
// call) is not worth preparing. A root is prepared when it is run again.
// Two roots whose entries collide may both go unprepared for a while; an
// address used again by another tree only has it prepared a run earlier.
constexpr unsigned SEEN_BITS = 10;
const Node* seenRoots[size_t(1) << SEEN_BITS];

inline bool seenBefore(const Node* root) {
    const Node*& entry = seenRoots[(reinterpret_cast<uintptr_t>(root) >> 4) & ((1u << SEEN_BITS) - 1)];
    if (entry == root) return true;
    entry = root;
    return false;
}

}  // namespace

PreparedBody* prepareBody(Node* root) {
    // Room for one more share without saturating: a saturated root would
    // be copied by every share, so it is not held.
    if ((root->kind & K_REFCOUNT) >= K_REFCOUNT - K_ONE_REF || (root->flags & F_DONE) ||
        (root->kind & K_LAZY_PREFIX) || isDefineNode(root) || !seenBefore(root))
        return nullptr;
    dropOrphanedBodies();
    // The store and the table call back once a body exists.
    storeState.preparedRootLeftAlone = onRootLeftAlone;
    dropPreparedBodiesHook = dropAllPreparedBodies;
    bool function = isOp(root, OpDot);
    Node* body = function ? rightOf(root) : root;
    uint32_t capacity = countNodes(body, 0, MAX_STEPS) + 3;
    PreparedBody* p = static_cast<PreparedBody*>(calloc(1, sizeof(PreparedBody)));
    PreparedStep* steps = static_cast<PreparedStep*>(malloc(capacity * sizeof(PreparedStep)));
    uint32_t index;
    if (!p || !steps || !reserveIndex(&index)) {
        free(p);
        free(steps);
        return nullptr;
    }
    p->root = root;
    p->index = index;
    p->function = function;
    if (function) {
        Node* names = leftOf(root);
        p->noLocals = isAtom(names) && textOf(names)[0] == 0;
        if (!p->noLocals) {
            uint32_t count = countNames(names);
            void* lists = calloc(count, sizeof(Node*) + sizeof(Variable*));
            if (!lists) {
                free(p);
                free(steps);
                freeIndexes[freeCount++] = index;
                return nullptr;
            }
            p->localNames = static_cast<Node**>(lists);
            p->localRecords = reinterpret_cast<Variable**>(p->localNames + count);
            uint32_t at = 0;
            listNames(names, p->localNames, &at);
            p->localCount = count;
            for (uint32_t i = 0; i < count; ++i) p->localRecords[i] = pinRecordOf(p->localNames[i]);
        }
    }
    Builder b{steps, 0, capacity};
    p->body = walk(b, body, 0, 0);
    p->steps = steps;
    p->stepCount = b.used;
    if constexpr (STORE_CHECKS) p->fingerprint = fingerprintOf(p);
    evalState.preparedBodies[index] = p;
    asOp(root)->objectWord = index + 1;
    shareNode(root);  // the root's count has room: this is the root itself
    return p;
}

void dropOrphanedBodiesNow() {
    // A drop can run code (a die method of an object left in the tree),
    // which can make new orphans: they join the end of the list and are
    // met by this loop; a safe point met inside it leaves them to it.
    static bool dropping = false;
    if (dropping) return;
    dropping = true;
    for (uint32_t i = 0; i < orphanCount;) {
        PreparedBody* p = evalState.preparedBodies[orphanList[i]];
        if (p->running) {  // dropped at a later safe point
            ++i;
            continue;
        }
        orphanList[i] = orphanList[--orphanCount];
        if (isShared(p->root)) {  // held again: not an orphan any more
            p->orphaned = false;
            --evalState.orphanedBodies;
            continue;
        }
        dropBody(p);
    }
    dropping = false;
}

void dropAllPreparedBodies() {
    orphanCount = 0;
    for (uint32_t i = 0; i < tableUsed; ++i)
        if (PreparedBody* p = evalState.preparedBodies[i]) dropBody(p);
}

void censusPreparedBodies(StoreCensus* census) {
    for (uint32_t i = 0; i < tableUsed; ++i)
        if (PreparedBody* p = evalState.preparedBodies[i]) countReference(census, p->root);
}

void checkPreparedTree(const PreparedBody* p) {
    if constexpr (STORE_CHECKS)
        if (fingerprintOf(p) != p->fingerprint)
            storeInvariantBroken("a prepared body whose tree changed", p->root);
}
