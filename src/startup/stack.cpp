// A thread with a large stack for the interpreter. WebAssembly has no
// threads here: the interpreter runs on the stack the build reserved.
#include "startup/stack.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/stack.h>

int runOnLargeStack(size_t, int (*fn)(void*), void* arg) {
    startupState.runningStackBytes = emscripten_stack_get_base() - emscripten_stack_get_end();
    return fn(arg);
}
#else
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <initializer_list>

#include "store/store.h"

namespace {
struct Call {
    int (*fn)(void*);
    void* arg;
    int result;
};

// Signals such as Ctrl-C and the requests to end go to the thread that runs
// the interpreter, so that they interrupt its reads: the calling thread
// blocks them.
void setInterruptBlocked(bool blocked) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

void* trampoline(void* p) {
    setInterruptBlocked(false);
    Call* c = static_cast<Call*>(p);
    c->result = c->fn(c->arg);
    return nullptr;
}

// The smallest stack a thread is made with before the calling thread's own
// stack is used instead.
constexpr size_t MIN_THREAD_STACK = size_t(1) << 20;

bool startThread(size_t bytes, Call* call, pthread_t* thread) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    bool made =
        pthread_attr_setstacksize(&attr, bytes) == 0 && pthread_create(thread, &attr, trampoline, call) == 0;
    pthread_attr_destroy(&attr);
    return made;
}

// ---- the calling thread's stack, when no thread can be made -------------
// Its limit is only a ceiling: the stack grows on demand, and under a low
// address-space limit other mappings may take the room first, so that a
// deep recursion would fault instead of meeting the guard. What the guard
// is given is therefore claimed now, by touching every page down to that
// depth; a fault on the way (the stack could not grow) ends the claim there.

sigjmp_buf claimEscape;
volatile size_t claimedBytes = 0;

void onClaimFault(int) { siglongjmp(claimEscape, 1); }

constexpr size_t PAGE_STEP = 4096;

// Moves the stack pointer `bytes` down and touches the pages from the top.
[[gnu::noinline]] void touchStack(size_t bytes) {
    volatile char* low = static_cast<volatile char*>(__builtin_alloca(bytes));
    for (size_t offset = bytes; offset >= PAGE_STEP; offset -= PAGE_STEP) {
        low[offset - 1] = 0;
        claimedBytes = bytes - offset + PAGE_STEP;
    }
}

// Claims up to `bytes` of the calling thread's stack below this frame;
// returns how much was had. The fault is taken on a stack of its own.
size_t claimCallingStack(size_t bytes) {
    static char faultStack[64 << 10];
    stack_t alternate{}, previousStack{};
    alternate.ss_sp = faultStack;
    alternate.ss_size = sizeof faultStack;
    struct sigaction sa {
    }, previousAction{};
    sa.sa_handler = onClaimFault;
    sa.sa_flags = SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    if (sigaltstack(&alternate, &previousStack) != 0) return 0;
    sigaction(SIGSEGV, &sa, &previousAction);
    claimedBytes = 0;
    if (sigsetjmp(claimEscape, 1) == 0) touchStack(bytes);
    sigaction(SIGSEGV, &previousAction, nullptr);
    sigaltstack(&previousStack, nullptr);
    return claimedBytes;
}

// The stack of the calling thread that can be counted on: its limit, at
// most a quarter of the address-space limit and CALLING_STACK_CLAIM, and
// then only what could be claimed.
constexpr size_t CALLING_STACK_CLAIM = size_t(64) << 20;

size_t callingStackBytes(size_t addressLimit) {
    struct rlimit rl;
    size_t bytes = getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY ? size_t(rl.rlim_cur)
                                                                                     : CALLING_STACK_CLAIM;
    if (bytes > addressLimit / 4) bytes = addressLimit / 4;
    if (bytes > CALLING_STACK_CLAIM) bytes = CALLING_STACK_CLAIM;
    // Room for the frames above this one, which the limit counts too.
    size_t above = size_t(256) << 10;
    return bytes > above ? claimCallingStack(bytes - above) : 0;
}

}  // namespace

int runOnLargeStack(size_t bytes, int (*fn)(void*), void* arg) {
    Call call{fn, arg, 0};
    pthread_t thread;
    setInterruptBlocked(true);
    // Under a low address-space limit the stack takes at most a quarter of
    // it. A thread's stack is mapped whole when the thread is made, so
    // every size tried is one the guard can trust.
    size_t limit = addressSpaceLimit();
    if (bytes > limit / 4) bytes = limit / 4;
    for (size_t size = bytes; size >= MIN_THREAD_STACK; size /= 2) {
        startupState.runningStackBytes = size;
        if (startThread(size, &call, &thread)) {
            pthread_join(thread, nullptr);
            setInterruptBlocked(false);
            return call.result;
        }
    }
    setInterruptBlocked(false);
    startupState.runningStackBytes = callingStackBytes(limit);
    return fn(arg);
}
#endif
