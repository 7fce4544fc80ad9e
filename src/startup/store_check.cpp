// The whole-store check: the census of every holder of blocks, from the
// result slot and the algebra's constant trees to the variables (the
// library's functions among them), the built-in objects met on the way,
// the open files, the raw blocks, the reader's buffer and the trees of
// fct's native search.
#include <cstdio>

#include "algebra/normalise.h"
#include "builtins/builtins.h"
#include "builtins/factor_search.h"
#include "builtins/files.h"
#include "builtins/hash.h"
#include "eval/prepared.h"
#include "eval/variables.h"
#include "reader/reader.h"
#include "startup/startup.h"
#include "store/census.h"

bool checkWholeStore(FILE* report) {
    dropOrphanedBodies();
    StoreCensus* census = startCensus();
    storeState.censusBuiltinInstance = censusHashObject;
    for (Node* root :
         {startupState.resultSlot, algebraState.powerOfSumPattern, algebraState.productOfSumPattern,
          algebraState.expandPowerFunction, algebraState.distributeFunction, algebraState.exponentialFunction,
          algebraState.logarithmFunction})
        if (root) countReference(census, root);
    censusFactorSearch(census);
    censusVariables(census);
    censusPreparedBodies(census);
    censusOpenFiles(census);
    censusReservedBlocks(census);
    censusReaderBuffer(census);
    return censusPassed(finishCensus(census, true, report));
}
