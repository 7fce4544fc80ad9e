// A thread with a large stack for the interpreter.
#include "startup/stack.h"

#include <pthread.h>

namespace {
struct Call {
    int (*fn)(void*);
    void* arg;
    int result;
};

void* trampoline(void* p) {
    Call* c = static_cast<Call*>(p);
    c->result = c->fn(c->arg);
    return nullptr;
}
}  // namespace

int runOnLargeStack(size_t bytes, int (*fn)(void*), void* arg) {
    Call call{fn, arg, 0};
    pthread_attr_t attr;
    pthread_t thread;
    bool made = pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, bytes) == 0 &&
                pthread_create(&thread, &attr, trampoline, &call) == 0;
    pthread_attr_destroy(&attr);
    if (!made) return fn(arg);
    pthread_join(thread, nullptr);
    return call.result;
}
