// The base layer's state record.
#include "base/state.h"

BaseState baseState;
