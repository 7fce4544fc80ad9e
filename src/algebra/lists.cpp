// Blank and comma lists: elements evaluated left to right along the right
// spine (a loop, not recursion), empty atoms dropped from blank lists,
// left-nested sublists flattened.
#include "algebra/normalise.h"
#include "base/abandon.h"
#include "eval/eval.h"

#include <vector>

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

inline bool isPendingSpine(const Node* n, unsigned code) { return isOp(n, code) && !(n->flags & F_DONE); }

// Re-associates each spine node and marks the nodes below the top
// evaluated, stopping at the first that already was. A node whose left
// operand is no list of its own kind (an element, as a rule) has nothing
// to rotate, which is decided here without the call.
void finishSpine(Node* top, unsigned code) {
    Node* n = top;
    for (;;) {
        if (abandoning()) return;  // the list is thrown away with the computation
        bool rotated = isOp(leftOf(n), code) && reassociateChain(n);
        if (rotated && n != top) addFlags(n, F_DONE);
        Node* next = rightOf(n);
        if (!isOp(next, code) || (next->flags & F_DONE)) break;
        addFlags(next, F_DONE);
        n = next;
    }
}

// An unevaluated comma list with no prefix and not negated.
inline bool isPlainPendingComma(const Node* n) {
    return isOp(n, OpComma) && (n->flags & (F_DONE | F_TRUE | F_PREFIXES)) == F_TRUE;
}
// An atom that is its own value: evaluating it cannot make a list.
inline bool isFinishedAtom(const Node* n) { return isAtom(n) && (n->flags & F_DONE); }

// The lists m1 = n's left operand, m2 = m1's left operand, ... down to the
// first left operand x that is not a list, when all of them are plain
// unevaluated lists whose right operands are finished atoms, as x is.
// Empty when that does not hold.
std::vector<Node*> plainLeftNesting(Node* n) {
    std::vector<Node*> spine;
    for (Node* m = leftOf(n); isOp(m, OpComma); m = leftOf(m)) {
        if (!isPlainPendingComma(m) || !isFinishedAtom(rightOf(m))) return {};
        spine.push_back(m);
    }
    if (!spine.empty() && !isFinishedAtom(leftOf(spine.back()))) return {};
    return spine;
}

// A left-nested list below the private spine node n, n((..(x,a)..,b),c),R,
// is relinked at once into n(x, m1(a, m2(b, ...(c, R)))): the elements
// keep their order, and the spine nodes come in the order that evaluating
// each level and flattening it into the one above gives (n, m1, m2, ...).
// Level by level, each level rotates through the whole list below it,
// which costs time quadratic in the length; this costs one step a node.
void flattenLeftNesting(Node* n) {
    std::vector<Node*> spine = plainLeftNesting(n);
    if (spine.empty()) return;
    Node** link = leftSlot(n);
    for (Node*& m : spine) {
        m = makeWritable(*link);
        *link = m;
        link = leftSlot(m);
    }
    Node* x = leftOf(spine.back());
    // The elements after x are the right operands from the innermost list
    // out; m1 takes the first of them, the last list takes n's old right.
    std::vector<Node*> elements;
    elements.reserve(spine.size());
    for (Node* m : spine) elements.push_back(rightOf(m));
    Node* tail = rightOf(n);
    size_t d = spine.size();
    for (size_t i = d; i-- > 0;) {
        setLeft(spine[i], elements[d - 1 - i]);
        setRight(spine[i], tail);
        tail = spine[i];
    }
    setLeft(n, x);
    setRight(n, tail);
}

}  // namespace

void normaliseCommaList(Node** slot) {
    Node* n = *slot;
    for (;;) {
        flattenLeftNesting(n);
        if (!isPendingSpine(rightOf(n), OpComma)) break;
        evaluate(leftSlot(n));
        n = privateSpineNode(rightSlot(n));
    }
    evaluate(leftSlot(n));
    evaluate(rightSlot(n));
    finishSpine(*slot, OpComma);
}

void normaliseBlankList(Node** slot) {
    Node** link = slot;
    Node** above = nullptr;  // link of the spine node whose right link is `link`
    Node* n = *slot;
    while (isPendingSpine(rightOf(n), OpBlank)) {
        evaluate(leftSlot(n));
        if (isEmptyAtom(leftOf(n))) {
            dissolveInto(link, true, KEEP_RIGHT_SUCCEEDED);
            n = *link;
        } else {
            above = link;
            link = rightSlot(n);
            n = *link;
        }
        n = privateSpineNode(link);
    }
    evaluate(leftSlot(n));
    evaluate(rightSlot(n));
    if (isEmptyAtom(leftOf(n)))
        dissolveInto(link, true, KEEP_RIGHT_SUCCEEDED);
    else if (isEmptyAtom(rightOf(n)))
        dissolveInto(link, false, KEEP_LEFT_SUCCEEDED);
    // When the last two elements were both empty, the one left over now ends
    // the spine node above: that node gives way to its left element.
    if (above && isEmptyAtom(*link)) dissolveInto(above, false, KEEP_LEFT_SUCCEEDED);
    Node* top = *slot;
    if (isOp(top, OpBlank) && isEmptyAtom(rightOf(top))) dissolveInto(slot, false, KEEP_LEFT_SUCCEEDED);
    top = *slot;
    if (isOp(top, OpBlank)) finishSpine(top, OpBlank);
}
