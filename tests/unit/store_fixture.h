// Shared set-up for unit tests: pools, priority table and constants, once.
#pragma once

#include <string>

#include "store/store.h"

inline void initStoreOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    createPools();
    buildPriorityTable();
    buildStartupConstants();
}

// A structural dump: op(left,right) with kind code, flags in hex where not
// the plain default, and atom texts in brackets.
inline std::string dumpTree(const Node* n) {
    std::string s;
    if (isAtom(n)) {
        s = "[";
        if (n->kind & K_NEGATIVE) s += "-";
        s += textOf(n);
        s += "]";
        if (n->flags != (F_TRUE | F_DONE)) {
            char buf[16];
            snprintf(buf, sizeof buf, "%x", n->flags);
            s += "{" + std::string(buf) + "}";
        }
        return s;
    }
    static const char* names[] = {"",  "=", "",  ".", "",  ",", "",  "|", "",  "&", "",  ":", "",  "_b", "",
                                  "+", "",  "*", "",  "^", "",  "L", "",  "D", "",  "'", "",  "$", "",   "_"};
    s = names[codeOf(n)];
    if (n->flags != F_TRUE) {
        char buf[16];
        snprintf(buf, sizeof buf, "%x", n->flags);
        s += "{" + std::string(buf) + "}";
    }
    s += "(" + dumpTree(leftOf(n)) + "," + dumpTree(rightOf(n)) + ")";
    return s;
}
