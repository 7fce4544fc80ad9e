// The interpreter's clock: milliseconds since the program started, less the
// time the console spent waiting for input (added to clockBase by get$).
#pragma once

#include "builtins/state.h"

long elapsedMilliseconds();
