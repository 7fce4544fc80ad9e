// User functions and methods, objects, macros and the dependency test.
#include "eval/apply.h"

#include <cstdio>
#include <cstdlib>

#include "algebra/order.h"
#include "base/abandon.h"
#include "builtins/dispatch.h"
#include "eval/eval.h"
#include "eval/variables.h"
#include "reader/parser.h"
#include "reader/reader.h"
#include "store/fast_paths.h"
#include "writer/printer.h"

namespace {

// The message for a value applied as a function: the text, then the
// function operand and a line end on errorStream.
void reportNotAFunction(const Node* f) {
    printMessage("(Syntax error) The following is not a function:\n\n  ");
    FILE* saved = writerState.outputStream;
    writerState.outputStream = openErrorPrinting();
    printTree(f);
    writerState.outputSink('\n');
    closeErrorPrinting(writerState.outputStream);
    writerState.outputStream = saved;
}

// A value that is not a function ends a program with status 1; in the
// interactive session only the computation is abandoned, so that the
// session and its variables survive a mistyped call.
int notAFunction(const Node* f) {
#ifdef QUORVEL_FUZZ
    // The fuzzing build keeps running: the fatal end becomes an abandonment.
    (void)f;
    baseState.abandonReason = ABANDON_INTERRUPT;
    return CALL_FAILED;
#endif
    reportNotAFunction(f);
    if (baseState.interactiveSession) {
        if (baseState.abandonReason == ABANDON_NONE) baseState.abandonReason = ABANDON_NOT_FUNCTION;
        return CALL_FAILED;
    }
    fflush(nullptr);
    exit(1);
}

// "Function not found" is shown inside dbg', and in the interactive session
// for a plain name, the usual form of a misspelled call. (Member paths are
// left out: the constructor and destructor calls look up members that a
// class need not have.)
bool showsFunctionNotFound(const Node* f) {
    return builtinsState.debugDepth || (baseState.interactiveSession && isAtom(f));
}

// The argument of a call pushed onto arg. A private application node hands
// its reference over (taken out of the node, which keeps only its name);
// a shared one lends the argument, which gets a share.
inline void pushArgument(Node* app) {
    if (!FAST_RELEASE || isShared(app)) {
        pushCallValue(CALL_NAME_ARG, rightOf(app));
        return;
    }
    pushCallValueOwned(CALL_NAME_ARG, rightOf(app));
    setRight(app, nullptr);
}

// Gives up the application node of a call once its argument is pushed: a
// private node (its argument taken by pushArgument) is freed and its name
// released, a shared one loses a reference.
inline void releaseApplication(Node* app) {
    if (!FAST_RELEASE) {
        releaseTree(app);
        return;
    }
    if (isShared(app)) {
        dropReference(app);
        return;
    }
    Node* name = leftOf(app);
    freeBlock(app);
    releaseTree(name);
}

}  // namespace

namespace {

// applyFunction past the direct method call: the function or method the
// general lookup finds.
[[gnu::noinline]] int applyLookedUpFunction(Node** slot) {
    Node* app = *slot;
    Node* f = leftOf(app);
    ValueQuery q;
    q.wantMethod = true;
    bool found = getValue(f, q);
    if (found && q.value && isOp(q.value, OpDot)) {
        Node* function = q.owned ? q.value : shareNode(q.value);
        pushArgument(app);
        Node* body = function;
        mergeResultFlagsInline(&body, app->flags);
        int code = CALL_FUNCTION;
        if (q.container) {
            pushCallValue(CALL_NAME_ITS, q.container);
            code = CALL_METHOD;
            if (q.builtinObject) {
                pushCallValue(CALL_NAME_ITS_OBJECT, q.builtinObject);
                code = CALL_OBJECT_METHOD;
            }
        }
        releaseApplication(app);
        *slot = body;
        return code;
    }
    if (found && q.value) {
        if (q.owned) releaseTree(q.value);
        return notAFunction(f);
    }
    if (q.method && q.builtinObject) return q.method->function(asObject(q.builtinObject), slot);
    if (showsFunctionNotFound(f)) {
        printMessage("Function not found");
        showErroneous(app);
        // dbg' marks the place on standard output as well; at the prompt
        // the failure line follows anyway.
        if (builtinsState.debugDepth) fputs("\n", stdout);
    }
    return CALL_FAILED;
}

}  // namespace

