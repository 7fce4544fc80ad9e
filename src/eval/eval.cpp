// The evaluation loop: steps a tree in its slot until the root carries
// F_DONE. Control operators dissolve into an operand; continuations
// (right of '&' and '|', looked-up values, rewritten nodes) iterate in the
// loop, while operands are evaluated by recursion.
#include "eval/eval.h"

#include <cstdio>

#include "algebra/normalise.h"
#include "algebra/number.h"
#include "algebra/sum.h"
#include "base/abandon.h"
#include "builtins/dispatch.h"
#include "eval/eval_steps.h"
#include "eval/prepared.h"
#include "eval/variables.h"
#include "match/match.h"
#include "reader/parser.h"
#include "store/fast_paths.h"
#include "writer/printer.h"

namespace {

// A failed result: the private node's F_TRUE toggled.
inline void failNode(Node** slot) {
    Node* n = makeWritable(*slot);
    toggleFlags(n, F_TRUE);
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
    setFlags(atom, uint16_t((atom->flags | F_DONE) ^ F_TRUE));
    *slot = atom;
}

// Takes apart a '&', '|' or ':' before anything is evaluated: a private
// node's storage is freed at once and the operands owned; a shared one
// loses a reference and its operands are shared for the parts. (With the
// held steps on, shared ones are evaluated under a hold, below, and never
// come here.)
struct Dissolved {
    uint16_t flags;
    Node* left;
    Node* right;
};

Dissolved takeApart(Node* n) {
    Dissolved d{n->flags, leftOf(n), rightOf(n)};
    if (!FAST_HELD_STEPS && isShared(n)) {
        d.left = shareNode(d.left);
        d.right = shareNode(d.right);
        dropReference(n);
        return d;
    }
    freeBlock(n);
    return d;
}

}  // namespace

void traceStringMatchOfTree(uint16_t flags, Node* subject, Node* pattern) {
    fputs("!stringmatch:<", stdout);
    Node* shown = newOperator(OpMatch, flags, subject, pattern);
    printTree(shown);
    freeBlock(shown);
    fputs(">\n", stdout);
    fflush(stdout);
    getchar();
}

namespace {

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
    if (evaluate(leftSlot(n)) != EV_SUCCESS || evaluate(rightSlot(n)) != EV_SUCCESS || abandoning()) {
        toggleFlags(n, F_TRUE);
        return false;
    }
    return true;
}

// '=' : assignment of the unevaluated right operand to the left operand.
void evaluateDefine(Node** slot) {
    Node* n = *slot;
    evaluate(leftSlot(n));
    Node* target = leftOf(n);
    if (isAtom(target) && textOf(target)[0] == 0) return;  // «(=a)»: its own value
    bool ok = !abandoning() && assign(target, rightOf(n));
    dissolveInto(slot, false, ok ? KEEP_LEFT_SUCCEEDED : KEEP_LEFT_FAILED);
}

// '.' : both operands evaluated; under '!' the pair is a member path.
void evaluateDot(Node** slot) {
    Node* n = *slot;
    evaluate(leftSlot(n));
    evaluate(rightSlot(n));
    if (!(n->flags & F_BANG)) return;
    Node* value;
    if (lookup(n, &value)) {
        releaseTree(n);
        *slot = value;
    } else {
        toggleFlags(n, F_TRUE);
    }
}

// The shared inert path in the slot (its reference consumed) replaced by a
// finished private node over shares of its operands. An operand '.' left
// unfinished is evaluated, to the same tree, by whatever evaluates it
// again; nothing else reads F_DONE below a finished node. So one node is
// made where copying and evaluating made one per '.', and the path's
// operands are not copied to be freed again with the application.
}  // namespace

void finishInertPath(Node** slot) {
    Node* n = *slot;
    OperatorNode* c = finishedNodeLike(n);
    c->left = shareNode(leftOf(n));
    c->right = shareNode(rightOf(n));
    dropReference(n);
    *slot = c;
}

namespace {

// '_' : becomes the operator the last '_' pattern matched.
void convertUnderscore(Node** slot) {
    Node* n = *slot;
    unsigned op =
        evalState.underscoreOperator == OpUnderscore ? unsigned(OpBlank) : evalState.underscoreOperator;
    uint16_t flags = uint16_t((n->flags & ~F_DONE) | evalState.underscoreFlags);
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
        evaluate(leftSlot(d));
        evaluate(rightSlot(d));
        Node* name = leftOf(d);
        if (isAtom(name) && textOf(name)[0] == 0 && !(name->flags & F_PREFIXES))
            dissolveInto(slot, true, KEEP_RIGHT_SUCCEEDED);
        return;
    }
    setFlags(n, flags);
    setOperatorCode(n, op);
}

inline void stepHeld(Node** slot);
inline void stepHeldOnce(Node** slot);

