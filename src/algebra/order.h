// The total order of expression trees, used for equality of subtrees
// (member names, computed patterns, dependencies) and as the sort order of
// the terms of sums and the factors of products.
#pragma once

#include "store/store.h"

// Negative when a sorts before b, 0 when they are equal, positive when a
// sorts after b; only the sign counts. Reads both trees, changes nothing.
int compareTrees(const Node* a, const Node* b);
// Where a bound prefix puts a number among the bounds of its value:
// <5 (-2), ~>5 (-1), 5 (0), ~<5 (1), >5 (2). Any other prefix mix gives 0.
int prefixRank(const Node* n);
