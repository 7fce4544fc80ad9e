// Bindings made by the matchers: a pattern variable bound to a subject or to
// the front part of a list (held lazily until it is read), and a variable
// bound to a new atom made from a piece of text.
#include <cstring>

#include "eval/variables.h"

namespace {

// A lazy prefix node standing for copyFrontPart(subject, tail) without
// copying: it holds one reference to each of them. Owned by the caller.
Node* makeLazyPrefix(Node* subject, Node* tail) {
    OperatorNode* lazy = asOp(allocateLike(subject));
    initHeader(lazy, subject->flags, uint16_t((subject->kind & K_CODE) | K_LAZY_PREFIX));
    addReference(subject);
    addReference(tail);
    lazy->left = subject;
    lazy->right = tail;
    return lazy;
}

// bindPatternVariable for a start-up constant or a front part of a list.
__attribute__((noinline)) int bindCopyOrFrontPart(Node* target, Node* subject, Node* tail) {
    if (subject->flags & F_STATIC) return assignConsumed(target, copyAtomPlain(subject));
    if (rightOf(subject) == tail) return assign(target, leftOf(subject));
    // Only a variable's own slot expands a lazy node when it is read; a
    // member or object target gets the copy at once, and so does a node
    // whose share count cannot be raised.
    if (isOperator(target) || isSaturated(subject) || isSaturated(tail))
        return assignConsumed(target, copyFrontPart(subject, tail));
    return assignConsumed(target, makeLazyPrefix(subject, tail));
}

}  // namespace

int bindPatternVariable(Node* target, Node* subject, Node* tail) {
    // The usual binding, the whole subject, saves no registers.
    if (!(subject->flags & F_STATIC) && (!tail || isAtom(subject))) return assign(target, subject);
    return bindCopyOrFrontPart(target, subject, tail);
}

int bindText(Node* target, const char* text, size_t length) {
    Node* atom = newAtom(text, length, F_TRUE | F_DONE, 0);
    char* t = textOf(atom);
    uint16_t cls = classifySignedNumberText(t);
    if (cls & K_NEGATIVE) memmove(t, t + 1, length);  // the sign becomes the mark
    setKind(atom, cls);
    return assignConsumed(target, atom);
}
