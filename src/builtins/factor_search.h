// The native search behind the library's fct: its local Z, one pattern
// over the terms of a sum, walked here in the matcher's order with the
// library's own expressions doing every computation.
#pragma once

#include "store/store.h"

// fct's locals and local functions are private names (each letter with its
// high bit set, written 0x7F before it; b, f and Z become y, z and Y so as
// not to meet the library's private functions b and f and the built-in Z),
// so that a user's variables of the same names stay visible to the objects
// in fct's argument. The comments here name them by their letters.
//
// The list Z builds after merging two terms: the text the library writes
// inside Z and the one the native search evaluates, so the two stay alike.
#define FCT_MERGED_LIST \
    "!\177E (!\177P:?\177Q (?*(!\177x^?|!\177x)*?:?\177X) ?\177R&!\177T !\177X !\177R !\177H !\177Q|!\177P !\177H !\177T)"

// Parses the expressions the search evaluates (at start-up, after the
// start-up constants).
void initFactorSearch();
// Counts the search's own trees, and whatever it remembers, for the census
// of the store.
struct StoreCensus;
void censusFactorSearch(StoreCensus* census);

// The private built-in Z calls with its list. Its value is the factored
// element Z's pattern would find; a fenced failure when the pattern would
// find none; a plain failure when the list is not one it handles, so that
// Z's pattern searches as written.
int builtinFactorSearch(Node** slot);