// The local names of a held body evaluated, as a copy of the '.' node would
// have them evaluated; the result (owned) is kept until the call ends.
[[gnu::noinline]] Node* evaluateLocalNames(Node* names) {
    Node* n = shareNode(names);
    evaluate(&n);
    return n;
}

// The body of the function value f, evaluated straight from it into the
// slot with its local names pushed. The body and the names are held by
// shares of their own; f itself is not held for the call: a hold on it for
// the whole call would raise its share count with every level of a deep
// recursion until it saturated and every further call copied it. The
// caller's reference to f, if it has one, is given up (releaseFunction)
// once those shares are taken; a borrowed f must stay alive until then (its
// local names finished, so that nothing runs before). The result is what
// evaluating a private copy of the '.' node and taking its right operand
// gives, with no copy made: the names are evaluated too, and the '.' node's
// flags are merged into the body's result. No local has its address taken,
// so the frame stays small under the sanitizers too. Called only when no
// abandonment is pending.
[[gnu::always_inline]] inline void runBorrowedBodyInline(Node* f, Node** slot, bool releaseFunction) {
    Node* names = leftOf(f);
    bool noLocals = isAtom(names) && textOf(names)[0] == 0;
    if (noLocals) {
        pushEmptyNameOfCall();
        names = nullptr;
    } else {
        pushValue(names, constZero);
        names = shareNode(names);
    }
    Node* evaluatedNames = (leftOf(f)->flags & F_DONE) ? nullptr : evaluateLocalNames(leftOf(f));
    uint16_t flags = f->flags;
    *slot = shareNode(rightOf(f));
    if (releaseFunction) releaseTree(f);
    // A stored body of a borrowed operator is stepped at once, as the loop
    // would step it, without the loop's frame. The caller has just found no
    // abandonment pending; only evaluated local names may have changed that.
    Node* body = *slot;
    if (!(body->flags & F_DONE) && isShared(body) && isBorrowable(body) && !(evaluatedNames && abandoning()))
        stepHeldOnce(slot);
    evaluate(slot);
    if (noLocals) {
        popEmptyNameOfCall();
    } else {
        popNames(names);
        releaseTree(names);
    }
    if (evaluatedNames) releaseTree(evaluatedNames);
    mergeResultFlagsInline(slot, flags);
}

// The same from the function's prepared body when it has one (its local
// names finished).
[[gnu::always_inline]] inline void runHeldBody(Node* f, Node** slot, bool releaseFunction) {
    if (FAST_PREPARED_BODIES && (leftOf(f)->flags & F_DONE))
        if (PreparedBody* p = preparedBodyOf(f)) return runPreparedFunction(p, f, slot, releaseFunction);
    runBorrowedBodyInline(f, slot, releaseFunction);
}

// The function value in the slot (its reference consumed) called.
[[gnu::noinline]] void evaluateHeldBody(Node** slot) { runHeldBody(*slot, slot, true); }

// The general case: the '.' node itself evaluated (a copy of it when it is
// shared), its right operand taken as the result.
[[gnu::noinline]] void evaluateBodyNode(Node** slot) {
    Node* names = shareNode(leftOf(*slot));
    pushValue(names, constZero);
    evaluate(slot);
    popNames(names);
    releaseTree(names);
    Node* dot = *slot;
    if (isOperator(dot)) replaceShared(slot, rightOf(dot));
}

// Calls a user function or method whose value applyFunction has put into
// the slot, then pops what the call pushed. A '.' node that is neither
// finished nor a member reference is an ordinary body.
[[gnu::always_inline]] inline void runFunctionBody(Node** slot, int code) {
    Node* f = *slot;
    if (isOp(f, OpDot)) {
        if (FAST_HELD_STEPS && !(f->flags & (F_DONE | F_BANG)) && !abandoning())
            evaluateHeldBody(slot);
        else
            evaluateBodyNode(slot);
    }
    popCallValue(CALL_NAME_ARG);
    if (code == CALL_METHOD || code == CALL_OBJECT_METHOD) popCallValue(CALL_NAME_ITS);
    if (code == CALL_OBJECT_METHOD) popCallValue(CALL_NAME_ITS_OBJECT);
}

