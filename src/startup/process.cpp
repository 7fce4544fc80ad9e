// Standard descriptors, termination signals and the final stream check.
#include "startup/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/abandon.h"
#include "builtins/files.h"

namespace {

volatile sig_atomic_t requestedEnd = 0;
bool streamsFinished = false;

// The computation is abandoned and unwinds; the end of the program does
// the rest. A second request while the first is pending (a computation
// that does not stop) ends the program at once. A closed pipe signals each
// write to it, so only SIGPIPE may repeat.
void onTerminationSignal(int sig) {
    if (requestedEnd && sig != SIGPIPE) _exit(128 + sig);
    if (!requestedEnd) requestedEnd = sig;
    baseState.abandonReason = ABANDON_TERMINATE;
}

// An end through exit() (memory full, the answer to "end session?"): the
// same check; a loss makes the status 1 where it would have been 0. This
// handler is registered at start, so it runs after the ones registered
// later.
void finishAtExit() {
    if (streamsFinished) return;
    int status = finishStreams(0);
    if (status != 0) _exit(status);
}

void reportOutputError(int error) {
    if (error)
        fprintf(stderr, "write error on standard output: %s\n", strerror(error));
    else
        fputs("write error on standard output\n", stderr);
}

}  // namespace

void openMissingStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is fd itself, the lower ones being open.
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened > 2) close(opened);
    }
}

void installTerminationHandlers() {
    atexit(finishAtExit);
    for (int sig : {SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = onTerminationSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;  // a console read is interrupted, not resumed
        sigaction(sig, &sa, nullptr);
    }
}

int terminationSignal() { return requestedEnd; }

int finishStreams(int status) {
    streamsFinished = true;
    int sig = requestedEnd;
    // What is left for a closed pipe is dropped, without a signal per write.
    if (sig == SIGPIPE) signal(SIGPIPE, SIG_IGN);
    bool filesKept = closeAllOpenFiles();
    bool flushFailed = fflush(stdout) != 0;
    int error = flushFailed ? errno : 0;
    bool outputLost = flushFailed || ferror(stdout);
    // The pipe may have been found closed by this very flush.
    sig = requestedEnd;
    if (outputLost && sig != SIGPIPE) reportOutputError(error);
    fflush(nullptr);
    if (sig) return 128 + sig;
    if (status == 0 && (!filesKept || outputLost)) return 1;
    return status;
}
