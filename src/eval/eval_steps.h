// The evaluation steps shared by the loop's walk of held (borrowed) nodes
// and the prepared bodies: outcomes, the finished private nodes results
// are built in, and the shapes both decide the same way. For the
// evaluator's own files.
#pragma once

#include "algebra/number.h"
#include "builtins/dispatch.h"
#include "eval/eval.h"
#include "store/store.h"

inline int outcomeOf(const Node* n) {
    if (n->flags & F_TRUE) return EV_SUCCESS;
    return n->flags & F_BACKQUOTE;
}

// The outcome of a finished node whose flags are f.
inline int outcomeOfFlags(uint16_t f) { return (f & F_TRUE) ? EV_SUCCESS : (f & F_BACKQUOTE); }

// Whether a '&' (or '|') goes on with its right operand after an outcome o
// of its left one.
inline bool continuesRight(unsigned code, int o) { return code == OpAnd ? o != EV_FAILURE : o == EV_FAILURE; }

// The result of a '&' or '|' (with flags chainFlags) that ends at its left
// operand's result left (consumed).
inline Node* endAtLeft(uint16_t chainFlags, unsigned code, Node* left) {
    return keepOperand(chainFlags, left, code == OpAnd ? KEEP_LEFT_SUCCEEDED : KEEP_LEFT_OWN_FENCE);
}

// The outcome of a ':' with flags matchFlags whose evaluated subject (flags
// subjectFlags) is kept by variant v: a succeeding ':' without fence keeps
// its subject as it is.
inline int outcomeOfKeptSubject(uint16_t matchFlags, uint16_t subjectFlags, KeepVariant v) {
    bool unchanged = v == KEEP_LEFT_SUCCEEDED && (matchFlags & (F_TRUE | F_BACKQUOTE)) == F_TRUE;
    return outcomeOfFlags(unchanged ? subjectFlags : keptFlags(matchFlags, subjectFlags, v));
}

// A fresh private node of the same form as operator node n, finished,
// with n's flags and operator: a block as allocateLike gives it, with the
// common case (not '=') inline. Its operands are the caller's to set.
inline OperatorNode* finishedNodeLike(const Node* n) {
    OperatorNode* c;
    if (isDefineNode(n)) {
        c = asOp(allocateLike(n));
    } else {
        // Every other field is written here or by the caller: a block of
        // the free list needs no zeroing.
        void* b = takeFreePoolBlock(OPERATOR_NODE_SIZE);
        c = static_cast<OperatorNode*>(b ? b : allocateBlock(OPERATOR_NODE_SIZE));
        c->objectWord = 0;
    }
    initHeader(c, n->flags | F_DONE, n->kind & K_WITHOUT_COUNT);
    return c;
}

// A private finished node like n over the evaluated operands (consumed),
// failed when they did not both succeed.
inline Node* privateWithOperands(const Node* n, Node* left, Node* right, bool ok) {
    OperatorNode* c = finishedNodeLike(n);
    c->left = left;
    c->right = right;
    if (!ok) toggleFlags(c, F_TRUE);
    return c;
}

// A '.' operand whose evaluation would only set its F_DONE: a finished
// node, or a '.' without '!' over two finished operands («.remove»).
inline bool isInertDotOperand(const Node* n) {
    if (n->flags & F_DONE) return true;
    return isOp(n, OpDot) && !(n->flags & F_BANG) && !(n->kind & K_LAZY_PREFIX) &&
           (leftOf(n)->flags & F_DONE) && (rightOf(n)->flags & F_DONE);
}

// A '.' without '!' whose operands are inert, as the member path «h..remove»
// of a method call in a stored body is: evaluating a copy would change
// nothing but F_DONE on the copy and on its operand copies.
inline bool isInertPath(const Node* n) {
    return !(n->flags & F_BANG) && !(n->kind & K_LAZY_PREFIX) && isInertDotOperand(leftOf(n)) &&
           isInertDotOperand(rightOf(n));
}

// The shared inert path in the slot (its reference consumed) replaced by a
// finished private node over shares of its operands.
void finishInertPath(Node** slot);

// The operators whose shared nodes are evaluated under a hold, their
// operands borrowed.
constexpr uint32_t BORROWABLE_CODES = 1u << OpAnd | 1u << OpOr | 1u << OpMatch | 1u << OpPlus | 1u << OpTimes;
inline bool isBorrowable(const Node* n) { return isOperator(n) && ((BORROWABLE_CODES >> codeOf(n)) & 1); }

