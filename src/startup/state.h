// The mutable state of start-up, in one record. Tests save and restore it
// whole.
#pragma once

#include <cstddef>

struct Node;

struct StartupState {
    // The slot start-up evaluates in: the library, then the main
    // expression.
    Node* resultSlot = nullptr;
    // The stack size the interpreter runs with (the calling thread's limit
    // when it ran there).
    size_t runningStackBytes = 0;
};
extern StartupState startupState;