int applyFunction(Node** slot) {
    const MethodEntry* direct;
    if (ObjectNode* object = directMethodObject(leftOf(*slot), &direct))
        return direct->function(object, slot);
    return applyLookedUpFunction(slot);
}

namespace {

// Creates an object around a copy of a class value.
Node* wrapObject(Node* content) {
    Node* o = newOperator(OpDefine, F_TRUE, shareNode(constEmpty), content);
    return o;
}

// A copy of a member tree: '=' nodes on the way are fresh, values shared.
Node* copyMember(Node* v);

// Shares v when no '=' node lies anywhere in it, else copies the way down.
// The search can take exponential time on a tree with shared parts, so it
// gives up once the computation is abandoned (Ctrl-C, or too deep for the
// stack), and the copy then shares what is left.
bool containsDefine(const Node* v) {
    while (isOperator(v)) {
        if (isDefineNode(v) || abandoning() || containsDefine(leftOf(v))) return true;
        v = rightOf(v);
    }
    return false;
}

Node* copyTree(Node* v) {
    if (isAtom(v) || !containsDefine(v) || abandoning()) return shareNode(v);
    Node* c = allocateLike(v);
    initHeader(c, v->flags, v->kind & K_WITHOUT_COUNT);
    if (isDefineNode(v)) asOp(c)->objectWord &= OBJ_BUILTIN;
    setLeft(c, copyMember(leftOf(v)));
    setRight(c, copyMember(rightOf(v)));
    return c;
}

Node* copyMember(Node* v) {
    if (!isOperator(v) || !isDefineNode(v)) return copyTree(v);
    Node* c = allocateLike(v);
    initHeader(c, v->flags, v->kind & K_WITHOUT_COUNT);
    setLeft(c, shareNode(leftOf(v)));
    setRight(c, shareNode(rightOf(v)));
    return c;
}

}  // namespace

Node* copyObject(Node* v) {
    if (!isOperator(v) || !isDefineNode(v)) return copyTree(v);
    Node* c = allocateLike(v);
    initHeader(c, v->flags, v->kind & K_WITHOUT_COUNT);
    setLeft(c, shareNode(leftOf(v)));
    setRight(c, copyMember(rightOf(v)));
    return c;
}

Node* newObject(Node* cls) {
    if (isOperator(cls) && isDefineNode(cls)) return copyObject(cls);
    if (isAtom(cls)) {
        if (const BuiltinClass* builtin = findBuiltinClass(textOf(cls))) {
            ObjectNode* o = static_cast<ObjectNode*>(allocateBlock(BUILTIN_OBJECT_SIZE));
            initHeader(o, F_TRUE, OpDefine);
            o->objectWord = OBJ_BUILTIN;
            o->left = shareNode(constEmpty);
            o->right = shareNode(constEmpty);
            o->instance = nullptr;
            o->builtinClass = builtin;
            return o;
        }
    }
    Node* v;
    if (!lookup(cls, &v)) return nullptr;
    Node* o = wrapObject(copyObject(v));
    releaseTree(v);
    return o;
}

namespace {

// Release of a constructed object: its 'die' member runs like a method of a
// fresh object that shares the dying one's content.
void runDieMethod(Node* object) {
    readerState.templateArgs[1] = rightOf(object);
    Node* call = parseTemplateText(nullptr, "(((=\x01).die)')");
    evaluate(&call);
    releaseTree(call);
}

}  // namespace

void installObjectRelease() { storeState.dieHook = runDieMethod; }

