// The evaluation loop: steps a tree in its slot until the root carries
// F_DONE. Control operators dissolve into an operand; continuations
// (right of '&' and '|', looked-up values, rewritten nodes) iterate in the
// loop, while operands are evaluated by recursion.
#include "eval/eval.h"

#include <cstdio>

#include "algebra/normalise.h"
#include "algebra/number.h"
#include "algebra/sum.h"
#include "eval/abandon.h"
#include "builtins/dispatch.h"
#include "eval/variables.h"
#include "match/match.h"
#include "reader/parser.h"
#include "writer/printer.h"

uint16_t underscoreOperator = OpBlank;
uint16_t underscoreFlags = 0;

namespace {

inline int outcomeOf(const Node* n) {
    if (n->flags & F_TRUE) return EV_SUCCESS;
    return n->flags & F_BACKQUOTE;
}

// A failed result: the private node's F_TRUE toggled.
inline void failNode(Node** slot) {
    Node* n = makeWritable(*slot);
    n->flags ^= F_TRUE;
    *slot = n;
}

// An atom with '!' or '!!': its variable's value, or a failed atom.
void evaluateReference(Node** slot) {
    Node* atom = *slot;
    Node* value;
    if (lookup(atom, &value)) {
        releaseTree(atom);
        *slot = value;
        return;
    }
    atom = makeWritable(atom);
    atom->flags = uint16_t((atom->flags | F_DONE) ^ F_TRUE);
    *slot = atom;
}

// Takes apart '&', '|' or ':' before anything is evaluated: the node's
// storage is freed at once (or its share dropped) and the operands owned.
struct Dissolved {
    uint16_t flags;
    Node* left;
    Node* right;
};

Dissolved takeApart(Node* n) {
    Dissolved d{n->flags, leftOf(n), rightOf(n)};
    if (isShared(n)) {
        dropReference(n);
        d.left = shareNode(d.left);
        d.right = shareNode(d.right);
    } else {
        freeBlock(n);
    }
    return d;
}

// Writes the trace of an '@' match whose subject is not an atom, then
// reads and discards one character of input.
void traceStringMatchOfTree(uint16_t flags, Node* subject, Node* pattern) {
    fputs("!stringmatch:<", stdout);
    Node* shown = newOperator(OpMatch, flags, subject, pattern);
    printTree(shown);
    freeBlock(shown);
    fputs(">\n", stdout);
    fflush(stdout);
    getchar();
}

// ':' : the subject (left) is evaluated, then matched against the pattern.
void evaluateMatch(Node** slot, Dissolved d) {
    *slot = d.left;
    int o = evaluate(slot);
    KeepVariant v = KEEP_LEFT_SUCCEEDED;
    if (o == EV_SUCCESS && abandoning()) {
        v = KEEP_LEFT_FAILED;
    } else if (o == EV_SUCCESS) {
        bool matched;
        if (d.flags & F_AT) {
            if (isOperator(*slot)) {
                traceStringMatchOfTree(d.flags, *slot, d.right);
                matched = false;
            } else {
                matched = matchString(*slot, d.right);
            }
        } else {
            matched = matchTree(*slot, d.right);
        }
        if (!matched) v = KEEP_LEFT_FAILED;
    }
    releaseTree(d.right);
    *slot = keepOperand(d.flags, *slot, v);
}

// Both operands of an algebraic operator must succeed before it is
// normalised; otherwise the node fails and remains the value.
bool evaluateBothStrict(Node* n) {
    if (evaluate(&leftOf(n)) != EV_SUCCESS || evaluate(&rightOf(n)) != EV_SUCCESS ||
        abandoning()) {
        n->flags ^= F_TRUE;
        return false;
    }
    return true;
}

// '=' : assignment of the unevaluated right operand to the left operand.
void evaluateDefine(Node** slot) {
    Node* n = *slot;
    evaluate(&leftOf(n));
    Node* target = leftOf(n);
    if (isAtom(target) && textOf(target)[0] == 0) return;  // «(=a)»: its own value
    bool ok = !abandoning() && assign(target, rightOf(n));
    dissolveInto(slot, false, ok ? KEEP_LEFT_SUCCEEDED : KEEP_LEFT_FAILED);
}

// '.' : both operands evaluated; under '!' the pair is a member path.
void evaluateDot(Node** slot) {
    Node* n = *slot;
    evaluate(&leftOf(n));
    evaluate(&rightOf(n));
    if (!(n->flags & F_BANG)) return;
    Node* value;
    if (lookup(n, &value)) {
        releaseTree(n);
        *slot = value;
    } else {
        n->flags ^= F_TRUE;
    }
}

// '_' : becomes the operator the last '_' pattern matched.
void convertUnderscore(Node** slot) {
    Node* n = *slot;
    unsigned op = underscoreOperator == OpUnderscore ? unsigned(OpBlank) : underscoreOperator;
    uint16_t flags = uint16_t((n->flags & ~F_DONE) | underscoreFlags);
    if (op == OpDefine) {
        // A '=' node has the object layout: rebuild it with the operands.
        // Both operands are computed here, as for any operator '_' stands
        // for ('=' itself would leave the right one as written and yield
        // the code «=!r»). With an empty name on the left the quotation is
        // taken apart: the computed content is the value. That is how a
        // replacement written as «'(...)» (sub, ego, goe) becomes the
        // expression it quotes once the walk has gone through it.
        Node* d = newOperator(OpDefine, flags, leftOf(n), rightOf(n));
        freeBlock(n);
        *slot = d;
        evaluate(&leftOf(d));
        evaluate(&rightOf(d));
        Node* name = leftOf(d);
        if (isAtom(name) && textOf(name)[0] == 0 && !(name->flags & F_PREFIXES))
            dissolveInto(slot, true, KEEP_RIGHT_SUCCEEDED);
        return;
    }
    n->flags = flags;
    n->kind = uint16_t((n->kind & ~0x1F) | op);
}

// Calls a user function or method whose value applyFunction has put into
// the slot, then pops what the call pushed.
void runFunctionBody(Node** slot, int code) {
    Node* f = *slot;
    if (isOp(f, OpDot)) {
        Node* names = shareNode(leftOf(f));
        pushValue(names, constZero);
        evaluate(slot);
        popNames(names);
        releaseTree(names);
        Node* dot = *slot;
        if (isOperator(dot)) replaceShared(slot, rightOf(dot));
    }
    popValue("arg");
    if (code == CALL_METHOD || code == CALL_OBJECT_METHOD) popValue("its");
    if (code == CALL_OBJECT_METHOD) popValue("Its");
}

// '$' and '\'' : the function (and for '$' the argument) evaluated, then the
// dispatcher decides.
void evaluateApplication(Node** slot) {
    Node* n = *slot;
    evaluate(&leftOf(n));
    if (codeOf(n) == OpApply) evaluate(&rightOf(n));
    reassociateChain(n);
    n->flags |= F_DONE;
    if (abandoning()) {  // nothing is applied once the computation is abandoned
        n->flags &= ~F_TRUE;
        return;
    }
    int code = applyBuiltin(slot);
    switch (code) {
    case CALL_FAILED: failNode(slot); break;
    case CALL_FUNCTION:
    case CALL_METHOD:
    case CALL_OBJECT_METHOD: runFunctionBody(slot, code); break;
    default: break;
    }
}

// A succeeding '+' without fence or comparison prefix whose operands are two
// nonzero plain numbers: the sum normaliser's result is the new number atom
// as it stands, so it is made here directly.
inline bool isSumOfTwoNumbers(uint16_t flags, const Node* left, const Node* right) {
    return (flags & (F_TRUE | F_BACKQUOTE | F_LESS | F_GREATER)) == F_TRUE && sums::isPlainNumber(left) &&
           sums::isPlainNumber(right) && !(left->kind & K_ZERO) && !(right->kind & K_ZERO);
}

void evaluateAlgebra(Node** slot) {
    Node* n = *slot;
    if (!evaluateBothStrict(n)) return;
    switch (codeOf(n)) {
    case OpPlus:
        if (isSumOfTwoNumbers(n->flags, leftOf(n), rightOf(n))) {
            *slot = numberAdd(leftOf(n), rightOf(n));
            releaseTree(n);
            break;
        }
        normaliseSum(slot);
        break;
    case OpTimes: normaliseProduct(slot); break;
    case OpPower:
        if (!normalisePower(slot) && isOperator(rightOf(*slot)) && exponentialFunction)
            applyRule(slot, exponentialFunction);
        break;
    case OpLog:
        if (!normaliseLog(slot) && isOperator(rightOf(*slot)) && logarithmFunction)
            applyRule(slot, logarithmFunction);
        break;
    case OpDiff:
        if (!diffSpecial(slot) && !diffRules(slot)) (*slot)->flags ^= F_TRUE;
        break;
    }
}

// A '+' node that is shared (part of a stored loop or function body): the
// operands are evaluated from shares of their own, left first and the right
// one only when the left succeeded, as for a private node. A sum of two
// numbers then needs no copy of the node; otherwise the private copy is made
// with the evaluated operands and evaluation goes on as for any sum. Kept
// out of the loop's frame, which every level of a deep recursion pays for.
[[gnu::noinline]] void evaluateSharedSum(Node** slot) {
    Node* n = *slot;
    Node* left = shareNode(leftOf(n));
    Node* right = shareNode(rightOf(n));
    bool ok = evaluate(&left) == EV_SUCCESS && evaluate(&right) == EV_SUCCESS && !abandoning();
    if (ok && isSumOfTwoNumbers(n->flags, left, right)) {
        *slot = numberAdd(left, right);
        releaseTree(left);
        releaseTree(right);
        releaseTree(n);  // others may have let go of n meanwhile
        return;
    }
    OperatorNode* c = asOp(allocateLike(n));
    c->flags = n->flags | F_DONE;
    c->kind = n->kind & 0x003F;
    c->left = left;
    c->right = right;
    releaseTree(n);
    *slot = c;
    if (!ok) {
        c->flags ^= F_TRUE;
        return;
    }
    normaliseSum(slot);
}

}  // namespace

