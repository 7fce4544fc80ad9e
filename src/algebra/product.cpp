// Products: right-nested chains of factors kept in order (numbers first and
// multiplied together, then i, pi, e, then the rest by the expression order
// of their bases), with equal bases merged by adding exponents. One rewrite
// per call; the evaluation loop re-evaluates the new tree.
#include "algebra/product.h"
#include "algebra/normalise.h"
#include "algebra/number.h"
#include "algebra/order.h"
#include "eval/eval.h"
#include "reader/parser.h"

using namespace factor;

void replaceByTree(Node** slot, Node* tree) {
    Node* old = *slot;
    mergeResultFlags(&tree, old->flags);
    releaseTree(old);
    *slot = tree;
}

void dissolveAsResult(Node** slot, bool keepRight) {
    uint16_t flags = (*slot)->flags;
    // A plain succeeding node: the dissolve hands the operand on unchanged
    // and the merge below is the only one.
    setFlags(*slot, F_TRUE | F_DONE);
    dissolveInto(slot, keepRight, keepRight ? KEEP_RIGHT_SUCCEEDED : KEEP_LEFT_SUCCEEDED);
    mergeResultFlags(slot, flags);
}

namespace factor {

void rebuild(Node** slot, const char* const* fragments) { *slot = parseTemplate(*slot, fragments); }

void rebuildText(Node** slot, const char* text) { *slot = parseTemplateText(*slot, text); }

void replaceByConstant(Node** slot, const Node* constant) {
    uint16_t flags = (*slot)->flags;
    assignAtomCopy(slot, constant);
    mergeResultFlags(slot, flags);
}

}  // namespace factor

namespace {

// The product node split as left factor, first factor of the right operand
// and what follows that (null when the right operand is a single factor).
struct ProductView {
    Node* left;
    Node* first;
    Node* rest;
};

ProductView viewProduct(Node* p) {
    Node* right = rightOf(p);
    if (isOp(right, OpTimes)) return {leftOf(p), leftOf(right), rightOf(right)};
    return {leftOf(p), right, nullptr};
}

// Rebuilds *slot from `head` followed by "*\x04" with 4 = rest when there is
// a rest.
void rebuildWithRest(Node** slot, const char* head, Node* rest) {
    readerState.templateArgs[4] = rest;
    const char* fragments[] = {head, rest ? "*\x04" : nullptr, nullptr};
    rebuild(slot, fragments);
}

// Two neighbouring factors with equal bases become one power.
void mergeEqualBases(Node** slot, const ProductView& v) {
    bool leftPower = isOp(v.left, OpPower);
    bool firstPower = isOp(v.first, OpPower);
    const char* head;
    if (!leftPower && !firstPower) {
        readerState.templateArgs[1] = v.left;
        head = "\x01^2";
    } else if (leftPower && !firstPower) {
        readerState.templateArgs[1] = leftOf(v.left);
        readerState.templateArgs[2] = rightOf(v.left);
        head = "\x01^(1+\x02)";
    } else if (!leftPower) {
        readerState.templateArgs[1] = leftOf(v.first);
        readerState.templateArgs[2] = rightOf(v.first);
        head = "\x01^(1+\x02)";
    } else {
        readerState.templateArgs[1] = leftOf(v.first);
        readerState.templateArgs[2] = rightOf(v.first);
        readerState.templateArgs[3] = rightOf(v.left);
        head = "\x01^(\x03+\x02)";
    }
    rebuildWithRest(slot, head, v.rest);
}

// i (or a power of i) followed by -i (or a power of -i): since -i = i^-1
// the exponents add.
void mergeImaginaryUnits(Node** slot, const ProductView& v) {
    bool leftPower = isOp(v.left, OpPower);
    bool firstPower = isOp(v.first, OpPower);
    const char* head;
    readerState.templateArgs[1] = baseOf(v.left);
    if (!leftPower && !firstPower) {
        head = "1";
    } else if (leftPower && !firstPower) {
        readerState.templateArgs[2] = rightOf(v.left);
        head = "\x01^(-1+\x02)";
    } else if (!leftPower) {
        readerState.templateArgs[2] = rightOf(v.first);
        head = "\x01^(1+-1*\x02)";
    } else {
        readerState.templateArgs[2] = rightOf(v.first);
        readerState.templateArgs[3] = rightOf(v.left);
        head = "\x01^(\x03+-1*\x02)";
    }
    rebuildWithRest(slot, head, v.rest);
}

// Where a factor goes: a plain number first of all, then i (and its
// powers), then by the class of the base (numbers, pi, e, the rest). A
// power of a number such as 2^(1/2) sorts after any number factor and
// after i: the number stays in front, where productNumbers multiplies it
// with the next one, and the sums read the number as the coefficient and
// i after it as the imaginary unit (2^(1/2)*i and 2^(1/2)*-i cancel).
int rankOf(Node* factor) {
    if (isPlainNumber(factor)) return 6;
    int c = classOf(baseOf(factor));
    return c == 3 ? 5 : c;
}

// A minus-marked word without prefix (-x, -pi, -i): the negation of the
// word.
inline bool isMinusWord(const Node* f) {
    return isAtom(f) && (f->kind & (K_NEGATIVE | K_NUMBER)) == K_NEGATIVE && !(f->flags & F_PREFIXES);
}

// The first factor after the leading number of product p that is a
// minus-marked word, or null. Borrowed.
Node* firstMinusWord(Node* p) {
    for (Node* n = rightOf(p);; n = rightOf(n)) {
        bool spine = isOp(n, OpTimes);
        Node* f = spine ? leftOf(n) : n;
        if (isMinusWord(f)) return f;
        if (!spine) return nullptr;
    }
}

// The chain p (borrowed) copied with its leading number and the factor
// `word` negated, every other factor shared: -n*a*-x*b becomes n*a*x*b.
// The new spine is fresh (not evaluated). Owned by the caller.
Node* withSignsCancelled(Node* p, const Node* word) {
    Node* head = templateOperator(OpTimes, negateAtom(leftOf(p)), nullptr);
    Node** link = rightSlot(head);
    for (Node* n = rightOf(p);; n = rightOf(n)) {
        bool spine = isOp(n, OpTimes);
        Node* f = spine ? leftOf(n) : n;
        if (f == word) {
            Node* negated = negateAtom(f);
            *link = spine ? templateOperator(OpTimes, negated, shareNode(rightOf(n))) : negated;
            return head;
        }
        Node* copy = templateOperator(OpTimes, shareNode(f), nullptr);
        *link = copy;
        link = rightSlot(copy);
    }
}

// Some factor of the chain p is 0 to a negative power: a zero factor does
// not make such a product 0, since it has no value.
bool holdsZeroToNegative(Node* p) {
    for (Node* n = p;; n = rightOf(n)) {
        bool spine = isOp(n, OpTimes);
        if (isZeroToNegative(spine ? leftOf(n) : n)) return true;
        if (!spine) return false;
    }
}

}  // namespace

