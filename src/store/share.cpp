// Share counts, copies and release of trees.
#include "store/store.h"

void writeLimbTextNow(Node* atom) { storeState.limbTextWriter(atom); }

void dropMarkedReference(Node* n) {
    if (isDefineNode(n) && (asOp(n)->objectWord & OBJ_COUNT_MASK)) {
        asOp(n)->objectWord -= OBJ_COUNT_UNIT;
        return;
    }
    if constexpr (STORE_CHECKS)
        if (!(n->kind & K_REFCOUNT)) storeInvariantBroken("a share count below zero", n);
    n->kind -= K_ONE_REF;
    if (!isDefineNode(n) && !(n->kind & K_REFCOUNT)) storeState.preparedRootLeftAlone(n);
}

bool isSaturated(const Node* n) { return (n->kind & K_REFCOUNT) == K_REFCOUNT && !isDefineNode(n); }

void addReference(Node* n) {
    if ((n->kind & K_REFCOUNT) == K_REFCOUNT)
        asOp(n)->objectWord += OBJ_COUNT_UNIT;  // only '=' nodes get here
    else
        n->kind += K_ONE_REF;
}

constexpr uint16_t LAST_UNSATURATED_KIND = K_REFCOUNT - 1;

Node* shareAboveWatermark(Node* n) {
    if (n->kind > storeState.maxSharedKind) {
        storeState.maxSharedKind = n->kind;
        storeState.shareWatermark = storeState.maxSharedKind < LAST_UNSATURATED_KIND
                                        ? storeState.maxSharedKind
                                        : LAST_UNSATURATED_KIND;
    }
    if ((n->kind & K_REFCOUNT) != K_REFCOUNT) {
        n->kind += K_ONE_REF;
        return n;
    }
    if (isSaturated(n)) return copyNode(n);
    addReference(n);
    return n;
}

void replaceWithShareSlow(Node** slot, Node* value) {
    Node* old = *slot;
    *slot = shareNode(value);
    releaseTree(old);
}

int callBuiltinMethod(Node* object, const char* name) {
    if (!(asOp(object)->objectWord & OBJ_BUILTIN)) return 0;
    const BuiltinClass* c = asObject(object)->builtinClass;
    if (!c) return 0;
    const MethodEntry* m = c->methods;
    for (; m->name; ++m) {
        if (strcmp(m->name, name) == 0) {
            if (!m->function) return 0;
            m->function(asObject(object), nullptr);
            return 1;
        }
    }
    return 0;
}

static inline bool isConstructedObject(const Node* n) {
    return isDefineNode(n) && (asOp(n)->objectWord & OBJ_CONSTRUCTED);
}

// Runs the destructors of a dying object while its members are intact.
// Returns false when the die method took a reference of its own.
static bool runDestructors(Node* n) {
    asOp(n)->objectWord &= ~OBJ_CONSTRUCTED;
    if (storeState.dieHook) storeState.dieHook(n);
    if (asOp(n)->objectWord & OBJ_BUILTIN) callBuiltinMethod(n, "Die");
    if (n->kind & K_REFCOUNT) {
        dropReference(n);
        return false;
    }
    return true;
}

// A private atom given up: a block of the pools is never a start-up
// constant (those are static storage), so only other blocks are asked.
inline void releaseAtom(Node* n) {
    if (isPoolBlock(n) || !isStartupConstant(n)) freeBlock(n);
}

// A shared node loses one reference and a private atom is freed: true. Any
// other node is left for the caller.
inline bool releasedAsLeaf(Node* n) {
    if (n->kind & K_REFCOUNT) {
        dropReference(n);
        return true;
    }
    if (isAtom(n)) {
        releaseAtom(n);
        return true;
    }
    return false;
}

// Iterates along right operands; a private left operand is rotated into the
// right spine instead of being released by recursion, so no tree shape
// deepens the stack (only objects with destructors recurse).
[[gnu::noinline]] static void releaseWalk(Node* n) {
    for (;;) {
        if (releasedAsLeaf(n)) return;
        if (isConstructedObject(n) && !runDestructors(n)) return;
        Node* left = leftOf(n);
        if (isOperator(left) && !(left->kind & K_REFCOUNT) && !isConstructedObject(left)) {
            setLeft(n, rightOf(left));
            setRight(left, n);
            n = left;
            continue;
        }
        Node* right = rightOf(n);
        freeBlock(n);
        releaseTree(left);
        n = right;
    }
}

