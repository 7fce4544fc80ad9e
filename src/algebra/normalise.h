// The normalisers the evaluation loop calls once both operands of an
// algebraic operator have succeeded, and the list normalisers. Each takes
// the slot of a private node that already has F_DONE and may replace it;
// the loop evaluates whatever the slot then holds.
#pragma once

#include "algebra/state.h"
#include "store/store.h"

// Sums, products, powers: true when a rule acted.
bool normaliseSum(Node** slot);
bool normaliseProduct(Node** slot);
bool normalisePower(Node** slot);
bool normaliseLog(Node** slot);
// The start-up rule for a logarithm whose argument holds a power of its
// base, applied where it keeps the value; true when it acted.
bool applyLogarithmRule(Node** slot);
bool diffSpecial(Node** slot);
bool diffRules(Node** slot);

// Lists: evaluate every element left to right and re-associate.
void normaliseCommaList(Node** slot);
void normaliseBlankList(Node** slot);

// An operator node as a template builds it: succeeding, not yet evaluated,
// operands consumed. For small fixed shapes built without parsing.
inline Node* templateOperator(unsigned code, Node* left, Node* right) {
    return newOperator(code, F_TRUE, left, right);
}
// Replaces the node in *slot by `tree` (consumed) as a template with the old
// node as `replaced` does: the old node's flags are merged in and it is
// released.
void replaceByTree(Node** slot, Node* tree);
// Dissolves the private node in *slot into one operand (the right one when
// keepRight), the other released: a neutral element dropped, a term moved,
// a power of 1. The node's flags are merged into the kept operand as into a
// rebuilt tree (polarity, fence and comparison prefixes), so «>(a+a)» keeps
// its bound as «>(a*a)» does.
void dissolveAsResult(Node** slot, bool keepRight);

// (The start-up constant trees of the rules are fields of algebraState.)
