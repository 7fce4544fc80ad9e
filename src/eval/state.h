// The mutable state of the evaluator that its files share, in one record:
// what the last '_' of a match stood for, the remembered records of the
// call names, and the table of prepared bodies. (The variable table and
// the lookup caches are private to their files.) Tests save and restore it
// whole.
#pragma once

#include <cstdint>

#include "store/store.h"

struct Variable;
struct PreparedBody;

struct EvalState {
    // The operator and prefix flags of the subtree that the last '_' of a
    // tree match stood for (a blank after a string match); macro expansion
    // turns '_' into them.
    uint16_t underscoreOperator = OpBlank;
    uint16_t underscoreFlags = 0;
    // The remembered record of each call name (CallName) while it exists
    // (null: not known, the slow paths look it up). For the inline paths of
    // variables.h only.
    Variable* callNameRecords[4]{};
    // Pushes of 0 onto the empty name deferred by calls of functions
    // without local names (see settleEmptyNamePushes).
    long deferredEmptyNamePushes = 0;
    // The prepared bodies by index (a root's objectWord is its index + 1),
    // and how many orphaned ones are not yet dropped.
    PreparedBody** preparedBodies = nullptr;
    uint32_t orphanedBodies = 0;
};
extern EvalState evalState;
