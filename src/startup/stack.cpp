// A thread with a large stack for the interpreter. WebAssembly has no
// threads here: the interpreter runs on the stack the build reserved.
#include "startup/stack.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/stack.h>

size_t runningStackBytes = 0;

int runOnLargeStack(size_t, int (*fn)(void*), void* arg) {
    runningStackBytes = emscripten_stack_get_base() - emscripten_stack_get_end();
    return fn(arg);
}
#else
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdint>

#include "store/store.h"

size_t runningStackBytes = 0;

namespace {
struct Call {
    int (*fn)(void*);
    void* arg;
    int result;
};

// Signals such as Ctrl-C go to the thread that runs the interpreter, so
// that they interrupt its reads: the calling thread blocks them.
void setInterruptBlocked(bool blocked) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

void* trampoline(void* p) {
    setInterruptBlocked(false);
    Call* c = static_cast<Call*>(p);
    c->result = c->fn(c->arg);
    return nullptr;
}
}  // namespace

static bool startThread(size_t bytes, Call* call, pthread_t* thread) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    bool made = pthread_attr_setstacksize(&attr, bytes) == 0 &&
                pthread_create(thread, &attr, trampoline, call) == 0;
    pthread_attr_destroy(&attr);
    return made;
}

int runOnLargeStack(size_t bytes, int (*fn)(void*), void* arg) {
    Call call{fn, arg, 0};
    pthread_t thread;
    setInterruptBlocked(true);
    // Under a low address-space limit the stack takes at most a quarter of it.
    size_t limit = addressSpaceLimit();
    if (bytes > limit / 4) bytes = limit / 4;
    for (size_t size = bytes; size >= (size_t(16) << 20); size /= 2) {
        runningStackBytes = size;
        if (startThread(size, &call, &thread)) {
            pthread_join(thread, nullptr);
            setInterruptBlocked(false);
            return call.result;
        }
    }
    setInterruptBlocked(false);
    struct rlimit rl;
    runningStackBytes = getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY
                            ? size_t(rl.rlim_cur)
                            : size_t(8) << 20;
    return fn(arg);
}
#endif
