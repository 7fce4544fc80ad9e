// The algebra's state record.
#include "algebra/state.h"

AlgebraState algebraState;
