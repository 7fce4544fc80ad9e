// JSON documents as trees, for the option word JSN of get$ and put$.
//
// The mapping (every node made here is evaluated and successful, so the
// evaluation loop leaves the tree as it is):
//   string          an atom with the string's UTF-8 bytes, never a number;
//                   U+0000 is held as the bytes C0 80, a lone surrogate
//                   escape as its three-byte form (neither is valid UTF-8,
//                   so neither can be confused with a character)
//   number          a number atom, the exact rational value (2.5 is 5/2);
//                   -0 and exponents beyond +-1000 keep their text: «(=1e5000)»
//   true false null «(=true)» «(=false)» «(=null)»
//   array           «(.v1,v2,...,vn,)»: a '.' with nothing on its left over a
//                   ',' list that ends in the empty atom; «(.)» for []
//   object          «(=(k1=v1) (k2=v2) ...)»: an object whose members are
//                   the keys with their values, in the document's order;
//                   «(=k=v)» with one member, «(=)» for {}
#pragma once

#include <cstddef>

#include "store/store.h"

// The tree of a JSON document (owned by the caller), or null after a
// message with the line and column of the first fault on errorStream
// (`source` names the file in it; null for a text). Nothing is left over
// from a document that fails. An abandoned computation (Ctrl-C) also
// gives null, without a message.
Node* readJson(const char* text, size_t length, const char* source);

// Whether a tree is a JSON value under the mapping; when it is not, a
// message names the part that is not, and false.
bool checkJsonTree(const Node* tree);
// Writes the JSON text of a tree that checkJsonTree accepted through
// outputSink, compactly (no white space). The tree is only read.
void printJson(const Node* tree);
