// The evaluation loop: control operators, success and failure, result
// construction, and the dispatcher result codes.
#pragma once

#include "eval/state.h"
#include "store/store.h"

enum : int {
    EV_FAILURE = 0,
    EV_SUCCESS = 1,
    EV_FENCED = 64,
};

enum : int {
    CALL_FAILED = 0,
    CALL_DONE = 1,
    CALL_FUNCTION = 2,
    CALL_METHOD = 3,
    CALL_METHOD_DONE = 4,
    CALL_OBJECT_METHOD = 5,
};

// Evaluates the tree in *slot in place until its root has F_DONE. The slot's
// reference is handed over; on return the slot holds the result, owned by
// the caller. Returns EV_SUCCESS, EV_FAILURE or EV_FENCED. A finished root
// is answered inline; evaluateSteps runs the loop.
int evaluateSteps(Node** slot);
inline int evaluate(Node** slot) {
    const Node* n = *slot;
    if (n->flags & F_DONE) return (n->flags & F_TRUE) ? EV_SUCCESS : (n->flags & F_BACKQUOTE);
    return evaluateSteps(slot);
}

// Ways a dissolving operator node hands its result to one operand.
enum KeepVariant {
    KEEP_LEFT_SUCCEEDED,
    KEEP_LEFT_FAILED,
    KEEP_LEFT_OWN_FENCE,
    KEEP_RIGHT_SUCCEEDED,
};
// Whether keepOperand would change the kept operand, whose flags are read.
inline bool keepChanges(uint16_t nodeFlags, const Node* kept, KeepVariant variant) {
    bool toggle = variant == KEEP_LEFT_FAILED ? (nodeFlags & F_TRUE) : !(nodeFlags & F_TRUE);
    uint16_t fence = nodeFlags & F_BACKQUOTE;
    if (variant == KEEP_LEFT_OWN_FENCE) return toggle || ((kept->flags & F_BACKQUOTE) != fence);
    return toggle || (fence && !(kept->flags & F_BACKQUOTE));
}
// The flags keepOperand gives the kept operand, whose flags are keptFlags.
inline uint16_t keptFlags(uint16_t nodeFlags, uint16_t kept, KeepVariant variant) {
    if (variant == KEEP_LEFT_FAILED ? (nodeFlags & F_TRUE) : !(nodeFlags & F_TRUE)) kept ^= F_TRUE;
    uint16_t fence = nodeFlags & F_BACKQUOTE;
    if (variant == KEEP_LEFT_OWN_FENCE) return uint16_t((kept & ~F_BACKQUOTE) | fence);
    return uint16_t(kept | fence);
}
// keepOperand for a kept operand that changes: a private copy (or the node
// itself) with the merged flags. Consumes kept, returns the result (owned).
Node* changeKept(uint16_t nodeFlags, Node* kept, KeepVariant variant);
// Merges the dissolving node's flags (nodeFlags) into the kept operand
// (consumed) by the variant's rule and returns the result (owned).
// Inline: most kept operands need no change and are handed back as they are.
inline Node* keepOperand(uint16_t nodeFlags, Node* kept, KeepVariant variant) {
    if (!keepChanges(nodeFlags, kept, variant)) return kept;
    return changeKept(nodeFlags, kept, variant);
}

// mergeResultFlags (the parser's), with its commonest case decided inline:
// the flags of a succeeding node without fence or comparison prefix change
// nothing.
void mergeResultFlags(Node** slot, uint16_t flags);
inline void mergeResultFlagsInline(Node** slot, uint16_t flags) {
    if ((flags & (F_TRUE | F_BACKQUOTE | F_LESS | F_GREATER)) != F_TRUE) mergeResultFlags(slot, flags);
}

// Dissolves the private operator node in *slot into one operand: the other
// operand is released, the node's storage freed, and the result stored.
void dissolveInto(Node** slot, bool keepRight, KeepVariant variant);

// Rotates a left-nested chain of n's own operator into the right spine.
// n must be private. True when anything rotated.
bool reassociateChain(Node* n);
// Applies a rule (a '.' node: local names, body) to the node in *slot with
// arg bound to it. 1 when the rule succeeded and replaced the node.
int applyRule(Node** slot, Node* rule);
