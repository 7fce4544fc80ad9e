// Running prepared bodies. Each step does what the loop's borrowed walk of
// its node does (eval.cpp), with what that walk would find out about the
// node read from the step: the operator, the form of a pattern, whether a
// right operand's flags change, the record a name is looked up in. What
// depends on values (the variables' contents, the outcomes) is still
// decided as the values come. The tree is borrowed throughout: the body's
// share of its root keeps it, and a shared tree does not change.
#include <cstring>

#include "algebra/normalise.h"
#include "algebra/number.h"
#include "algebra/sum.h"
#include "base/abandon.h"
#include "eval/apply.h"
#include "eval/eval_steps.h"
#include "eval/prepared.h"
#include "eval/variables.h"
#include "match/match.h"
#include "reader/parser.h"

namespace {

// The name a step's record belongs to.
inline const Node* nameOfStep(const PreparedStep* s) {
    switch (s->op) {
    case STEP_REFERENCE: return s->node;
    case STEP_CALL: return leftOf(s->node);
    case STEP_APPLY: return leftOf(leftOf(s->node));  // the head of a method path
    default: return rightOf(s->node);                 // a bound or referred pattern atom
    }
}

// The step's record, looked for again (and pinned) while the name has none.
[[gnu::noinline]] Variable* findStepRecord(const PreparedStep* s) {
    Variable* v = pinRecordOf(nameOfStep(s));
    const_cast<PreparedStep*>(s)->record = v;
    return v;
}
[[gnu::always_inline]] inline Variable* recordOf(const PreparedStep* s) {
    return s->record ? s->record : findStepRecord(s);
}

// The value a STEP_REFERENCE reads where its variable keeps it (borrowed),
// as plainReferredValue does; null for what the general lookup decides.
[[gnu::always_inline]] inline Node* referredValue(const PreparedStep* s) { return plainValueIn(recordOf(s)); }

// The same when it is finished and succeeds; null for any other step.
[[gnu::always_inline]] inline Node* succeededReferredValue(const PreparedStep* s) {
    if (s->op != STEP_REFERENCE) return nullptr;
    Node* value = referredValue(s);
    return value && (value->flags & (F_DONE | F_TRUE)) == (F_DONE | F_TRUE) ? value : nullptr;
}

// The general lookup of an unfinished atom, its value evaluated on.
[[gnu::noinline]] int lookUpAndEvaluate(Node* n, Node** out) {
    if (lookupGeneral(n, out)) return evaluate(out);
    return failedReference(n, out);
}

inline int continueWith(Node* result, Node** out) {
    *out = result;
    return evaluate(out);
}

// What a chain's step gives: the node the loop goes on with (owned), or a
// step left for the caller to run, marked in bit 0 (no node has it set).
struct Continuation {
    uintptr_t bits;
    bool pending() const { return bits & 1; }
    Node* node() const { return reinterpret_cast<Node*>(bits); }
    const PreparedStep* step() const { return reinterpret_cast<const PreparedStep*>(bits & ~uintptr_t(1)); }
};
inline Continuation nodeContinuation(Node* n) { return {reinterpret_cast<uintptr_t>(n)}; }
inline Continuation pendingContinuation(const PreparedStep* s) {
    return {reinterpret_cast<uintptr_t>(s) | 1};
}

[[gnu::noinline]] Continuation runControl(const PreparedStep* s);
[[gnu::noinline]] Node* runSum(const PreparedStep* s);
[[gnu::noinline]] Node* runProduct(const PreparedStep* s);
[[gnu::noinline]] KeepVariant runMatchSubject(const PreparedStep* s, Node** subject);
[[gnu::noinline]] int runCall(const PreparedStep* s, Node** out);
[[gnu::noinline]] int runApply(const PreparedStep* s, Node** out);
[[gnu::noinline]] int runPair(const PreparedStep* s, Node** out);

// Out of line: its slot for the subject is on the stack only while a
// match is evaluated.
[[gnu::noinline]] Node* runMatch(const PreparedStep* s) {
    Node* subject;
    KeepVariant v = runMatchSubject(s, &subject);
    return keepOperand(s->flags, subject, v);
}

inline int continueWith(Node* result, Node** out);

// The operator step a chain goes on with (a call, an application, a pair,
// a sum, a product or a match), run to its end once the chain's frame is
// gone, so that a recursion through a continuation takes no more stack
// than the step itself.
inline int runPendingStep(const PreparedStep* s, Node** out) {
    switch (s->op) {
    case STEP_CALL: return runCall(s, out);
    case STEP_APPLY: return runApply(s, out);
    case STEP_PAIR: return runPair(s, out);
    case STEP_SUM: return continueWith(runSum(s), out);
    case STEP_PRODUCT: return continueWith(runProduct(s), out);
    default: return continueWith(runMatch(s), out);
    }
}

// Evaluates the step's node to the end, as evaluateBorrowed does: *out
// receives the result (owned). With AfterTest the caller has just found no
// abandonment pending.
template <bool AfterTest = false>
[[gnu::always_inline]] inline int runStep(const PreparedStep* s, Node** out) {
    if (s->op == STEP_DONE) {
        *out = shareNode(s->node);
        return s->outcome;
    }
    if (AfterTest || !abandoning()) {
        switch (s->op) {
        case STEP_REFERENCE:
            if (Node* value = referredValue(s)) {
                *out = shareNode(value);
                return evaluate(out);
            }
            return lookUpAndEvaluate(s->node, out);
        case STEP_LOOKUP: return lookUpAndEvaluate(s->node, out);
        case STEP_CONTROL: {
            Continuation next = runControl(s);
            if (next.pending()) return runPendingStep(next.step(), out);
            return continueWith(next.node(), out);
        }
        case STEP_MATCH: return continueWith(runMatch(s), out);
        case STEP_SUM: return continueWith(runSum(s), out);
        case STEP_PRODUCT: return continueWith(runProduct(s), out);
        case STEP_CALL: return runCall(s, out);
        case STEP_APPLY: return runApply(s, out);
        case STEP_PAIR: return runPair(s, out);
        default: break;
        }
    }
    *out = shareNode(s->node);
    return evaluate(out);
}

// The operands of a '+' or '*' step, evaluated left first and the right
// one only when the left succeeded; the right one is shared as it stands
// when it is not evaluated. True when both succeeded.
[[gnu::always_inline]] inline bool runStrictOperands(const PreparedStep* s, Node** left, Node** right) {
    if (runStep<true>(s->left, left) != EV_SUCCESS) {
        *right = shareNode(s->right->node);
        return false;
    }
    return runStep(s->right, right) == EV_SUCCESS && !abandoning();
}

// «!i+1» with a number in i and a finished number on the right: the new
// number (owned), added where the variable keeps i; null when runSum has
// to decide (nothing done). Used only where a step starts on an operand,
// just after a test found no abandonment pending, as in eval.cpp.
[[gnu::always_inline]] inline Node* addedReferredNumber(const PreparedStep* s) {
    if (!FAST_IN_PLACE_SUM) return nullptr;
    const PreparedStep* r = s->right;
    if (r->op != STEP_DONE) return nullptr;
    Node* right = r->node;
    Node* value = succeededReferredValue(s->left);
    if (value && (right->flags & F_TRUE) && isSumOfTwoNumbers(s->flags, value, right))
        return numberAdd(value, right);
    return nullptr;
}

// ---- tailored steps (the forms prepared.cpp gives) --------------------------

// The header of a value that the tailored steps take as a plain number: a
// finished, succeeding, nonzero number atom without prefixes, not lazy;
// with the count's bits too, one that its holder alone holds.
constexpr uint32_t PLAIN_NUMBER_MASK = uint32_t(F_DONE | F_TRUE | F_PREFIXES | F_STATIC) |
                                       uint32_t(K_OPERATOR | K_NUMBER | K_ZERO | K_LAZY_PREFIX) << 16;
constexpr uint32_t PLAIN_NUMBER = uint32_t(F_DONE | F_TRUE) | uint32_t(K_NUMBER) << 16;
constexpr uint32_t SATURATED_COUNT = uint32_t(K_REFCOUNT) << 16;

[[gnu::always_inline]] inline uint32_t headerOf(const Node* n) {
    uint32_t header;
    memcpy(&header, n, 4);
    return header;
}

// The visible value of a reference step's variable when it is a plain
// number (borrowed); null for anything else.
[[gnu::always_inline]] inline Node* plainNumberOf(const PreparedStep* reference) {
    const Variable* v = recordOf(reference);
    if (!v || v->current > v->top) return nullptr;
    Node* value = v->slots[v->current];
    uint32_t header = headerOf(value);
    return (header & PLAIN_NUMBER_MASK) == PLAIN_NUMBER && header < SATURATED_COUNT ? value : nullptr;
}

// A SUM_REFERENCE_CONSTANT step on a plain number: the sum (owned); null
// with nothing done for any other value.
[[gnu::always_inline]] inline Node* addedConstant(const PreparedStep* s) {
    Node* value = plainNumberOf(s->left);
    return value ? numberAdd(value, s->right->node) : nullptr;
}

// A CHAIN_INCREMENT's «!i+K:?i» where i's visible value is a plain number
// that its variable alone holds and the bound variable shows the same
// atom: the sum written over it. True when done; false with nothing
// changed.
[[gnu::always_inline]] inline bool incrementedConstant(const PreparedStep* match) {
    const PreparedStep* sum = match->left;
    Variable* v = recordOf(sum->left);
    if (!v || v->current > v->top) return false;
    Node* value = v->slots[v->current];
    if ((headerOf(value) & (PLAIN_NUMBER_MASK | SATURATED_COUNT)) != PLAIN_NUMBER) return false;
    Variable* target = recordOf(match);
    if (target != v && (!target || target->top < 0 || target->slots[target->current] != value)) return false;
    return numberAddInPlace(value, sum->right->node);
}

// A CHAIN_COMPARE's ':' on a plain number and a number pattern (the
// constant, or the referred variable's atom without prefixes): the value
// compared (borrowed), *variant set. Null, nothing evaluated, when
// runMatchSubject has to decide.
[[gnu::always_inline]] inline Node* comparedReference(const PreparedStep* m, KeepVariant* variant) {
    Node* value = plainNumberOf(m->left);
    if (!value) return nullptr;
    Node* p = rightOf(m->node);
    if (m->form == MATCH_REFERRED) {
        Variable* v = recordOf(m);
        if (!v || v->current > v->top) return nullptr;
        p = readValue(v, v->current);
        if ((p->kind & (K_OPERATOR | K_NUMBER)) != K_NUMBER || (p->flags & (F_PREFIXES | F_STATIC)))
            return nullptr;
    }
    bool matched = (m->orders >> (numberCompare(value, p) >> 2)) & 1;
    *variant = matched ? KEEP_LEFT_SUCCEEDED : KEEP_LEFT_FAILED;
    return value;
}

// An APPLY_METHOD's «h..name»: the built-in object h holds, as
// directMethodObject finds it (borrowed), and in *method its method, from
// the step's memory while the class is the same. Null when the general
// lookup has to decide.
ObjectNode* methodObjectOf(const void* step, const MethodEntry** method) {
    PreparedStep* s = const_cast<PreparedStep*>(static_cast<const PreparedStep*>(step));
    Node* o = builtinObjectOfRecord(recordOf(s));
    if (!o) return nullptr;
    const BuiltinClass* c = asObject(o)->builtinClass;
    if (!c) return nullptr;
    const MethodEntry* table = c->methods;
    if (table != s->methodTable) {
        const MethodEntry* m = builtinMethodNamed(o, rightOf(rightOf(leftOf(s->node))));
        if (!m) return nullptr;
        s->methodTable = table;
        s->method = m;
    }
    *method = s->method;
    return asObject(o);
}

// «!i+1:?i» where i's visible value is a number atom that its variable
// alone holds: the sum written over that atom in its slot. True when done;
// false with nothing changed.
[[gnu::always_inline]] inline bool incrementedInPlace(const PreparedStep* sum, const PreparedStep* match) {
    if (!FAST_IN_PLACE_SUM) return false;
    const PreparedStep* r = sum->right;
    if (r->op != STEP_DONE || !(r->flags & F_TRUE)) return false;
    Node* right = r->node;
    Node* value = succeededReferredValue(sum->left);
    if (!value || (value->kind & K_REFCOUNT) || !isSumOfTwoNumbers(sum->flags, value, right)) return false;
    Variable* v = recordOf(match);
    if (!v || v->top < 0 || v->slots[v->current] != value) return false;
    return numberAddInPlace(value, right);
}

Node* runSum(const PreparedStep* s) {
    Node* n = s->node;
    Node* left;
    Node* right = s->right->node;
    bool ok;
    if (s->right->op == STEP_DONE) {
        if (Node* sum = s->form == SUM_REFERENCE_CONSTANT ? addedConstant(s) : addedReferredNumber(s))
            return sum;
        ok = runStep<true>(s->left, &left) == EV_SUCCESS && (right->flags & F_TRUE) && !abandoning();
        if (Node* sum = addedOperands(s->flags, left, right, ok, false)) return sum;
        right = shareNode(right);
    } else {
        ok = runStrictOperands(s, &left, &right);
        if (Node* sum = addedOperands(s->flags, left, right, ok, true)) return sum;
    }
    return sumOfOperands(n, left, right, ok);
}

Node* runProduct(const PreparedStep* s) {
    Node* left;
    Node* right;
    bool ok = runStrictOperands(s, &left, &right);
    Node* result = privateWithOperands(s->node, left, right, ok);
    if (ok) normaliseProduct(&result);
    return result;
}

// bindPatternVariable(target, subject, nullptr) with the target's record.
inline int bindToRecord(const PreparedStep* s, Node* target, Node* subject) {
    if (!(subject->flags & F_STATIC)) return assignToRecord(recordOf(s), target, subject);
    return bindPatternVariable(target, subject, nullptr);
}

// ':' : the subject evaluated into *subject (owned, finished), then matched
// against the borrowed pattern as matchSubject in eval.cpp does.
KeepVariant runMatchSubject(const PreparedStep* s, Node** subject) {
    int o = runStep<true>(s->left, subject);
    if (o != EV_SUCCESS) return KEEP_LEFT_SUCCEEDED;
    Node* p = rightOf(s->node);
    bool matched;
    if (s->form == MATCH_STRING) {
        if (abandoning()) return KEEP_LEFT_FAILED;
        if (isOperator(*subject)) {
            traceStringMatchOfTree(s->flags, *subject, p);
            matched = false;
        } else {
            matched = matchString(*subject, p);
        }
    } else if (!FAST_MATCH_ENTRY || s->form == MATCH_TREE || abandoning()) {
        matched = match(*subject, p, nullptr) & M_MATCHED;
    } else if (s->form == MATCH_BIND) {
        matched = bindToRecord(s, p, *subject);
    } else if (s->form == MATCH_COMPARE) {
        matched = compareAtomsAs(*subject, p, p->flags);
    } else {
        uint8_t r;
        if (s->form == MATCH_REFERRED && matchReferredAtomIn(recordOf(s), *subject, p, &r))
            matched = r & M_MATCHED;
        else
            matched = match(*subject, p, nullptr) & M_MATCHED;
    }
    return matched ? KEEP_LEFT_SUCCEEDED : KEEP_LEFT_FAILED;
}

// A ':' whose subject is a plain reference to a finished, succeeding value
// and whose pattern is a comparison atom: the match decided on the value
// where its variable keeps it, *variant set; the value is returned
// borrowed. Null when runMatchSubject has to decide, with nothing
// evaluated.
[[gnu::always_inline]] inline Node* compareReferredSubject(const PreparedStep* m, KeepVariant* variant) {
    if (!FAST_INLINE_COMPARISONS || (m->form != MATCH_COMPARE && m->form != MATCH_REFERRED)) return nullptr;
    Node* value = succeededReferredValue(m->left);
    if (!value) return nullptr;
    Node* p = rightOf(m->node);
    bool matched;
    uint8_t r;
    if (m->form == MATCH_COMPARE)
        matched = compareAtomsAs(value, p, p->flags);
    else if (matchReferredAtomIn(recordOf(m), value, p, &r))
        matched = r & M_MATCHED;
    else
        return nullptr;
    *variant = matched ? KEEP_LEFT_SUCCEEDED : KEEP_LEFT_FAILED;
    return value;
}

// One step of a '&' or '|' and of the chain that follows it, as
// controlBorrowed: returns the node the loop goes on with (owned). A tail
// reference back to the node the chain began with goes on in this loop. A
// continuation that is itself a call, an application or a pair is left to
// the caller to run; the test that no abandonment is pending has just been
// made.
Continuation runControl(const PreparedStep* start) {
    const PreparedStep* s = start;
    for (;;) {
        unsigned code = s->code;
        const PreparedStep* l = s->left;
        Node* left;
        if (s->form == CHAIN_INCREMENT && incrementedConstant(l)) {
            // Bound, and the match succeeds as it stands: the '&' goes on.
        } else if (l->op == STEP_MATCH && l->form == MATCH_BIND) {
            // «!i+1:?i»: the binding of an atom name always matches. When
            // the chain goes on past it, the subject is handed to the
            // variable as it is.
            const PreparedStep* subject = l->left;
            Node* target = rightOf(l->node);
            if (code == OpAnd && (l->flags & (F_TRUE | F_BACKQUOTE)) == F_TRUE && subject->op == STEP_SUM &&
                incrementedInPlace(subject, l)) {
                // Bound, and the match succeeds as it stands: the '&' goes on.
            } else {
                int so;
                if (Node* sum = subject->op == STEP_SUM ? addedReferredNumber(subject) : nullptr) {
                    left = sum;
                    so = evaluate(&left);  // a finished number: its outcome
                } else {
                    so = runStep<true>(subject, &left);
                }
                uint16_t lf = l->flags;
                bool binds = so == EV_SUCCESS && !abandoning();
                KeepVariant v = binds || so != EV_SUCCESS ? KEEP_LEFT_SUCCEEDED : KEEP_LEFT_FAILED;
                int o = outcomeOfKeptSubject(lf, left->flags, v);
                if (!continuesRight(code, o)) {
                    if (binds) bindToRecord(l, target, left);
                    left = keepOperand(lf, left, v);
                    return nodeContinuation(endAtLeft(s->flags, code, left));
                }
                if (binds && !(left->flags & F_STATIC))
                    assignConsumedToRecord(recordOf(l), target, left);
                else if (binds)
                    assignConsumed(target, left);
                else
                    releaseTree(left);
            }
        } else if (l->op == STEP_MATCH) {
            KeepVariant v;
            Node* borrowed;
            if (s->form == CHAIN_COMPARE && (borrowed = comparedReference(l, &v))) {
                // A match without fence on a succeeding value: '&' goes on
                // when it matched, '|' when it did not.
                if ((v == KEEP_LEFT_SUCCEEDED) == (code == OpAnd)) goto right;
            } else {
                borrowed = compareReferredSubject(l, &v);
            }
            if (borrowed)
                left = borrowed;
            else
                v = runMatchSubject(l, &left);
            uint16_t lf = l->flags;
            int o = outcomeOfKeptSubject(lf, left->flags, v);
            if (!continuesRight(code, o)) {
                if (borrowed) left = shareNode(borrowed);
                left = keepOperand(lf, left, v);
                return nodeContinuation(endAtLeft(s->flags, code, left));
            }
            if (!borrowed) releaseTree(left);
        } else {
            int o = runStep<true>(l, &left);
            if (!continuesRight(code, o)) return nodeContinuation(endAtLeft(s->flags, code, left));
            releaseTree(left);
        }
    right:
        const PreparedStep* r = s->right;
        Node* right = r->node;
        if (s->rightChanges)
            return nodeContinuation(keepOperand(s->flags, shareNode(right), KEEP_RIGHT_SUCCEEDED));
        if (r->op == STEP_DONE || abandoning()) return nodeContinuation(shareNode(right));
        switch (r->op) {
        case STEP_REFERENCE:
            if (Node* value = referredValue(r)) {
                // The node the chain began with, again (the «!loop» at the
                // end of a stored loop): walked again here, as the loop's
                // next round would walk it.
                if (value == start->node) {
                    s = start;
                    continue;
                }
                return nodeContinuation(shareNode(value));
            }
            return nodeContinuation(referenceValue(right));
        case STEP_LOOKUP: return nodeContinuation(referenceValue(right));
        case STEP_CONTROL: s = r; continue;
        case STEP_SUM:
        case STEP_PRODUCT:
        case STEP_MATCH:
        case STEP_CALL:
        case STEP_APPLY:
        case STEP_PAIR: return pendingContinuation(r);
        default: return nodeContinuation(shareNode(right));
        }
    }
}

// The function value a STEP_CALL's name holds (borrowed), when it is an
// ordinary body with finished local names; null for every other case.
[[gnu::always_inline]] inline Node* functionOf(const PreparedStep* s) {
    Variable* v = recordOf(s);
    if (!v || v->current > v->top) return nullptr;
    Node* f = v->slots[v->current];
    if (!isOp(f, OpDot) || (f->flags & (F_DONE | F_BANG)) || (f->kind & K_LAZY_PREFIX)) return nullptr;
    return (leftOf(f)->flags & F_DONE) ? f : nullptr;
}

// A call of a user function by its name, as applyBorrowed makes it: the
// argument evaluated (for '$') or shared as written (for '\''), pushed onto
// arg as it is, and the function run straight from the variable that holds
// it. What is pushed is popped on every path.
int runCall(const PreparedStep* s, Node** out) {
    Node* n = s->node;
    Node* arg;
    if (s->code == OpQuote) {
        arg = shareNode(rightOf(n));
    } else {
        // The argument is evaluated in the result's slot, so that no slot of
        // this frame's own lies on the stack for the whole call.
        const PreparedStep* a = s->right;
        arg = a->op != STEP_SUM                   ? nullptr
              : a->form == SUM_REFERENCE_CONSTANT ? addedConstant(a)
                                                  : addedReferredNumber(a);
        if (!arg) {
            runStep(a, out);
            arg = *out;
        }
    }
    Node* f;
    if (!(arg->flags & F_TRUE) || abandoning() || !(f = functionOf(s))) {
        applyWithArgument(n, arg, out);
        return evaluate(out);
    }
    readerState.templateArgs[1] = nullptr;  // as the dispatcher's call of a user function leaves it
    pushCallValueOwned(CALL_NAME_ARG, arg);
    if (PreparedBody* p = preparedBodyOf(f))
        runPreparedFunction(p, f, out, false);
    else
        runBorrowedBody(f, out, false);
    popCallValue(CALL_NAME_ARG);
    return evaluate(out);
}

// Any other application: the private application node made with the
// operands evaluated from the step, then the dispatcher decides.
int runApply(const PreparedStep* s, Node** out) {
    Node* n = s->node;
    OperatorNode* c = finishedNodeLike(n);
    c->right = nullptr;
    if (s->form)
        c->left = shareNode(leftOf(n));
    else
        runStep<true>(s->left, &c->left);
    if (s->code == OpApply)
        runStep(s->right, &c->right);
    else
        c->right = shareNode(rightOf(n));
    *out = c;
    int code =
        s->form == APPLY_METHOD ? dispatchMethodNode(out, methodObjectOf, s) : dispatchEvaluatedNode(out);
    if (isFunctionCallCode(code)) {
        // The function's prepared body run here, as runFunctionCall would
        // run it, without that frame.
        Node* f = *out;
        PreparedBody* p;
        if (isOp(f, OpDot) && !(f->flags & (F_DONE | F_BANG)) && (leftOf(f)->flags & F_DONE) &&
            !abandoning() && (p = preparedBodyOf(f))) {
            runPreparedFunction(p, f, out, true);
            popCallValue(CALL_NAME_ARG);
            if (code == CALL_METHOD || code == CALL_OBJECT_METHOD) popCallValue(CALL_NAME_ITS);
            if (code == CALL_OBJECT_METHOD) popCallValue(CALL_NAME_ITS_OBJECT);
        } else {
            runFunctionCall(out, code);
        }
    }
    return evaluate(out);
}

// '.' without '!': the private finished pair over the evaluated operands,
// as the loop makes it from a shared pair (an inert path over shares of
// its operands).
int runPair(const PreparedStep* s, Node** out) {
    Node* n = s->node;
    OperatorNode* c = finishedNodeLike(n);
    if (s->form) {
        c->left = shareNode(leftOf(n));
        c->right = shareNode(rightOf(n));
    } else {
        c->right = nullptr;
        runStep<true>(s->left, &c->left);
        runStep(s->right, &c->right);
    }
    *out = c;
    return outcomeOf(c);
}

// The step of a root of ':', '+' or '*': the node the loop goes on with.
inline Node* stepOfOperator(const PreparedStep* s) {
    switch (s->op) {
    case STEP_MATCH: return runMatch(s);
    case STEP_SUM: return runSum(s);
    default: return runProduct(s);
    }
}

}  // namespace

