// The native search behind the library's fct: its local Z, one pattern
// over the terms of a sum, walked here in the matcher's order with the
// library's own expressions doing every computation.
#pragma once

#include "store/store.h"

// The list Z builds after merging two terms: the text the library writes
// inside Z and the one the native search evaluates, so the two stay alike.
#define FCT_MERGED_LIST "!E (!P:?Q (?*(!x^?|!x)*?:?X) ?R&!T !X !R !H !Q|!P !H !T)"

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
