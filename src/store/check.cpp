// The checking build's report of a broken store invariant: what broke and
// the block it concerns, then an abort, so that the sanitizers and the
// tests see the fault where it happens.
#include <cstdio>
#include <cstdlib>

#include "store/store.h"

void storeInvariantBroken(const char* what, const void* node) {
    const Node* n = static_cast<const Node*>(node);
    fflush(nullptr);
    fprintf(stderr, "store check failed: %s (node %p, flags 0x%04x, kind 0x%04x)\n", what, node,
            unsigned(n->flags), unsigned(n->kind));
    abort();
}

void storeBlockInvariantBroken(const char* what, const void* block) {
    fflush(nullptr);
    fprintf(stderr, "store check failed: %s (block %p)\n", what, block);
    abort();
}
