// The page's entry points into the interpreter (called from the worker,
// worker.js): start the session, run a cell, complete a name, read the
// memory counters. The same build's main() serves Node's command line.
#include <emscripten/emscripten.h>

#include <cstring>
#include <string>

#include "startup/cell.h"
#include "startup/stack.h"
#include "store/store.h"

namespace {

int startOnStack(void*) { return startSession() ? 0 : 1; }

// The outcome of the last cell, read by the worker from the heap.
int lastOutcome[5];
std::string completions;

}  // namespace

extern "C" {

// The interrupt flag the host shares (Module.qvTakeInterrupt reads and
// clears it): nonzero once the page's Stop or Ctrl-C under Node asked for
// the computation to be abandoned.
EM_JS(int, quorvelTakeInterruptRequest, (), {
    var take = Module['qvTakeInterrupt'];
    return take ? take() : 0;
});

// Starts the session: the banner and the first prompt go to standard output.
EMSCRIPTEN_KEEPALIVE int qv_start() {
    return runOnLargeStack(INTERPRETER_STACK_BYTES, startOnStack, nullptr);
}

// Runs `length` bytes at `text` as a cell; returns the address of five
// counts: expressions evaluated, failed, fenced, abandoned, reader errors.
EMSCRIPTEN_KEEPALIVE int* qv_cell(const char* text, int length) {
    CellOutcome o = evaluateCell(text, size_t(length));
    long counts[5] = {o.evaluated, o.failed, o.fenced, o.abandoned, o.readErrors};
    for (int i = 0; i < 5; ++i) lastOutcome[i] = int(counts[i]);
    return lastOutcome;
}

// The names that start with the prefix, one a line.
EMSCRIPTEN_KEEPALIVE const char* qv_complete(const char* prefix) {
    completions.clear();
    for (const std::string& name : completeName(prefix)) completions += name + "\n";
    return completions.c_str();
}

// The memory counters bez$ prints: 0 live nodes, 1 most live nodes, 2 the
// highest share count.
EMSCRIPTEN_KEEPALIVE double qv_counter(int which) {
    switch (which) {
    case 0: return double(storeState.liveBlocks);
    case 1: return double(storeState.maxLiveBlocks);
    default: return double(storeState.maxSharedKind >> 6);
    }
}
}
