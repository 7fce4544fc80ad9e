// Built-ins not yet built: each fails, as an unknown application would.
#include "builtins/builtins.h"
#include "eval/eval.h"

#define PENDING(name) \
    int name(Node**) { return CALL_FAILED; }
