// The variable listing of lst$: variables written as assignments of their
// values, decorated for reading on the console, as source text that get$
// reads back everywhere else.
#pragma once

#include "store/store.h"

// The writer lst$ gives writeWithOptions: every atom of the expression (left
// operands down the chain of right operands, then the last one) names
// variables to list. Only reads the tree.
void listVariables(const Node* expression);
// Lists the variable the atom names, or with an empty text every variable
// whose name begins with a byte below 128.
void listName(const Node* atom);