// An abandoned evaluation: the node is finished as a failure whatever its
// polarity, so every caller takes its failure path at once.
static int abandonNode(Node** slot) {
    Node* n = makeWritable(*slot);
    n->flags = uint16_t((n->flags | F_DONE) & ~F_TRUE);
    *slot = n;
    return EV_FAILURE;
}

int evaluateSteps(Node** slot) {
    for (;;) {
        Node* n = *slot;
        if (n->flags & F_DONE) return outcomeOf(n);
        if (abandoning()) return abandonNode(slot);
        if (isAtom(n)) {
            evaluateReference(slot);
            continue;
        }
        unsigned code = codeOf(n);
        if (code == OpAnd || code == OpOr || code == OpMatch) {
            Dissolved d = takeApart(n);
            if (code == OpMatch) {
                evaluateMatch(slot, d);
                continue;
            }
            *slot = d.left;
            int o = evaluate(slot);
            bool continueRight = code == OpAnd ? o != EV_FAILURE : o == EV_FAILURE;
            if (continueRight) {
                releaseTree(*slot);
                *slot = keepOperand(d.flags, d.right, KEEP_RIGHT_SUCCEEDED);
            } else {
                releaseTree(d.right);
                *slot = keepOperand(d.flags, *slot,
                                    code == OpAnd ? KEEP_LEFT_SUCCEEDED : KEEP_LEFT_OWN_FENCE);
            }
            continue;
        }
        if (code == OpPlus && isShared(n)) {
            evaluateSharedSum(slot);
            continue;
        }
        n = makeWritable(n);
        *slot = n;
        n->flags |= F_DONE;
        switch (code) {
        case OpDefine: evaluateDefine(slot); break;
        case OpDot: evaluateDot(slot); break;
        case OpComma: normaliseCommaList(slot); break;
        case OpBlank: normaliseBlankList(slot); break;
        case OpQuote:
        case OpApply: evaluateApplication(slot); break;
        case OpUnderscore: convertUnderscore(slot); break;
        default: evaluateAlgebra(slot); break;
        }
    }
}

