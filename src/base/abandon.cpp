// The stack guard and the interrupt request.
#include "base/abandon.h"

#include <cstdint>
#include <cstdio>

#ifdef __EMSCRIPTEN__
// The host's interrupt flag, read and cleared (defined by the build's glue).
extern "C" int quorvelTakeInterruptRequest(void);

bool pollInterruptRequest() {
    baseState.interruptPollCountdown = INTERRUPT_POLL_INTERVAL;
    if (!quorvelTakeInterruptRequest()) return false;
    baseState.abandonReason = ABANDON_INTERRUPT;
    return true;
}
#endif

namespace {
// Left free below the guard's limit for the unwinding itself and for
// library calls that do not check.
constexpr size_t STACK_RESERVE = size_t(8) << 20;

// A request to end the program is not turned into one to go on.
void onInterrupt(int) {
    if (baseState.abandonReason != ABANDON_TERMINATE) baseState.abandonReason = ABANDON_INTERRUPT;
}
}  // namespace

void initStackGuard(const void* top, size_t size) {
    const char* start = static_cast<const char*>(top);
    size_t usable = size > 2 * STACK_RESERVE ? size - STACK_RESERVE : size / 2;
    // The stack grows down from `top`; an address below it by `usable` or
    // more is past the limit.
    baseState.stackLimit = uintptr_t(start) > usable ? start - usable + 1 : nullptr;
}

bool stackOverrun() {
    if (baseState.abandonReason == ABANDON_NONE) baseState.abandonReason = ABANDON_STACK;
    return true;
}

void installInterruptHandler() {
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGINT, &sa, nullptr);
}

int reportAbandonment() {
    int reason = baseState.abandonReason;
    baseState.abandonReason = ABANDON_NONE;
    fflush(stdout);
    // A write interrupted with the computation is part of what was
    // abandoned, not a lost write of the program's output.
    clearerr(stdout);
    if (reason == ABANDON_STACK)
        fputs("\nstack exhausted: the computation was too deep and has been abandoned\n", stderr);
    else if (reason == ABANDON_INTERRUPT)
        fputs("\ninterrupted: the computation has been abandoned\n", stderr);
    return reason;
}