// A succeeding '+' without fence or comparison prefix whose operands are two
// nonzero plain numbers: the sum normaliser's result is the new number atom
// as it stands, so it is made here directly.
// (Both operands' kinds and flags are tested together.)
[[gnu::always_inline]] inline bool isSumOfTwoNumbers(uint16_t flags, const Node* left, const Node* right) {
    return (flags & (F_TRUE | F_BACKQUOTE | F_LESS | F_GREATER)) == F_TRUE &&
           (left->kind & right->kind & K_NUMBER) && !((left->kind | right->kind) & (K_OPERATOR | K_ZERO)) &&
           !((left->flags | right->flags) & F_NON_ORDER_PREFIXES);
}

// The sum of two evaluated operands that are two nonzero plain numbers
// (ok when both succeeded), made at once: the new number atom, with left
// released and right too when the caller owns it. Null, nothing released,
// for every other case.
[[gnu::always_inline]] inline Node* addedOperands(uint16_t flags, Node* left, Node* right, bool ok,
                                                  bool ownsRight) {
    if (!FAST_IN_PLACE_SUM || !ok || !isSumOfTwoNumbers(flags, left, right)) return nullptr;
    Node* sum = numberAdd(left, right);
    releaseLikelyAtom(left);
    if (ownsRight) releaseLikelyAtom(right);
    return sum;
}

// The end of a sum's step once its operands are evaluated (consumed; ok
// when both succeeded) and they are not two numbers to add at once: a zero
// term dropped, or the private node over them normalised.
Node* sumOfOperands(const Node* n, Node* left, Node* right, bool ok);

// A '!' atom of a held body whose variable has no value: a failed private
// copy of it (owned), as the loop's step on a share of it gives.
inline Node* failedAtom(Node* n) {
    Node* atom = makeWritable(shareNode(n));
    setFlags(atom, uint16_t((atom->flags | F_DONE) ^ F_TRUE));
    return atom;
}
// The same into *out, with its outcome.
int failedReference(Node* n, Node** out);
// What the loop's step on a share of the unfinished atom n gives (owned):
// the value it refers to, or the atom failed.
Node* referenceValue(Node* n);

// A '$' whose function operand is a finished plain name that the
// dispatcher would hand to applyFunction, and whose own flags are merged
// into no result: a call of the user function the name holds, when it
// holds one.
inline bool isPlainUserCall(const Node* n) {
    const Node* name = leftOf(n);
    return codeOf(n) == OpApply && (n->flags & (F_TRUE | F_BACKQUOTE | F_LESS | F_GREATER)) == F_TRUE &&
           !(n->kind & K_LAZY_PREFIX) && isAtom(name) && (name->flags & F_DONE) && !mayBeDispatchedName(name);
}

// Writes the trace of an '@' match whose subject is not an atom, then
// reads and discards one character of input.
void traceStringMatchOfTree(uint16_t flags, Node* subject, Node* pattern);

// '$' and '\'' whose operands are evaluated (the node private, F_DONE set):
// the chain re-associated, then the dispatcher decides. The code is
// returned; a failed application is failed, and for the codes of a call
// (isFunctionCallCode) the function value is left in the slot, to be run
// as runFunctionCall runs it.
int dispatchEvaluatedNode(Node** slot);
// The same for a method call whose object and method `find` gives from
// the step (null: the built-ins and the general lookup decide), asked
// where the dispatcher would apply the node.
using MethodObjectFinder = ObjectNode* (*)(const void* step, const MethodEntry** method);
int dispatchMethodNode(Node** slot, MethodObjectFinder find, const void* step);
inline bool isFunctionCallCode(int code) {
    return code == CALL_FUNCTION || code == CALL_METHOD || code == CALL_OBJECT_METHOD;
}
// Runs the function value the dispatcher left in the slot and pops what
// the call pushed (arg, its, Its, as the code says).
void runFunctionCall(Node** slot, int code);
// The private application node over a share of n's function operand and
// the evaluated argument (consumed), applied as the dispatcher decides.
void applyWithArgument(Node* n, Node* arg, Node** out);
// The body of the function value f run the borrowed way into the slot,
// its local names pushed and popped (the caller's reference to f given up
// when releaseFunction). Called only when no abandonment is pending.
void runBorrowedBody(Node* f, Node** slot, bool releaseFunction);
