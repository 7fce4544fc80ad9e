// The built-in function dispatcher: «name$arg» and «name'arg», and the
// release of an application whose value a built-in has made.
#pragma once

#include <cstdint>
#include <cstring>

#include "builtins/state.h"
#include "store/fast_paths.h"
#include "store/store.h"

// Applies the application node in *slot (its operands evaluated as the
// loop's rules say, F_DONE set) and returns a CALL_ code.
int applyBuiltin(Node** slot);

// Calls fn with each built-in function's name (the empty name and "?" aside).
void forEachBuiltinName(void (*fn)(const char* name, void* ctx), void* ctx);

// The built-in names by their key, the first four bytes of the name: a
// collision-free table of 64 slots, a key's slot the top six bits of its
// product with the multiplier (dispatch.cpp checks at compile time that it
// spreads the keys). An empty slot holds a key no slot of its own sends
// there, so nothing is found in it.
constexpr unsigned BUILTIN_KEY_SLOT_BITS = 6;
constexpr uint32_t BUILTIN_KEY_MULTIPLIER = 2654462311u;
inline uint32_t builtinKeySlotOf(uint32_t key) {
    return (key * BUILTIN_KEY_MULTIPLIER) >> (32 - BUILTIN_KEY_SLOT_BITS);
}
struct BuiltinSlotKeys {
    uint32_t keys[uint32_t(1) << BUILTIN_KEY_SLOT_BITS];
};
extern const BuiltinSlotKeys builtinSlotKeys;

// Whether applyBuiltin may answer a call of the atom name itself (a
// built-in name, or a number selecting a stacked value) instead of calling
// the user function the name holds. False only when it certainly calls
// that function. Inline: every call of a user function in a stored body
// asks.
inline bool mayBeDispatchedName(const Node* name) {
    uint32_t key;
    memcpy(&key, textOf(name), 4);
    return builtinSlotKeys.keys[builtinKeySlotOf(key)] == key || (name->kind & K_NUMBER);
}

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
    if (!FAST_RELEASE || isShared(app) || isDefineNode(app)) {
        releaseTree(app);
        return;
    }
    Node* function = leftOf(app);
    Node* argument = rightOf(app);
    freeBlock(app);
    releaseSpentOperand(function);
    releaseSpentOperand(argument);
}

// The built-in class new$ makes for the name, or null.
const BuiltinClass* findBuiltinClass(const char* name);
