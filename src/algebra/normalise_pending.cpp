// Placeholder normalisers until the algebra is built: no rule acts, so
// sums, products, powers and logarithms stay as written and derivatives fail.
#include "algebra/normalise.h"

bool normaliseProduct(Node**) { return false; }
bool normalisePower(Node**) { return false; }
