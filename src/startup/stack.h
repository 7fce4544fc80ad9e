// Running the interpreter on a thread with a large reserved stack, so that
// deep recursion (nested input, recursive user functions) has room.
#pragma once

#include <cstddef>

#include "startup/state.h"

constexpr size_t INTERPRETER_STACK_BYTES = size_t(1) << 30;

// Runs fn(arg) on a new thread whose stack is at most `bytes` long (smaller
// sizes are tried when the system refuses) and returns its result; runs it
// directly on the calling thread when no thread can be made.
int runOnLargeStack(size_t bytes, int (*fn)(void*), void* arg);
// (startupState.runningStackBytes is the stack size fn runs with.)
