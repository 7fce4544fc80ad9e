// The built-in function dispatcher: «name$arg» and «name'arg».
#pragma once

#include "store/store.h"

// Applies the application node in *slot (its operands evaluated as the
// loop's rules say, F_DONE set) and returns a CALL_ code.
int applyBuiltin(Node** slot);

extern int debugDepth;
