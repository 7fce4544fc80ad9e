// Running the interpreter on a thread with a large reserved stack, so that
// deep recursion (nested input, recursive user functions) has room.
#pragma once

#include <cstddef>

constexpr size_t INTERPRETER_STACK_BYTES = size_t(4) << 30;

// Runs fn(arg) on a new thread whose stack is `bytes` long and returns its
// result; runs it directly when no such thread can be made.
int runOnLargeStack(size_t bytes, int (*fn)(void*), void* arg);
