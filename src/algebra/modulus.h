// The true sign and modulus of a constant tree (numbers, i, pi and e with
// sums, products, powers and logarithms), where they can be told.
#pragma once

#include "store/store.h"

// For a constant z (borrowed) whose value is a real number of sure sign,
// or a complex number whose terms each lie on an axis (a real constant
// times i, a root of a negative number), stores its sign z/|z| and its
// modulus |z|, both new trees to be evaluated, and returns true. False,
// storing nothing, for anything else. 0 has the sign 1.
bool signAndModulus(Node* z, Node** sign, Node** modulus);