void dissolveInto(Node** slot, bool keepRight, KeepVariant variant) {
    Node* n = *slot;
    Node* kept = keepRight ? rightOf(n) : leftOf(n);
    Node* other = keepRight ? leftOf(n) : rightOf(n);
    uint16_t flags = n->flags;
    freeBlock(n);
    releaseTree(other);
    *slot = keepOperand(flags, kept, variant);
}

// One rotation at n: (m.left c m.right) c n.right -> m.left c (m.right c n.right).
static void rotateLeftOperand(Node* n) {
    Node* m = makeWritable(leftOf(n));
    m->flags &= ~F_DONE;
    leftOf(n) = leftOf(m);
    leftOf(m) = rightOf(m);
    rightOf(m) = rightOf(n);
    rightOf(n) = m;
    n->flags &= ~F_DONE;
}

bool reassociateChain(Node* n) {
    unsigned c = codeOf(n);
    bool any = false;
    long below = 0;  // rotated nodes on the spine below n still to visit
    for (;;) {
        while (isOp(leftOf(n), c)) {
            rotateLeftOperand(n);
            ++below;
            any = true;
        }
        if (below == 0) break;
        n = rightOf(n);
        --below;
    }
    return any;
}

int applyRule(Node** slot, Node* rule) {
    (*slot)->flags |= F_DONE;
    pushValue(argAtom, *slot);
    Node* body = copyNode(rightOf(rule));
    pushValue(leftOf(rule), constZero);
    evaluate(&body);
    popNames(leftOf(rule));
    int replaced = 0;
    if (body->flags & F_TRUE) {
        releaseTree(*slot);
        *slot = body;
        replaced = 1;
    } else {
        releaseTree(body);
    }
    popValue("arg");
    return replaced;
}
