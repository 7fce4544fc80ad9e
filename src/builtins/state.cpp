// The built-ins' state record.
#include "builtins/state.h"

BuiltinsState builtinsState;
