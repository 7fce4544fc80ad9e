// Blank and comma lists: elements evaluated left to right along the right
// spine (a loop, not recursion), empty atoms dropped from blank lists,
// left-nested sublists flattened.
#include "algebra/normalise.h"
#include "eval/eval.h"

namespace {

// Replaces a shared spine node by a private one-level copy.
inline Node* privateSpineNode(Node** link) {
    Node* n = *link;
    if (isShared(n)) {
        n = makeWritable(n);
        *link = n;
    }
    return n;
}

inline bool isPendingSpine(const Node* n, unsigned code) {
    return isOp(n, code) && !(n->flags & F_DONE);
}

// Re-associates each spine node and marks the nodes below the top
// evaluated, stopping at the first that already was.
void finishSpine(Node* top, unsigned code) {
    Node* n = top;
    for (;;) {
        bool rotated = reassociateChain(n);
        if (rotated && n != top) n->flags |= F_DONE;
        Node* next = rightOf(n);
        if (!isOp(next, code) || (next->flags & F_DONE)) break;
        next->flags |= F_DONE;
        n = next;
    }
}

}  // namespace

void normaliseCommaList(Node** slot) {
    Node* n = *slot;
    while (isPendingSpine(rightOf(n), OpComma)) {
        evaluate(&leftOf(n));
        n = privateSpineNode(&rightOf(n));
    }
    evaluate(&leftOf(n));
    evaluate(&rightOf(n));
    finishSpine(*slot, OpComma);
}

void normaliseBlankList(Node** slot) {
    Node** link = slot;
    Node** above = nullptr;  // link of the spine node whose right link is `link`
    Node* n = *slot;
    while (isPendingSpine(rightOf(n), OpBlank)) {
        evaluate(&leftOf(n));
        if (isEmptyAtom(leftOf(n))) {
            dissolveInto(link, true, KEEP_RIGHT_SUCCEEDED);
            n = *link;
        } else {
            above = link;
            link = &rightOf(n);
            n = *link;
        }
        n = privateSpineNode(link);
    }
    evaluate(&leftOf(n));
    evaluate(&rightOf(n));
    if (isEmptyAtom(leftOf(n)))
        dissolveInto(link, true, KEEP_RIGHT_SUCCEEDED);
    else if (isEmptyAtom(rightOf(n)))
        dissolveInto(link, false, KEEP_LEFT_SUCCEEDED);
    // When the last two elements were both empty, the one left over now ends
    // the spine node above: that node gives way to its left element.
    if (above && isEmptyAtom(*link))
        dissolveInto(above, false, KEEP_LEFT_SUCCEEDED);
    Node* top = *slot;
    if (isOp(top, OpBlank) && isEmptyAtom(rightOf(top)))
        dissolveInto(slot, false, KEEP_LEFT_SUCCEEDED);
    top = *slot;
    if (isOp(top, OpBlank)) finishSpine(top, OpBlank);
}
