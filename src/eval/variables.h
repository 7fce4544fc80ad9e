// The variable table: every named value is a stack of values. Names are
// atoms (their flags ignored); a tree of names is any tree whose leaves are
// atoms. Values stored in variables are shared references.
#pragma once

#include <cstddef>

#include "store/store.h"

struct Variable;

// Empties all 256 buckets.
void initVariables();
// Finds the record of a name; *link receives the place where a record of
// that name is (or would be) linked into its bucket.
Variable* findVariable(const char* name, Variable*** link = nullptr);

// Replaces the visible value of target (atom, object or member path) by a
// share of value; value itself stays the caller's. 1, or 0 when a member
// assignment fails.
int assign(const Node* target, Node* value);
// Pushes a share of value onto every leaf name of names.
void pushValue(const Node* names, Node* value);
// Pops the newest value of a name; 0 when the variable does not exist.
int popValue(const char* name);
// popValue for every leaf, left subtrees before right.
void popNames(const Node* names);
// Makes value n (mod the number of values) the visible one.
void selectValue(const char* name, long n);
// The tbl$ operation: sets the number of values of every leaf name.
int resizeVariable(const Node* names, Node* value, const Node* count);

// Looks up the value a referring node (!name, !(a.b), !!x ...) stands for,
// with the prefix flags of the referring nodes merged in. On success
// *result receives a new owned reference and the result is true.
bool lookup(Node* referring, Node** result);

// The plain value step: atom -> visible value of the variable; '=' node ->
// its right operand; '.' node -> member lookup. *owned tells whether the
// caller owns a reference to *value (else it is borrowed).
struct ValueQuery {
    Node* value = nullptr;
    bool owned = false;
    // Member form (wantMethod set by the caller): containers and built-in
    // object/method met on the way.
    bool wantMethod = false;
    Node* container = nullptr;
    Node* builtinObject = nullptr;
    const MethodEntry* method = nullptr;
};
bool getValue(Node* node, ValueQuery& q);

// Pattern binding: target bound to subject, or with a tail to the front part
// of the list subject ending before the tail (a lazy prefix node).
int bindPatternVariable(const Node* target, Node* subject, Node* tail);
// Binds target to an atom built from text (numbers classified).
int bindText(const Node* target, const char* text, size_t length);

// For the variable listing and tests.
struct VariableInfo {
    const char* name;
    int top;
    int current;
};
