// Placeholder normalisers until the algebra is built: no rule acts, so
// sums, products, powers and logarithms stay as written and derivatives fail.
#include "algebra/normalise.h"

bool normaliseSum(Node**) { return false; }
bool normaliseLog(Node**) { return false; }
bool diffSpecial(Node**) { return false; }
bool diffRules(Node**) { return false; }
