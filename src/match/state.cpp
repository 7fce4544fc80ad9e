// The matchers' state record.
#include "match/state.h"

MatchState matchState;
