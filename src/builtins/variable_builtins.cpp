// Variable built-ins: tbl$ (set how many values variables hold), mem$ (the
// list of all variable names) and new$ (objects from classes).
#include <cstdio>

#include "base/abandon.h"
#include "builtins/arguments.h"
#include "builtins/builtins.h"
#include "builtins/readwrite.h"
#include "eval/apply.h"
#include "eval/eval.h"
#include "eval/variables.h"

// «tbl$(names,n)»: every named variable holds n values afterwards (n < 0:
// |n| fewer; 0 removes it); new values are the number 0. Unchanged.
int builtinTbl(Node** slot) {
    Node* arg = rightOf(*slot);
    if (!isOperator(arg) || !isIntegerArg(rightOf(arg))) return CALL_FAILED;
#ifdef QUORVEL_FUZZ
    // Filling the new values takes no evaluation steps: the fuzzing build
    // charges one step per value, so that a huge count is abandoned at once.
    long n = atomToLong(rightOf(arg));
    fuzzChargeSteps(n < 0 ? -n : n);
    if (baseState.abandonReason != ABANDON_NONE) return CALL_FAILED;
#endif
    if (!resizeVariable(leftOf(arg), constZero, rightOf(arg))) return CALL_FAILED;
    return CALL_DONE;
}

namespace {

struct NameList {
    bool extended;  // «name.(top.current)» for variables with several values
    Node* list;
    Node** tail;  // where the next element's blank node goes
};

void appendName(Variable* v, void* context) {
    NameList& names = *static_cast<NameList*>(context);
    if ((unsigned char)v->name[0] >= 128) return;
    Node* element = newAtom(v->name, F_TRUE | F_DONE, classifyNumberText(v->name));
    if (names.extended && v->top > 0) {
        char text[32];
        snprintf(text, sizeof text, "%d.%d", int(v->top), int(v->current));
        element = newOperator(OpDot, F_TRUE, element, parseTemplateText(nullptr, text));
    }
    Node* link = newOperator(OpBlank, F_TRUE, element, nullptr);
    *names.tail = link;
    names.tail = rightSlot(link);
}

}  // namespace

// A blank list of the variable names, ending in the empty atom, left for
// the loop to normalise. EXT anywhere in the application adds top and
// current of variables with more than one value.
int builtinMem(Node** slot) {
    NameList names{hasOptionWord(*slot, "EXT"), nullptr, nullptr};
    names.tail = &names.list;
    forEachVariable(appendName, &names);
    *names.tail = copyAtomPlain(constEmpty);
    deliverNew(slot, names.list);
    return CALL_DONE;
}

namespace {

constexpr const char* constructorCalls[2][2] = {
    // user object: the value is the object itself after its 'new' ran
    {"(((\x02.new)')|)&\x02", "(((\x02.new)'\x03)|)&\x02"},
    // built-in object: the value is the 'New' application that holds it
    {"(((\x02.New)')|)", "(((\x02.New)'\x03)|)"},
};

}  // namespace

// «new$class» or «new$(class,argument)»: a fresh object whose constructor is
// called with the argument unevaluated; a missing or failing constructor is
// ignored. The object is marked constructed, so its destructor runs when
// the last reference to it goes.
int builtinNew(Node** slot) {
    Node* arg = rightOf(*slot);
    Node* cls = arg;
    Node* constructorArg = nullptr;
    if (isOp(arg, OpComma)) {
        cls = leftOf(arg);
        constructorArg = rightOf(arg);
    }
    Node* object = newObject(cls);
    if (!object) return CALL_FAILED;
    bool builtin = asOp(object)->objectWord & OBJ_BUILTIN;
    readerState.templateArgs[2] = object;
    readerState.templateArgs[3] = constructorArg;
    deliverText(slot, constructorCalls[builtin][constructorArg != nullptr]);
    readerState.templateArgs[2] = readerState.templateArgs[3] = nullptr;
    asOp(object)->objectWord |= OBJ_CONSTRUCTED;
    releaseTree(object);  // the constructor call holds the object now
    return CALL_DONE;
}