// '$' and '\'' whose operands are evaluated (the node private, F_DONE set):
// the chain re-associated, then the dispatcher decides.
// The first part of applyEvaluated: the dispatcher's code, with a failed
// application failed; a function to call is left in the slot.
// The dispatcher's steps around `apply`, which applies the node.
template <class Apply>
[[gnu::always_inline]] inline int dispatchEvaluatedBy(Node** slot, Apply apply) {
    // A safe point for the prepared bodies left to themselves: they are
    // dropped before anything is applied, so that what a built-in sees of
    // the store (bez$ above all) is what it would be without them.
    if (FAST_PREPARED_BODIES) dropOrphanedBodies();
    Node* n = *slot;
    if (isOp(leftOf(n), codeOf(n))) reassociateChain(n);  // most calls have a plain name
    addFlags(n, F_DONE);
    if (abandoning()) {  // nothing is applied once the computation is abandoned
        clearFlags(n, F_TRUE);
        return CALL_DONE;
    }
    int code = apply(slot);
    if (code == CALL_FAILED) failNode(slot);
    return code;
}
[[gnu::always_inline]] inline int dispatchEvaluated(Node** slot) {
    return dispatchEvaluatedBy(slot, applyBuiltin);
}

[[gnu::always_inline]] inline void applyEvaluated(Node** slot) {
    int code = dispatchEvaluated(slot);
    if (isFunctionCallCode(code)) runFunctionBody(slot, code);
}

// '$' and '\'' : the function (and for '$' the argument) evaluated, then the
// dispatcher decides.
void evaluateApplication(Node** slot) {
    Node* n = *slot;
    evaluate(leftSlot(n));
    if (codeOf(n) == OpApply) evaluate(rightSlot(n));
    applyEvaluated(slot);
}

void evaluateAlgebra(Node** slot) {
    Node* n = *slot;
    if (!evaluateBothStrict(n)) return;
    switch (codeOf(n)) {
    case OpPlus:
        if (FAST_IN_PLACE_SUM && isSumOfTwoNumbers(n->flags, leftOf(n), rightOf(n))) {
            *slot = numberAdd(leftOf(n), rightOf(n));
            releaseTree(n);
            break;
        }
        normaliseSum(slot);
        break;
    case OpTimes: normaliseProduct(slot); break;
    case OpPower:
        if (!normalisePower(slot) && isOperator(rightOf(*slot)) && algebraState.exponentialFunction)
            applyRule(slot, algebraState.exponentialFunction);
        break;
    case OpLog:
        if (!normaliseLog(slot) && isOperator(rightOf(*slot))) applyLogarithmRule(slot);
        break;
    case OpDiff:
        if (!diffSpecial(slot) && !diffRules(slot)) toggleFlags(*slot, F_TRUE);
        break;
    }
}

// ---- Evaluation under a held node ------------------------------------------
// A shared '&', '|', ':', '+' or '*' node (part of a stored loop or function body)
// is evaluated without copying it: the loop keeps the slot's reference to it
// as a hold, and the control and sum nodes below it are evaluated from
// borrowed pointers. The hold keeps the whole tree alive, and a shared tree
// never changes, so borrowing is safe even when the body replaces its own
// variable while it runs. Shares are taken only for what becomes part of a
// result: a finished operand, a looked-up value, the operands of an
// application (which is applied from the borrowed node), or a node of
// another operator, which is then evaluated as usual on its own share. '='
// nodes are never borrowed: member assignment changes their operands in
// place. All of this is kept out of the loop's frame, which every level of
// a deep recursion pays for.

// The routines of the borrowed operators. Each has a frame of its own; the
// dispatch on an operand (evaluateBorrowed) is inlined into them instead.
[[gnu::noinline]] Node* controlBorrowed(Node* n);
[[gnu::noinline]] Node* sumBorrowed(Node* n);
[[gnu::noinline]] Node* productBorrowed(Node* n);
[[gnu::noinline]] KeepVariant matchSubjectBorrowed(Node* n, Node** subject);
[[gnu::noinline]] int applyBorrowed(Node* n, Node** out);

// ':' under a hold: the evaluated subject (owned) and how it is kept.
inline Node* matchBorrowed(Node* n) {
    Node* subject;
    KeepVariant v = matchSubjectBorrowed(n, &subject);
    return keepOperand(n->flags, subject, v);
}

}  // namespace

int failedReference(Node* n, Node** out) {
    *out = failedAtom(n);
    return outcomeOf(*out);
}

// What the loop's step on a share of the unfinished atom n gives (owned):
// the value it refers to, or the atom failed.
Node* referenceValue(Node* n) {
    Node* value;
    if (lookup(n, &value)) return value;
    return failedAtom(n);
}

