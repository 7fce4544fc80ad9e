// Function application, member paths to methods, objects from classes,
// object death, macros and the dependency test of the derivative rules.
#pragma once

#include "store/store.h"

// Applies a user function or method: the application node (operands
// evaluated as the loop's rules say) is in *slot. Returns a CALL_ code.
int applyFunction(Node** slot);
// The usual method call on a built-in object, «h..name» with h
// a variable: the object (borrowed) and, in *method, the method that the
// general lookup would find there, or null when that lookup must decide
// (anything else, or a method the object's class lacks).
ObjectNode* directMethodObject(Node* f, const MethodEntry** method);
// The built-in object a variable's visible value is, or has at the end of
// its left spine, as directMethodObject finds it (borrowed); null for
// anything else, and for what the general lookup has to decide.
struct Variable;
Node* builtinObjectOfRecord(const Variable* v);
// The method named by the atom in the class of a built-in object, as
// directMethodObject finds it; null when the class has none.
const MethodEntry* builtinMethodNamed(const Node* object, const Node* name);
// Expands «'E» in place: '$' substitutions and '_' conversions. 1 on
// success, 0 after the evalmacro diagnostic.
int expandMacro(Node** slot);
// «$A» / «'A» with an empty name carrying prefixes: hands them to A and
// dissolves the application into it.
void transferPrefixes(Node** slot);
// A new object from a class (consumed is nothing; the result is owned), or
// null when the class names nothing.
Node* newObject(Node* cls);
Node* copyObject(Node* v);
// Whether expression e depends on the variable named by atom x.
int dependsOn(Node* x, Node* e);
// Installs the die-method hook the store calls when an object is released.
void installObjectRelease();
