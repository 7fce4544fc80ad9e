// Pattern matching of trees and of texts, as the ':' operator uses it.
#pragma once

#include "store/store.h"

// Matches the evaluated subject against the pattern; both are borrowed (the
// matcher shares what it binds). True on a match.
bool matchTree(Node* subject, Node* pattern);
// Matches the text of the atom subject against the pattern (the '@' form).
bool matchString(Node* subject, Node* pattern);