namespace {

// The value an unfinished atom of a held body refers to, borrowed, when
// that is the plain case of lookup and the value is finished and succeeds:
// what evaluating the atom would give a share of, read where its variable
// keeps it. Null otherwise (nothing done).
[[gnu::always_inline]] inline Node* succeededReferredValue(const Node* n) {
    if (n->flags & F_DONE) return nullptr;
    Node* value = plainReferredValue(n);
    return value && (value->flags & (F_DONE | F_TRUE)) == (F_DONE | F_TRUE) ? value : nullptr;
}

// The result of a borrowed step (owned) put into *out and evaluated on.
inline int continueWith(Node* result, Node** out) {
    *out = result;
    return evaluate(out);
}

// Evaluates the borrowed node n to the end; *out receives the result (owned).
// Inlined into each borrowed routine, so that a finished operand, a
// reference or a node of a borrowed operator costs no frame of its own. A
// '$' or '\'' is applied from the borrowed node (the outer hold keeps it
// alive); anything else is evaluated on a share of its own.
//
// Every borrowed routine is entered just after a test found no abandonment
// pending, with nothing evaluated since: its first operand is evaluated with
// AfterTest, which does not ask again.
template <bool AfterTest = false>
[[gnu::always_inline]] inline int evaluateBorrowed(Node* n, Node** out) {
    if (n->flags & F_DONE) {
        *out = shareNode(n);
        return outcomeOf(n);
    }
    if (AfterTest || !abandoning()) {
        if (isAtom(n)) {
            if (lookup(n, out)) return evaluate(out);
            return failedReference(n, out);
        }
        switch (codeOf(n)) {
        case OpAnd:
        case OpOr: return continueWith(controlBorrowed(n), out);
        case OpMatch: return continueWith(matchBorrowed(n), out);
        case OpPlus: return continueWith(sumBorrowed(n), out);
        case OpTimes: return continueWith(productBorrowed(n), out);
        case OpApply:
        case OpQuote: return applyBorrowed(n, out);
        default: break;
        }
    }
    *out = shareNode(n);
    return evaluate(out);
}

// The operands of a borrowed '+' or '*', evaluated left first and the right
// one only when the left succeeded, as for a private node; the right one is
// shared as it stands when it is not evaluated. True when both succeeded.
[[gnu::always_inline]] inline bool evaluateStrictBorrowed(Node* n, Node** left, Node** right) {
    if (evaluateBorrowed<true>(leftOf(n), left) != EV_SUCCESS) {
        *right = shareNode(rightOf(n));
        return false;
    }
    return evaluateBorrowed(rightOf(n), right) == EV_SUCCESS && !abandoning();
}

// «!i+1» under a hold, with a number in i and a finished number on the
// right: the new number (owned), added where the variable keeps i; null
// when sumBorrowed has to decide (nothing done).
//
// This one, incrementedInPlace and compareReferredSubject are used only
// where a borrowed routine starts on an operand: just after a test found no
// abandonment pending, with nothing evaluated since (the entry of a
// borrowed routine, or the top of controlBorrowed's walk, which every link
// reaches through such a test). They evaluate nothing, so they do not ask
// again.
[[gnu::always_inline]] inline Node* addedReferredNumber(const Node* n) {
    if (!FAST_IN_PLACE_SUM) return nullptr;
    Node* right = rightOf(n);
    if (!(right->flags & F_DONE)) return nullptr;
    Node* value = succeededReferredValue(leftOf(n));
    if (value && (right->flags & F_TRUE) && isSumOfTwoNumbers(n->flags, value, right))
        return numberAdd(value, right);
    return nullptr;
}

// «!i+1:?i» where i's visible value is a number atom that its variable
// alone holds (share count 0): the sum written over that atom in its slot,
// which is what binding the new atom and freeing the old one leaves there,
// without the allocation and the free. True when done; false with nothing
// changed (the general way decides).
[[gnu::always_inline]] inline bool incrementedInPlace(const Node* sum, const Node* target) {
    if (!FAST_IN_PLACE_SUM) return false;
    Node* right = rightOf(sum);
    if ((right->flags & (F_DONE | F_TRUE)) != (F_DONE | F_TRUE)) return false;
    Node* value = succeededReferredValue(leftOf(sum));
    if (!value || (value->kind & K_REFCOUNT) || !isSumOfTwoNumbers(sum->flags, value, right)) return false;
    Variable* v = cachedRecordOf(target);
    if (!v || v->top < 0 || v->slots[v->current] != value) return false;
    return numberAddInPlace(value, right);
}

// A sum under a hold. A sum of two numbers needs no node at all; otherwise
// a private node is made with the evaluated operands and normalised. A
// finished right operand («!i+1») is read where it stands: it is shared only
// when it becomes part of a node.
Node* sumBorrowed(Node* n) {
    Node* left;
    Node* right = rightOf(n);
    bool ok;
    if (right->flags & F_DONE) {
        if (Node* sum = addedReferredNumber(n)) return sum;
        ok = evaluateBorrowed<true>(leftOf(n), &left) == EV_SUCCESS && (right->flags & F_TRUE) &&
             !abandoning();
        if (Node* sum = addedOperands(n->flags, left, right, ok, false)) return sum;
        right = shareNode(right);
    } else {
        ok = evaluateStrictBorrowed(n, &left, &right);
        if (Node* sum = addedOperands(n->flags, left, right, ok, true)) return sum;
    }
    return sumOfOperands(n, left, right, ok);
}

// A product under a hold: the private node made with the evaluated operands.
Node* productBorrowed(Node* n) {
    Node* left;
    Node* right;
    bool ok = evaluateStrictBorrowed(n, &left, &right);
    Node* result = privateWithOperands(n, left, right, ok);
    if (ok) normaliseProduct(&result);
    return result;
}

// ':' under a hold: the subject evaluated from the borrowed node into
// *subject (owned, finished), then matched against the borrowed pattern.
// Returns how keepOperand is to hand the subject on.
// (The tree matcher's entry matches nothing once an abandonment is pending,
// which fails the match as the test here does for the string form.)
[[gnu::always_inline]] inline KeepVariant matchSubject(Node* n, Node** subject) {
    int o = evaluateBorrowed<true>(leftOf(n), subject);
    if (o != EV_SUCCESS) return KEEP_LEFT_SUCCEEDED;
    bool matched;
    if (n->flags & F_AT) {
        if (abandoning()) return KEEP_LEFT_FAILED;
        if (isOperator(*subject)) {
            traceStringMatchOfTree(n->flags, *subject, rightOf(n));
            matched = false;
        } else {
            matched = matchString(*subject, rightOf(n));
        }
    } else {
        // «:?name», «:<2» and «:<!N» as the matcher's entry does them.
        Node* p = rightOf(n);
        uint8_t r;
        if (!FAST_MATCH_ENTRY || !isAtom(p) || abandoning())
            matched = match(*subject, p, nullptr) & M_MATCHED;
        else if (isPlainBind(p))
            matched = bindPatternVariable(p, *subject, nullptr);
        else if (isPlainComparison(p))
            matched = compareAtomsAs(*subject, p, p->flags);
        else if (isReferringComparison(p) && matchReferredAtom(*subject, p, &r))
            matched = r & M_MATCHED;
        else
            matched = match(*subject, p, nullptr) & M_MATCHED;
    }
    return matched ? KEEP_LEFT_SUCCEEDED : KEEP_LEFT_FAILED;
}
KeepVariant matchSubjectBorrowed(Node* n, Node** subject) { return matchSubject(n, subject); }

// A ':' whose subject is a plain reference «!name» to a finished,
// succeeding value and whose pattern is a comparison atom («<2», «<!N»)
// that the matcher's entry decides at once: the match decided on the value
// where its variable keeps it, *variant set as matchSubject would set it.
// The value is returned borrowed (a comparison changes no variable); null
// when matchSubject has to decide, with nothing evaluated.
[[gnu::always_inline]] inline Node* compareReferredSubject(Node* m, KeepVariant* variant) {
    if (!FAST_INLINE_COMPARISONS) return nullptr;
    Node* p = rightOf(m);
    if ((m->flags & F_AT) || !isAtom(p)) return nullptr;
    Node* value = succeededReferredValue(leftOf(m));
    if (!value) return nullptr;
    bool matched;
    uint8_t r;
    if (isPlainComparison(p))
        matched = compareAtomsAs(value, p, p->flags);
    else if (isReferringComparison(p) && matchReferredAtom(value, p, &r))
        matched = r & M_MATCHED;
    else
        return nullptr;
    *variant = matched ? KEEP_LEFT_SUCCEEDED : KEEP_LEFT_FAILED;
    return value;
}

// The private application node the dispatcher needs, made directly with the
// operands evaluated from the borrowed node n (for '\'' the argument shared
// as it stands), instead of copying the node first and sharing each operand
// for the copy. Owned by the caller.
[[gnu::always_inline]] inline Node* applicationFromBorrowed(Node* n) {
    OperatorNode* c = finishedNodeLike(n);
    c->right = nullptr;
    Node* f = leftOf(n);
    // A member path of a method call («(h..insert)$…») is only read by the
    // call, never changed: it is shared as it stands rather than copied.
    if (isOp(f, OpDot) && !(f->flags & F_DONE) && isInertPath(f))
        c->left = shareNode(f);
    else
        evaluateBorrowed<true>(f, &c->left);
    if (codeOf(n) == OpApply)
        evaluateBorrowed(rightOf(n), &c->right);
    else
        c->right = shareNode(rightOf(n));
    return c;
}

// The function value the variable named by the atom holds (borrowed), when
// the lookup cache knows its record and the value is an ordinary body with
// finished local names, as applyFunction and runFunctionBody would find and
// run it; null for every other case.
inline Node* directFunctionOf(const Node* name) {
    Variable* v = cachedRecordOf(name);
    if (!v || v->current > v->top) return nullptr;
    Node* f = v->slots[v->current];
    if (!isOp(f, OpDot) || (f->flags & (F_DONE | F_BANG)) || (f->kind & K_LAZY_PREFIX)) return nullptr;
    return (leftOf(f)->flags & F_DONE) ? f : nullptr;
}

// The private application node over a share of n's function operand and
// the evaluated argument (consumed), applied as the dispatcher decides.
}  // namespace