bool productNumbers(Node** slot) {
    Node* p = *slot;
    ProductView v = viewProduct(p);
    if ((isBareZero(v.first) || isBareZero(v.left)) && !holdsZeroToNegative(p)) {
        replaceByConstant(slot, constZero);
        return true;
    }
    if (isOperator(v.left)) return false;
    if (isBareOne(v.left)) {
        dissolveAsResult(slot, true);
        return true;
    }
    if (!isPlainNumber(v.left)) return false;
    if (isPlainNumber(v.first)) {
        // n*n from a squaring shares one atom on both sides.
        if (v.left == v.first) setLeft(p, v.left = makeWritable(v.left));
        Node* product = numberMultiply(v.first, v.left);
        replaceByTree(slot, v.rest ? templateOperator(OpTimes, product, shareNode(v.rest)) : product);
        return true;
    }
    if (v.left->kind & K_NEGATIVE) {
        // -n*...*-x becomes n*...*x: the two signs cancel.
        if (Node* word = firstMinusWord(p)) {
            replaceByTree(slot, withSignsCancelled(p, word));
            return true;
        }
    }
    if (isOperator(v.first)) return false;
    if (isImaginaryUnit(v.first) && (v.left->kind & K_NEGATIVE)) {
        // -n*i becomes n*-i: a negative number is never followed by i.
        Node* number = negateAtom(v.left);
        Node* unit = negateAtom(v.first);
        readerState.templateArgs[2] = number;
        readerState.templateArgs[3] = unit;
        readerState.templateArgs[1] = v.rest;
        const char* fragments[] = {"(\x02*\x03)", v.rest ? "*\x01" : nullptr, nullptr};
        rebuild(slot, fragments);
        releaseTree(number);
        releaseTree(unit);
        return true;
    }
    return false;
}

bool productOrder(Node** slot) {
    Node* p = *slot;
    ProductView v = viewProduct(p);
    Node* leftBase = baseOf(v.left);
    Node* firstBase = baseOf(v.first);
    int ord = compareTrees(leftBase, firstBase);
    // A number and a power of that number stay apart: the number is the
    // coefficient, whichever order the factors came in (2*3*2^x and
    // 3*2*2^x are both 6*2^x), and 0 times 0^-n keeps its missing value.
    bool coefficientAndPower = isPlainNumber(v.left) != isPlainNumber(v.first);
    if (ord == 0 && !coefficientAndPower) {
        mergeEqualBases(slot, v);
        return true;
    }
    int d = rankOf(v.first) - rankOf(v.left);
    if (d > 0 || (d == 0 && ord > 0)) {
        if (!v.rest) {
            setLeft(p, v.first);
            setRight(p, v.left);
            clearFlags(p, F_DONE);
            return true;
        }
        // first*left*rest
        Node* moved = templateOperator(OpTimes, shareNode(v.left), shareNode(v.rest));
        replaceByTree(slot, templateOperator(OpTimes, shareNode(v.first), moved));
        return true;
    }
    // In order: i and -i next to each other still combine. (A negative
    // number before a power of i is left alone: moving the sign into the
    // base, (-n)*i^x = n*(-i)^x, holds only for odd integer x, and integer
    // powers of i never survive.)
    if (isImaginaryUnit(firstBase) && isImaginaryUnit(leftBase)) {
        mergeImaginaryUnits(slot, v);
        return true;
    }
    return false;
}

bool normaliseProduct(Node** slot) {
    return reassociateChain(*slot) || productNumbers(slot) || productOrder(slot);
}
