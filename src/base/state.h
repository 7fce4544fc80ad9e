// The mutable state of the base layer, in one record: the pending
// abandonment, the stack guard's limit, the session flag and the error
// stream. Tests save and restore it whole.
#pragma once

#include <csignal>
#include <cstdio>

#ifdef __EMSCRIPTEN__
// Checks between two looks at the host's interrupt flag.
constexpr int INTERRUPT_POLL_INTERVAL = 1 << 16;
#endif

struct BaseState {
    // The pending abandonment, an AbandonReason (0: none); signal handlers
    // set it.
    volatile sig_atomic_t abandonReason = 0;
    // The lowest frame address the guard lets a computation reach (null
    // until the guard is set up, so nothing is below it).
    const char* stackLimit = nullptr;
    // True while the interactive session runs: an error that ends a program
    // abandons the computation instead, and the session goes on.
    bool interactiveSession = false;
    // Where diagnostics go: standard error, or the file chosen in the
    // reader's error dialogue.
    FILE* errorStream = stderr;
#ifdef QUORVEL_FUZZ
    // The fuzzing build's allowance of steps for the computation.
    long fuzzStepsLeft = 0;
#endif
#ifdef __EMSCRIPTEN__
    // Checks left before the next look at the host's interrupt flag.
    int interruptPollCountdown = INTERRUPT_POLL_INTERVAL;
#endif
};
extern BaseState baseState;
