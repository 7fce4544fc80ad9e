// Abandoning the current computation, on Ctrl-C or when the stack runs
// low. A pending abandonment makes every evaluation step fail at once, so
// the ordinary failure paths unwind and pop what they pushed; whoever
// started the abandoned evaluation reports it and clears the state.
#pragma once

#include <csignal>
#include <cstddef>

#include "base/state.h"

enum AbandonReason : int {
    ABANDON_NONE = 0,
    ABANDON_INTERRUPT = 1,
    ABANDON_STACK = 2,
    // The console has nothing more to say: the session ends after close-down.
    ABANDON_END_OF_INPUT = 3,
    // Ctrl-C while the console was being read: what was typed of the
    // expression is dropped.
    ABANDON_INPUT = 4,
    // A value that is not a function was applied in the interactive
    // session; the message has been given.
    ABANDON_NOT_FUNCTION = 5,
    // A signal asked the program to end (SIGTERM, SIGHUP, a closed output
    // pipe): nothing recovers from it, and the program ends once it unwinds.
    ABANDON_TERMINATE = 6,
};

// Records the stack the interpreter runs on: `top` is an address near its
// start, `size` its length.
void initStackGuard(const void* top, size_t size);
// Records the abandonment for a frame below the limit; true.
bool stackOverrun();
// True when less than the reserve is left; then the computation is
// abandoned (reason ABANDON_STACK). One comparison on the usual path.
inline bool stackExhausted() {
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    return __builtin_expect(here < baseState.stackLimit, 0) && stackOverrun();
}
#ifdef QUORVEL_FUZZ
// The fuzzing build bounds every computation: each check counts as a step,
// and when the allowance is spent the computation is abandoned as if
// interrupted.
// Spends `steps` of the allowance; past its end the computation is abandoned.
inline void fuzzChargeSteps(long steps) {
    baseState.fuzzStepsLeft -= steps;
    if (baseState.fuzzStepsLeft < 0 && baseState.abandonReason == ABANDON_NONE)
        baseState.abandonReason = ABANDON_INTERRUPT;
}
inline bool abandoning() {
    fuzzChargeSteps(1);
    return baseState.abandonReason != ABANDON_NONE || stackExhausted();
}
#elif defined(__EMSCRIPTEN__)
// WebAssembly has no signals: the host (the page's Stop, Ctrl-C under
// Node) sets a flag, which the computation asks for once every so many
// checks. pollInterruptRequest restarts the count and records an
// abandonment (ABANDON_INTERRUPT) when the flag was set.
bool pollInterruptRequest();
inline bool abandoning() {
    return baseState.abandonReason != ABANDON_NONE || stackExhausted() ||
           (__builtin_expect(--baseState.interruptPollCountdown <= 0, 0) && pollInterruptRequest());
}
#else
// True while an abandonment is pending (after checking the stack).
inline bool abandoning() { return baseState.abandonReason != ABANDON_NONE || stackExhausted(); }
#endif

// True once an abandonment has been requested, without the stack test:
// for loops whose length the data decides but whose depth does not (number
// kernels, radix conversion, printing atoms, reading). Ctrl-C has to take
// effect within a tenth of a second, so such a loop calls this once per
// block of work of at most about 10^6 simple steps (a millisecond or so):
// once per outer iteration where each does that much, else every so many
// iterations. The cost is one load of a global and a branch.
#ifdef __EMSCRIPTEN__
// WebAssembly also asks for the host's flag, once per such block.
inline bool abandonRequested() { return baseState.abandonReason != ABANDON_NONE || pollInterruptRequest(); }
#else
inline bool abandonRequested() { return baseState.abandonReason != ABANDON_NONE; }
#endif

// Installs the SIGINT handler that requests an abandonment.
void installInterruptHandler();
// Writes the message for the pending abandonment to standard error (none
// for dropped input and for an error already reported) and clears it.
// Returns the reason that was pending.
int reportAbandonment();