// The other operand (consumed) as the sum rules leave it when a zero term
// vanishes: with the sum's flags merged in as into any rewritten sum.
static Node* sumWithoutZero(uint16_t flags, Node* kept) {
    mergeResultFlagsInline(&kept, flags);
    return kept;
}

Node* sumOfOperands(const Node* n, Node* left, Node* right, bool ok) {
    if (FAST_IN_PLACE_SUM && ok &&
        sums::isZeroTerm(left)) {  // the sum rules' first step: a zero term vanishes
        releaseTree(left);
        return sumWithoutZero(n->flags, right);
    }
    if (FAST_IN_PLACE_SUM && ok && sums::isZeroTerm(right)) {
        releaseTree(right);
        return sumWithoutZero(n->flags, left);
    }
    Node* result = privateWithOperands(n, left, right, ok);
    if (ok) normaliseSum(&result);
    return result;
}

void applyWithArgument(Node* n, Node* arg, Node** out) {
    OperatorNode* c = finishedNodeLike(n);
    c->left = shareNode(leftOf(n));
    c->right = arg;
    *out = c;
    applyEvaluated(out);
}

int dispatchEvaluatedNode(Node** slot) { return dispatchEvaluated(slot); }

int dispatchMethodNode(Node** slot, MethodObjectFinder find, const void* step) {
    return dispatchEvaluatedBy(slot, [find, step](Node** s) {
        const MethodEntry* method;
        if (ObjectNode* object = find(step, &method)) return method->function(object, s);
        return applyBuiltin(s);
    });
}

