// Temporary comparison of small integers until the rational arithmetic
// lands; removed with that merge.
#include "algebra/number.h"

uint16_t numberCompare(const Node* x, const Node* y) {
    long a = atomToLong(x), b = atomToLong(y);
    return a < b ? K_NEGATIVE : a == b ? K_ZERO : 0;
}
