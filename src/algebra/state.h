// The mutable state of the algebra, in one record: the constant trees of
// its rules, which start-up builds, and the switches of the vector kernels.
// Tests save and restore it whole.
#pragma once

#include <cstddef>

struct Node;

struct AlgebraState {
    // Start-up constant trees used by the algebra rules.
    Node* powerOfSumPattern = nullptr;
    Node* productOfSumPattern = nullptr;
    Node* expandPowerFunction = nullptr;
    Node* distributeFunction = nullptr;
    Node* exponentialFunction = nullptr;
    Node* logarithmFunction = nullptr;
    // Set by default: products by one limb use vector registers where the
    // processor has them. Tests clear it to check the plain code.
    bool limbProductVectorsAllowed = true;
    // Set by default: the transforms use vector registers where the
    // processor has them. Tests clear it to check the plain code.
    bool transformVectorsAllowed = true;
    // The longest transform in columns, a power of two: 2^24 unless a test
    // lowers it to reach the paths of longer products with short ones.
    size_t longestTransform = size_t(1) << 24;
};
extern AlgebraState algebraState;