// The commonest shapes are released here, in the walk's order: a lone atom,
// and a node other than '=' whose left operand is an atom or shared (an
// application over a name, a sum over a number), with a right operand that
// is shared or an atom. Everything else goes to the walk.
void releaseUnshared(Node* n) {
    if (releasedAsLeaf(n)) return;
    if (!FAST_RELEASE) return releaseWalk(n);
    Node* left = leftOf(n);
    if (!isDefineNode(n) && (isAtom(left) || (left->kind & K_REFCOUNT))) {
        Node* right = rightOf(n);
        freeBlock(n);
        releasedAsLeaf(left);
        if (releasedAsLeaf(right)) return;
        n = right;
    }
    releaseWalk(n);
}

Node* newAtom(const char* text, size_t length, uint16_t flags, uint16_t kind) {
    Node* a = static_cast<Node*>(allocateBlock(length + 5));
    initHeader(a, flags, kind);
    memcpy(textOf(a), text, length);
    textOf(a)[length] = 0;
    return a;
}

Node* newOperator(unsigned code, uint16_t flags, Node* left, Node* right) {
    size_t size = code == OpDefine ? OBJECT_NODE_SIZE : OPERATOR_NODE_SIZE;
    OperatorNode* n = static_cast<OperatorNode*>(allocateBlock(size));
    initHeader(n, flags, uint16_t(code));
    n->objectWord = 0;
    n->left = left;
    n->right = right;
    return n;
}

Node* copyAtom(const Node* atom) {
    if (isLimbForm(atom)) {
        // The limbs are copied as they are; the copy writes its own text
        // when it needs one.
        Node* a = static_cast<Node*>(allocateBlock(limbFormBlockSize(atom)));
        memcpy(a, atom, limbFormUsedBytes(atom));
        a->kind &= K_WITHOUT_COUNT;
        return a;
    }
    size_t n = strlen(textOf(atom));
    Node* a = static_cast<Node*>(allocateBlock(n + 5));
    memcpy(a, atom, 4 + n + 1);
    a->kind &= K_WITHOUT_COUNT;
    return a;
}

Node* copyAtomPlain(const Node* atom) {
    Node* a = copyAtom(atom);
    clearFlags(a, F_STATIC);
    return a;
}

void assignAtomCopy(Node** slot, const Node* atom) {
    Node* copy = copyAtomPlain(atom);
    releaseTree(*slot);
    *slot = copy;
}

Node* allocateLike(const Node* n) {
    if (!isDefineNode(n)) {
        OperatorNode* c = static_cast<OperatorNode*>(allocateBlock(OPERATOR_NODE_SIZE));
        c->objectWord = 0;
        return c;
    }
    if (asOp(n)->objectWord & OBJ_BUILTIN) {
        ObjectNode* c = static_cast<ObjectNode*>(allocateBlock(BUILTIN_OBJECT_SIZE));
        c->objectWord = OBJ_BUILTIN;
        c->builtinClass = static_cast<const ObjectNode*>(n)->builtinClass;
        c->instance = nullptr;
        return c;
    }
    OperatorNode* c = static_cast<OperatorNode*>(allocateBlock(OBJECT_NODE_SIZE));
    c->objectWord = 0;
    return c;
}

Node* copyNode(Node* n) {
    if (isAtom(n)) return copyAtom(n);
    OperatorNode* c = asOp(allocateLike(n));
    initHeader(c, n->flags, n->kind & K_WITHOUT_COUNT);
    c->left = shareNode(leftOf(n));
    c->right = shareNode(rightOf(n));
    return c;
}

Node* copyForWriting(Node* n) {
    dropReference(n);
    return copyNode(n);
}

Node* copyFrontPart(Node* chain, const Node* tail) {
    Node* result;
    Node** out = &result;
    Node* r = chain;
    for (;;) {
        if (isAtom(r)) {
            *out = copyAtom(r);
            break;
        }
        if (rightOf(r) == tail) {
            *out = shareNode(leftOf(r));
            break;
        }
        OperatorNode* c = asOp(allocateLike(r));
        initHeader(c, r->flags, r->kind & K_WITHOUT_COUNT);
        c->left = shareNode(leftOf(r));
        *out = c;
        out = &c->right;
        r = rightOf(r);
    }
    return result;
}

void expandLazyPrefix(Node** slot) {
    Node* lazy = *slot;
    *slot = copyFrontPart(leftOf(lazy), rightOf(lazy));
    releaseTree(lazy);
}
