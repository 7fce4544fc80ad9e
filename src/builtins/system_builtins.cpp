// System built-ins: clk$ (the clock), sys$ (a shell command), ren$ (rename a
// file), bez$ (memory counters), dbg' (traced evaluation), and fnc$ and swi$,
// which keep the argument and value forms of native calls and interrupts
// without reaching any native code.
#include <sys/wait.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/message.h"
#include "builtins/arguments.h"
#include "builtins/builtins.h"
#include "builtins/clock.h"
#include "builtins/dispatch.h"
#include "eval/eval.h"
#include "reader/reader.h"

// Seconds as the exact fraction milliseconds·10/10000, left unreduced.
int builtinClk(Node** slot) {
    char text[48];
    snprintf(text, sizeof text, "%ld0/%ld", elapsedMilliseconds() - builtinsState.clockBase, 10000L);
    deliverText(slot, text);
    return CALL_DONE;
}

namespace {

struct ErrorName {
    int code;
    const char* name;
};

constexpr ErrorName commandErrors[] = {
    {ENOENT, "ENOENT"}, {ENOMEM, "ENOMEM"}, {E2BIG, "E2BIG"}, {ENOEXEC, "ENOEXEC"}, {0, nullptr}};
constexpr ErrorName renameErrors[] = {
    {ENOENT, "ENOENT"}, {EACCES, "EACCES"}, {EINVAL, "EINVAL"}, {0, nullptr}};

// The value for a system error code: its name when the table has one, else
// the number.
void deliverError(Node** slot, const ErrorName* table, int code) {
    for (const ErrorName* e = table; e->name; ++e)
        if (e->code == code) return deliverText(slot, e->name);
    char text[16];
    snprintf(text, sizeof text, "%d", code);
    deliverText(slot, text);
}

void deliverNumberText(Node** slot, int n) {
    char text[16];
    snprintf(text, sizeof text, "%d", n);
    deliverText(slot, text);
}

}  // namespace

// Runs the atom's text through the shell. 0 when the command succeeded; when
// the shell could not be started, the name or number of the error; when the
// command ran and ended with a nonzero status, that status (128 plus the
// signal number when a signal ended it, as shells report it).
int builtinSys(Node** slot) {
    Node* arg = rightOf(*slot);
    if (isOperator(arg)) return CALL_FAILED;
    fflush(nullptr);  // what was written so far comes before the command's output
#ifdef __EMSCRIPTEN__
    // In a browser there is no shell: the command cannot start.
    if (std::system(nullptr) == 0) {
        deliverError(slot, commandErrors, ENOENT);
        return CALL_DONE;
    }
#endif
    errno = 0;
    int status = std::system(textOf(arg));
    if (status == 0) {
        deliverText(slot, "0");
    } else if (status == -1) {
        deliverError(slot, commandErrors, errno);
    } else if (WIFEXITED(status)) {
        deliverNumberText(slot, WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        deliverNumberText(slot, 128 + WTERMSIG(status));
    } else {
        deliverNumberText(slot, status);
    }
    return CALL_DONE;
}

int builtinRen(Node** slot) {
    Node* arg = rightOf(*slot);
    if (!isOperator(arg) || isOperator(leftOf(arg)) || isOperator(rightOf(arg))) return CALL_FAILED;
    if (rename(textOf(leftOf(arg)), textOf(rightOf(arg))) == 0)
        deliverText(slot, "0");
    else
        deliverError(slot, renameErrors, errno);
    return CALL_DONE;
}

// The memory counters, on standard output whatever sink is installed.
int builtinBez(Node**) {
    fprintf(stdout, "  %ld nodes  %ld max nodes  maxref = %d\n", storeState.liveBlocks,
            storeState.maxLiveBlocks, int(storeState.maxSharedKind >> 6));
    return CALL_DONE;
}

// Evaluates the argument with debugDepth raised, so that failed function
// lookups are reported. With '$' the argument was evaluated before the
// trace could be switched on: the user is told so.
int builtinDbg(Node** slot) {
    ++builtinsState.debugDepth;
    if (codeOf(*slot) == OpApply) {
        printMessage("Use dbg'(expression), not dbg$(expression)!\n");
        showErroneous(*slot);
    }
    passThrough(slot);
    evaluate(slot);
    --builtinsState.debugDepth;
    return CALL_DONE;
}

namespace {

// A native routine reachable through fnc$: it gets the data word and answers
// a 16-bit word, nonzero for success.
struct NativeRoutine {
    unsigned number;
    unsigned (*routine)(unsigned data);
};

// No native routine is reachable from a program: a number never turns into a
// code address. The table is where a routine would be registered by number.
constexpr NativeRoutine nativeRoutines[] = {{0, nullptr}};

const NativeRoutine* findNativeRoutine(unsigned number) {
    for (const NativeRoutine* r = nativeRoutines; r->routine; ++r)
        if (r->number == number) return r;
    return nullptr;
}

// A 16-bit unsigned operand of fnc$, or -1 when it is not a non-negative
// integer that fits.
long wordOperand(const Node* n) {
    if (!isNonNegativeIntegerArg(n)) return -1;
    uint32_t v = boundedValueOf(n, 0xFFFF);
    return v > 0xFFFF ? -1 : long(v);
}

}  // namespace

// «fnc$(routine,data)»: succeeds, unchanged, when the routine answers
// nonzero; routine 0, an unknown routine or operands that are not 16-bit
// numbers fail.
int builtinFnc(Node** slot) {
    Node* arg = rightOf(*slot);
    if (!isOperator(arg)) return CALL_FAILED;
    long number = wordOperand(leftOf(arg));
    long data = wordOperand(rightOf(arg));
    if (number <= 0 || data < 0) return CALL_FAILED;
    const NativeRoutine* r = findNativeRoutine(unsigned(number));
    if (!r || r->routine(unsigned(data)) == 0) return CALL_FAILED;
    return CALL_DONE;
}

// «swi$(n,ax,bx,...)»: the interrupt number and up to nine register words.
// There are no software interrupts: the registers come back as given, each
// a 16-bit word, with the flags word 0.
int builtinSwi(Node** slot) {
    enum { ELEMENTS = 10 };
    unsigned words[ELEMENTS] = {};  // interrupt number, then ax .. es
    const Node* rest = rightOf(*slot);
    for (int i = 0; i < ELEMENTS && rest; ++i) {
        const Node* element = rest;
        rest = nullptr;
        if (isOperator(element)) {
            rest = rightOf(element);
            element = leftOf(element);
        }
        if (!isNonNegativeIntegerArg(element)) return CALL_FAILED;
        words[i] = lowBitsOf(element) & 0xFFFF;
    }
    const unsigned flagsWord = 0;
    char text[96];
    snprintf(text, sizeof text, "0.%u,%u,%u,%u,%u,%u,%u,%u,%u,%u", words[1], words[2], words[3], words[4],
             words[5], words[6], words[7], words[8], words[9], flagsWord);
    deliverText(slot, text);
    return CALL_DONE;
}
