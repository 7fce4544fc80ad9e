// The evaluator's state record.
#include "eval/state.h"

EvalState evalState;