namespace {

void expandUnderscore(Node* n) {
    unsigned op =
        evalState.underscoreOperator == OpUnderscore ? unsigned(OpBlank) : evalState.underscoreOperator;
    addFlags(n, evalState.underscoreFlags);
    setOperatorCode(n, op);
}

// «$N» inside a macro: N is evaluated and names the value to put there.
int substitute(Node** slot) {
    Node* s = *slot;
    Node* name = shareNode(rightOf(s));
    evaluate(&name);
    bool nameLike = (isAtom(name) && textOf(name)[0] && !hasPrefix(name) && !(name->kind & K_NEGATIVE)) ||
                    isOp(name, OpDot);
    ValueQuery q;
    if (nameLike && getValue(name, q) && q.value) {
        Node* v = q.owned ? q.value : shareNode(q.value);
        uint16_t prefixes = s->flags & F_PREFIXES;
        if (prefixes) {
            v = makeWritable(v);
            addFlags(v, prefixes);
            if (v->flags & F_BANG) clearFlags(v, F_DONE);
        }
        releaseTree(name);
        releaseTree(s);
        *slot = v;
        return 1;
    }
    releaseTree(name);
    fputs("\nevalmacro fails: identifier (", stdout);
    printTree(rightOf(s));
    fputs(") not found.\n", stdout);
    return 0;
}

}  // namespace

int expandMacro(Node** slot) {
    for (;;) {
        Node* n = *slot;
        if (isAtom(n) || (n->flags & F_DONE)) return 1;
        n = makeWritable(n);
        *slot = n;
        if (stackExhausted() || !expandMacro(leftSlot(n))) return 0;
        unsigned code = codeOf(n);
        if (code == OpQuote && isEmptyAtom(leftOf(n))) return 1;
        if (code == OpApply && isEmptyAtom(leftOf(n))) return substitute(slot);
        if (code == OpUnderscore) expandUnderscore(n);
        slot = rightSlot(n);
    }
}

void transferPrefixes(Node** slot) {
    Node* app = *slot;
    Node* name = leftOf(app);
    uint16_t prefixes = name->flags & F_PREFIXES;
    bool negative = name->kind & K_NEGATIVE;
    if (prefixes || negative) {
        Node* a = makeWritable(rightOf(app));
        addFlags(a, prefixes & ~F_TILDE);
        if (negative) setKind(a, a->kind | K_NEGATIVE);
        if (prefixes & F_TILDE) toggleFlags(a, F_TILDE | F_TRUE);
        setRight(app, a);
    }
    dissolveInto(slot, true, KEEP_RIGHT_SUCCEEDED);
}

namespace {

int dependsOnElement(Node* x, Node* b, int depth);

// The user's declaration in 'dep': an element «B.list» whose list holds X.
bool declaredDependency(Node* b, Node* x) {
    readerState.templateArgs[1] = b;
    readerState.templateArgs[2] = x;
    Node* test = parseTemplateText(nullptr, "(!dep:(? (\x01.? \x02 ?) ?)");
    int o = evaluate(&test);
    releaseTree(test);
    return o == EV_SUCCESS;
}

int dependsOnList(Node* x, Node* e, int depth) {
    while (isOp(e, OpComma)) {
        if (dependsOnElement(x, leftOf(e), depth)) return 1;
        e = rightOf(e);
    }
    return dependsOnElement(x, e, depth);
}

// Variable values are followed to a bounded depth, so a variable whose value
// refers to itself cannot make the check run forever. Values that mention
// each other several times still make the walk grow exponentially with the
// depth, so a pending abandonment (Ctrl-C) ends it too.
constexpr int MAX_VALUE_DEPTH = 64;

int dependsOnElement(Node* x, Node* b, int depth) {
    while (true) {
        if (abandoning()) return 0;
        if (compareTrees(b, x) == 0) return 1;
        if (isAtom(b)) {
            int declared = declaredDependency(b, x);
            if (!declared && depth < MAX_VALUE_DEPTH) {
                ValueQuery q;
                if (getValue(b, q) && q.value) {
                    int viaValue = dependsOnList(x, q.value, depth + 1);
                    if (q.owned) releaseTree(q.value);
                    if (viaValue)
                        printMessage(
                            "Warning:Obsolete dependency is neglected (!%s depends on %s, but is "
                            "not mentioned in variable dep).\n",
                            textOf(b), isAtom(x) ? textOf(x) : "");
                }
            }
            return declared;
        }
        if (stackExhausted() || dependsOnElement(x, leftOf(b), depth)) return 1;
        b = rightOf(b);
    }
}

}  // namespace

int dependsOn(Node* x, Node* e) { return dependsOnList(x, e, 0); }