void runFunctionCall(Node** slot, int code) { runFunctionBody(slot, code); }

void runBorrowedBody(Node* f, Node** slot, bool releaseFunction) {
    runBorrowedBodyInline(f, slot, releaseFunction);
}

namespace {

// A '$' or '\'' met as an operand under a hold: applied, and its result
// evaluated to the end into *out. A plain call of a user function whose
// argument succeeds is made here straight from the borrowed node and the
// function's variable: no application node, no dispatcher, no share of the
// function (its body is shared for the call, which keeps it alive even when
// the body assigns another value to the function's name), the argument
// pushed as it was evaluated. What is pushed is popped on every path.
int applyBorrowed(Node* n, Node** out) {
    if (FAST_DIRECT_CALLS && isPlainUserCall(n)) {
        // «f$(!arg+-1)»: the argument added here, without the sum routine.
        Node* argument = rightOf(n);
        Node* arg = isOp(argument, OpPlus) ? addedReferredNumber(argument) : nullptr;
        if (!arg) evaluateBorrowed(argument, &arg);
        Node* f;
        if (!(arg->flags & F_TRUE) || abandoning() || !(f = directFunctionOf(leftOf(n)))) {
            applyWithArgument(n, arg, out);
            return evaluate(out);
        }
        readerState.templateArgs[1] = nullptr;  // as the dispatcher's call of a user function leaves it
        pushCallValueOwned(CALL_NAME_ARG, arg);
        runHeldBody(f, out, false);
        popCallValue(CALL_NAME_ARG);
        return evaluate(out);
    }
    *out = applicationFromBorrowed(n);
    applyEvaluated(out);
    return evaluate(out);
}

// One step of a borrowed '&' or '|': returns the node the loop goes on with
// (owned). A continuation that is itself a borrowable node and needs no flag
// change is taken in this loop, so a chain in a stored body is walked
// without a share per link. A ':' on the left whose result is let go (a
// failed match left of '|', a successful one left of '&') is only asked for
// its outcome: the subject is not made over into the result. A tail
// reference back to the node the step began with goes on in this loop too.
Node* controlBorrowed(Node* n) {
    Node* const root = n;
    for (;;) {
        unsigned code = codeOf(n);
        Node* l = leftOf(n);
        Node* left;
        if (isOp(l, OpMatch) && !(l->flags & F_DONE) && isPlainBind(rightOf(l)) && !(l->flags & F_AT)) {
            // «!i+1:?i»: the binding of an atom name always matches. When
            // the chain goes on past it, the subject is handed to the
            // variable as it is (no share taken and dropped).
            Node* subject = leftOf(l);
            if (code == OpAnd && (l->flags & (F_TRUE | F_BACKQUOTE)) == F_TRUE && isOp(subject, OpPlus) &&
                incrementedInPlace(subject, rightOf(l))) {
                // Bound, and the match succeeds as it stands: the '&' goes on.
            } else {
                int so;
                if (Node* sum = isOp(subject, OpPlus) ? addedReferredNumber(subject) : nullptr) {
                    left = sum;
                    so = evaluate(&left);  // a finished number: its outcome
                } else {
                    so = evaluateBorrowed<true>(subject, &left);
                }
                uint16_t lf = l->flags;
                bool binds = so == EV_SUCCESS && !abandoning();  // the matcher's entry matches nothing then
                // An unsuccessful subject is not matched: it is kept as it is.
                KeepVariant v = binds || so != EV_SUCCESS ? KEEP_LEFT_SUCCEEDED : KEEP_LEFT_FAILED;
                int o = outcomeOfKeptSubject(lf, left->flags, v);
                if (!continuesRight(code, o)) {
                    if (binds) bindPatternVariable(rightOf(l), left, nullptr);
                    left = keepOperand(lf, left, v);
                    return endAtLeft(n->flags, code, left);
                }
                if (binds)
                    assignConsumed(rightOf(l), left);
                else
                    releaseTree(left);
            }
        } else if (isOp(l, OpMatch) && !(l->flags & F_DONE)) {
            // The subject borrowed from its variable when the comparison can
            // be decided on it there; shared only if it becomes the result.
            KeepVariant v;
            Node* borrowed = compareReferredSubject(l, &v);
            if (borrowed)
                left = borrowed;
            else
                v = matchSubject(l, &left);
            uint16_t lf = l->flags;
            int o = outcomeOfKeptSubject(lf, left->flags, v);
            if (!continuesRight(code, o)) {
                if (borrowed) left = shareNode(borrowed);
                left = keepOperand(lf, left, v);
                return endAtLeft(n->flags, code, left);
            }
            if (!borrowed) releaseTree(left);
        } else {
            int o = evaluateBorrowed<true>(l, &left);
            if (!continuesRight(code, o)) return endAtLeft(n->flags, code, left);
            releaseTree(left);
        }
        Node* right = rightOf(n);
        if (keepChanges(n->flags, right, KEEP_RIGHT_SUCCEEDED))
            return keepOperand(n->flags, shareNode(right), KEEP_RIGHT_SUCCEEDED);
        if ((right->flags & F_DONE) || abandoning()) return shareNode(right);
        if (isAtom(right)) {  // a tail «!loop»: its value at once
            if (Node* value = plainReferredValue(right)) {
                // The node this step began with, again (the «!loop» at the
                // end of a stored loop): it stays alive under whatever holds
                // it for this step, so it is walked again here, as the loop's
                // next round would walk it, with no share taken and dropped.
                if (value == root) {  // the test above found no abandonment pending
                    // A body that runs again is prepared: the rest of the
                    // loop runs from its prepared body.
                    if (FAST_PREPARED_BODIES)
                        if (PreparedBody* p = preparedBodyOf(root)) return stepPrepared(p);
                    n = root;
                    continue;
                }
                return shareNode(value);
            }
            return referenceValue(right);
        }
        if (!isBorrowable(right)) return shareNode(right);
        n = right;
        code = codeOf(n);
        if (code == OpAnd || code == OpOr) continue;
        if (code == OpPlus) return sumBorrowed(n);
        if (code == OpTimes) return productBorrowed(n);
        return matchBorrowed(n);
    }
}

// One step of the borrowed node n ('&', '|', ':', '+' or '*'): returns the
// node the loop goes on with (owned).
inline Node* stepBorrowed(Node* n) {
    switch (codeOf(n)) {
    case OpPlus: return sumBorrowed(n);
    case OpTimes: return productBorrowed(n);
    case OpMatch: return matchBorrowed(n);
    default: return controlBorrowed(n);
    }
}

// The step of a held node: from its prepared body, made when first asked
// for, or borrowed when it cannot have one.
inline Node* stepHeldNode(Node* held) {
    if (FAST_PREPARED_BODIES)
        if (PreparedBody* p = preparedBodyOf(held)) return stepPrepared(p);
    return stepBorrowed(held);
}

// One step of a shared borrowable node in the slot (a call's body): the
// slot's reference is the hold, given up once the step's result is there.
// Everything the step needs is in the borrowed routines' frames.
inline void stepHeldOnce(Node** slot) {
    Node* held = *slot;
    *slot = stepHeldNode(held);
    releaseTree(held);  // others may have let go of it meanwhile
}

// The same for the loop's slot, step after step: a result that is itself
// an unfinished shared borrowable node (a tail «!loop» gives its stored
// body) is stepped here at once, as the loop's next round would step it
// once no abandonment is pending, without that round's tests.
inline void stepHeld(Node** slot) {
    Node* held = *slot;
    for (;;) {
        Node* next = stepHeldNode(held);
        releaseTree(held);  // others may have let go of it meanwhile
        if ((next->flags & F_DONE) || !isShared(next) || !isBorrowable(next) || abandoning()) {
            *slot = next;
            return;
        }
        held = next;
    }
}

// A shared '$' or '\'' (a call in a stored body) in the loop's slot: the
// private node made from it while the slot's reference holds it.
[[gnu::noinline]] void evaluateHeldApplicationOperands(Node** slot) {
    Node* held = *slot;
    *slot = applicationFromBorrowed(held);
    releaseTree(held);
}

// A shared '.' without '!' in the loop's slot (a pair written in a stored
// body, «(!arg.!c+1)»): the private finished node made directly with the
// operands evaluated from it while the slot's reference holds it, as
// copying it and evaluating the copy's operands would give.
[[gnu::noinline]] void evaluateHeldPair(Node** slot) {
    Node* held = *slot;
    OperatorNode* c = finishedNodeLike(held);
    c->right = nullptr;
    evaluateBorrowed<true>(leftOf(held), &c->left);
    evaluateBorrowed(rightOf(held), &c->right);
    *slot = c;
    releaseTree(held);  // others may have let go of it meanwhile
}

}  // namespace

