// Placeholder matchers until tree and string matching are built: every
// match answers "no match".
#include "match/match.h"

bool matchTree(Node*, Node*) { return false; }
bool matchString(Node*, Node*) { return false; }
