// The normalisers the evaluation loop calls once both operands of an
// algebraic operator have succeeded, and the list normalisers. Each takes
// the slot of a private node that already has F_DONE and may replace it;
// the loop evaluates whatever the slot then holds.
#pragma once

#include "store/store.h"

// Sums, products, powers: true when a rule acted.
bool normaliseSum(Node** slot);
bool normaliseProduct(Node** slot);
bool normalisePower(Node** slot);
bool normaliseLog(Node** slot);
bool diffSpecial(Node** slot);
bool diffRules(Node** slot);

// Lists: evaluate every element left to right and re-associate.
void normaliseCommaList(Node** slot);
void normaliseBlankList(Node** slot);

// Start-up constant trees used by the algebra rules.
extern Node* powerOfSumPattern;
extern Node* productOfSumPattern;
extern Node* expandPowerFunction;
extern Node* distributeFunction;
extern Node* exponentialFunction;
extern Node* logarithmFunction;