// An abandoned evaluation: the node is finished as a failure whatever its
// polarity, so every caller takes its failure path at once.
static int abandonNode(Node** slot) {
    Node* n = makeWritable(*slot);
    setFlags(n, uint16_t((n->flags | F_DONE) & ~F_TRUE));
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
        if (FAST_HELD_STEPS && isShared(n) && isBorrowable(n)) {
            stepHeld(slot);
            continue;
        }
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
                *slot = endAtLeft(d.flags, code, *slot);
            }
            continue;
        }
        if (FAST_HELD_STEPS && (code == OpApply || code == OpQuote) && isShared(n)) {
            evaluateHeldApplicationOperands(slot);
            applyEvaluated(slot);
            continue;
        }
        if (FAST_HELD_STEPS && code == OpDot && isShared(n) && !(n->flags & F_BANG) &&
            !(n->kind & K_LAZY_PREFIX)) {
            if (isInertPath(n))
                finishInertPath(slot);
            else
                evaluateHeldPair(slot);
            continue;
        }
        n = makeWritable(n);
        *slot = n;
        addFlags(n, F_DONE);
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

Node* changeKept(uint16_t nodeFlags, Node* kept, KeepVariant variant) {
    kept = makeWritable(kept);
    setFlags(kept, keptFlags(nodeFlags, kept->flags, variant));
    return kept;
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
    clearFlags(m, F_DONE);
    setLeft(n, leftOf(m));
    setLeft(m, rightOf(m));
    setRight(m, rightOf(n));
    setRight(n, m);
    clearFlags(n, F_DONE);
}

