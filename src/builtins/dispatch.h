// The built-in function dispatcher: «name$arg» and «name'arg», and the
// release of an application whose value a built-in has made.
#pragma once

#include "store/store.h"

// Applies the application node in *slot (its operands evaluated as the
// loop's rules say, F_DONE set) and returns a CALL_ code.
int applyBuiltin(Node** slot);

extern int debugDepth;

// Whether applyBuiltin answers a call of the atom name itself (a built-in
// name, or a number selecting a stacked value) instead of calling the user
// function the name holds.
bool isDispatchedName(const Node* name);

// Releases one operand of an application node (consumed). The usual ones
// are shared (a name written in a body, a looked-up argument) or a private
// node over two different shared operands (a path finished from a stored
// body, an evaluated list «word !i»): those are let go here without
// releaseTree's walk; anything else goes to it. (One node on both sides,
// «hello hello» from «!arg !arg», may be shared only by this pair: its
// first release would leave it private for the second.)
inline void releaseSpentOperand(Node* n) {
    if (isShared(n)) {
        dropReference(n);
    } else if (isOperator(n) && !isDefineNode(n) && leftOf(n) != rightOf(n) && isShared(leftOf(n)) &&
               isShared(rightOf(n))) {
        dropReference(leftOf(n));
        dropReference(rightOf(n));
        freeBlock(n);
    } else {
        releaseTree(n);
    }
}

// Gives up an application node (consumed) once a built-in has taken what
// it needs from it: a private one is freed here and its operands released
// function first, as releaseTree would release them.
inline void releaseSpentApplication(Node* app) {
    if (isShared(app) || isDefineNode(app)) {
        releaseTree(app);
        return;
    }
    Node* function = leftOf(app);
    Node* argument = rightOf(app);
    freeBlock(app);
    releaseSpentOperand(function);
    releaseSpentOperand(argument);
}