Node* stepPrepared(PreparedBody* p) {
    checkPreparedTree(p);
    const PreparedStep* s = p->body;
    if (s->op != STEP_CONTROL) return stepOfOperator(s);
    Continuation next = runControl(s);
    if (!next.pending()) return next.node();
    Node* result;  // a chain's continuation run to its end
    runPendingStep(next.step(), &result);
    return result;
}

#ifdef __EMSCRIPTEN__
// The stack guard measures the stack in linear memory, but a WebAssembly
// frame keeps most of what it holds on the engine's own stack, which the
// guard cannot see; the frames of prepared bodies keep almost nothing in
// linear memory. Each call of a prepared function takes this much of it, so
// that a recursion reaches the guard's limit before the engine's stack runs
// out, and is abandoned as it would be natively.
constexpr size_t WASM_CALL_CHARGE = 32;
char* volatile wasmChargeSink;
#endif

void runPreparedFunction(PreparedBody* p, Node* f, Node** slot, bool releaseFunction) {
    checkPreparedTree(p);
#ifdef __EMSCRIPTEN__
    alignas(16) char charge[WASM_CALL_CHARGE];
    wasmChargeSink = charge;
#endif
    ++p->running;
    if (p->noLocals) {
        pushEmptyNameOfCall();
    } else {
        for (uint32_t i = 0; i < p->localCount; ++i) {
            pushValueOnRecord(p->localRecords[i], p->localNames[i], constZero);
            if (!p->localRecords[i]) p->localRecords[i] = pinRecordOf(p->localNames[i]);
        }
    }
    uint16_t flags = f->flags;
    if (releaseFunction) releaseTree(f);  // the prepared body holds it
    // The caller has just found no abandonment pending.
    const PreparedStep* body = p->body;
    if (body->op == STEP_DONE) {
        *slot = shareNode(body->node);
    } else if (body->op == STEP_CONTROL) {
        Continuation next = runControl(body);
        if (next.pending()) {
            runPendingStep(next.step(), slot);
        } else {
            *slot = next.node();
            evaluate(slot);
        }
    } else if (isBorrowable(body->node)) {
        *slot = stepOfOperator(body);
        evaluate(slot);
    } else {
        runStep<true>(body, slot);
    }
    if (p->noLocals) {
        popEmptyNameOfCall();
    } else {
        for (uint32_t i = 0; i < p->localCount; ++i) popValueOfRecord(p->localRecords[i], p->localNames[i]);
    }
    --p->running;
    mergeResultFlagsInline(slot, flags);
}