// Each rotation is complete in itself, so a pending abandonment may stop
// the walk between two: a list nested deep to the left takes time in its
// length, and the abandoned computation's result is thrown away.
bool reassociateChain(Node* n) {
    unsigned c = codeOf(n);
    bool any = false;
    long below = 0;  // rotated nodes on the spine below n still to visit
    for (;;) {
        while (isOp(leftOf(n), c)) {
            if (abandoning()) return any;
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
    // The node is finished before the rule sees it. A sum's operand can be
    // shared (held by a variable too): one that is not finished yet is
    // finished on a private copy; most are finished already.
    if (!((*slot)->flags & F_DONE)) {
        *slot = makeWritable(*slot);
        addFlags(*slot, F_DONE);
    }
    // The rule sees the node as a plain success. With a fence on it every
    // failed match of the rule would be a fenced failure, which '&' goes
    // past, so the rule would rewrite a node it does not fit; a negated
    // node would fail the rule's first match, and one with '!' would be
    // followed by «!arg» as a stored reference. The node's negation, fence
    // and comparison prefixes are merged into the rule's result instead.
    const uint16_t hidden = F_TILDE | F_BACKQUOTE | F_LESS | F_GREATER | F_BANG | F_BANG2;
    uint16_t flags = (*slot)->flags;
    if ((flags & (F_TRUE | hidden)) != F_TRUE) {
        Node* plain = copyNode(*slot);
        setFlags(plain, uint16_t((flags | F_TRUE) & ~hidden));
        pushCallValueOwned(CALL_NAME_ARG, plain);
    } else {
        pushCallValue(CALL_NAME_ARG, *slot);
    }
    Node* body = copyNode(rightOf(rule));
    pushValue(leftOf(rule), constZero);
    evaluate(&body);
    popNames(leftOf(rule));
    int replaced = 0;
    if (body->flags & F_TRUE) {
        releaseTree(*slot);
        *slot = body;
        mergeResultFlags(slot, flags);
        replaced = 1;
    } else {
        releaseTree(body);
    }
    popCallValue(CALL_NAME_ARG);
    return replaced;
}
