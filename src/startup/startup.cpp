// Start-up, the main expression and close-down.
#include "startup/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "algebra/normalise.h"
#include "base/abandon.h"
#include "builtins/builtins.h"
#include "builtins/factor_search.h"
#include "eval/apply.h"
#include "eval/eval.h"
#include "eval/prepared.h"
#include "eval/variables.h"
#include "reader/console.h"
#include "reader/parser.h"
#include "reader/reader.h"
#include "startup/command_line.h"
#include "startup/process.h"
#include "startup/program.h"
#include "startup/stack.h"
#include "writer/printer.h"

namespace {

// 0x7F before a letter makes it a character of code 128-255: the names of
// the library's private functions.
#define P "\x7f"

const char* const powerOfSumText[] = {"?*(%+%)^~/#>1*?", nullptr};
const char* const productOfSumText[] = {"?*(%+%)*?", nullptr};
const char* const expandPowerText[] = {"((" P "g," P "k).!arg:?" P "g*((%+%)^~/#>1:?arg)*?" P "k&!" P "g*",
                                       P "pow$!arg*!" P "k)", nullptr};
const char* const distributeText[] = {"((" P "g," P "h," P "i).!arg:?" P "g*(%?" P "h+%?" P "i)*",
                                      "?arg&!" P "g*!" P "h*!arg+!" P "g*!" P "i*!arg)", nullptr};
const char* const exponentialText[] = {"(" P "l.!arg:?" P "l^(?+?*!" P "l\x0e?*?+?)&" P "a$!arg|!arg:e^",
                                       "((?+?#" P "l*i*pi+?&`!" P "b|?*(pi|i)*?*(?+?*(pi|i)*?+?:%+%)*?&" P
                                       "c:?" P "l):",
                                       "?arg)&e^!" P "l$!arg*!" P "l)", nullptr};
const char* const logarithmText[] = {"(" P "l.!arg:?" P "l\x0e(?*!" P "l^?*?)&" P "d$!arg)", nullptr};
#undef P

}  // namespace

bool statisticsWanted() {
    const char* v = getenv("QUORVEL_STATS");
    return !v || (strcmp(v, "0") != 0 && strcmp(v, "off") != 0 && strcmp(v, "no") != 0);
}

namespace {

// The interactive session. A computation abandoned anywhere in a round
// (Ctrl-C, an exhausted stack, a value applied as a function, Ctrl-C while
// input was typed), also outside the evaluation of the input itself, such
// as while the result is printed or the previous one released, is reported
// and the loop in main starts a new round: the session and every variable
// survive. It ends at the end of input or through "end session?".
void runSession() {
    baseState.interactiveSession = true;
    const char* script = statisticsWanted() ? mainScript : quietMainScript;
    for (;;) {
        evaluateText(script, nullptr, nullptr);
        int reason = baseState.abandonReason;
        // A request to end the program (SIGTERM, SIGHUP) ends the session.
        if (reason == ABANDON_NONE || reason == ABANDON_END_OF_INPUT || reason == ABANDON_TERMINATE) break;
        reportAbandonment();
        // At a terminal the dropped line has ended already.
        if (reason == ABANDON_INPUT && !consoleIsInteractive()) fputs("\n", stdout);
        script = "!main";
    }
    baseState.interactiveSession = false;
}

struct CommandLine {
    int argc;
    char** argv;
};

// After the program or its close-down: true when a computation was
// abandoned (Ctrl-C, an exhausted stack), which is then reported, with the
// status to end with in *status. The end of the input is no abandonment.
bool abandonedProgramEnds(int* status) {
    if (baseState.abandonReason == ABANDON_END_OF_INPUT) baseState.abandonReason = ABANDON_NONE;
    if (baseState.abandonReason == ABANDON_NONE) return false;
    int reason = reportAbandonment();
    fflush(nullptr);
    *status = reason == ABANDON_INTERRUPT || reason == ABANDON_INPUT ? 130 : 1;
    return true;
}

int programMain(void* p) {
    const CommandLine& line = *static_cast<const CommandLine*>(p);
#ifdef QUORVEL_CHECK
    // The checking build's allocation-failure switch, to repeat a run of the
    // allocation-failure test: the allocation of this number, counted from
    // the start, finds no memory.
    if (const char* n = getenv("QUORVEL_FAIL_ALLOCATION"))
        storeState.failingAllocation = strtoull(n, nullptr, 10);
#endif
    initStackGuard(__builtin_frame_address(0), startupState.runningStackBytes);
    Invocation invocation = classifyCommandLine(line.argc, line.argv);
    if (invocation.kind == SHOW_HELP || invocation.kind == SHOW_VERSION) {
        fputs(invocation.kind == SHOW_HELP ? usageText : versionText, stdout);
        return 0;
    }
    FILE* program = invocation.kind == RUN_STDIN ? stdin : nullptr;
    if (invocation.kind == RUN_FILE && !(program = openProgramFile(invocation.text))) return 1;
    initConsole();
    baseState.errorStream = stderr;
    if (!initialise()) return -1;
    installInterruptHandler();
    int status = 0;
    if (invocation.kind == RUN_SESSION)
        runSession();
    else if (invocation.kind == RUN_EXPRESSION)
        evaluateText(invocation.text, nullptr, nullptr);
    else
        status = runProgram(invocation, program);
    // Asked to end by a signal: no close-down (finishStreams sets the status).
    if (terminationSignal()) return 1;
    // An abandoned program ends: output is flushed, the close-down
    // function does not run.
    if (abandonedProgramEnds(&status)) return status;
    closeDown();
    // So does a close-down function that is interrupted or goes too deep.
    if (terminationSignal()) return 1;
    if (abandonedProgramEnds(&status)) return status;
    // The checking build recounts the whole store after every program that
    // reaches close-down (an abandoned one has ended above).
    if (STORE_CHECKS && !checkWholeStore(stderr)) {
        fflush(nullptr);
        abort();
    }
    return status;
}

}  // namespace

int runInterpreter(int argc, char** argv) {
    openMissingStandardDescriptors();
    installTerminationHandlers();
    CommandLine line{argc, argv};
    int status = runOnLargeStack(INTERPRETER_STACK_BYTES, programMain, &line);
    return finishStreams(status);
}

bool initialise() {
    initVariables();
    if (!createPools()) return false;
    buildPriorityTable();
    startupState.resultSlot = nullptr;
    builtinsState.inputStream = stdin;
    writerState.outputStream = stdout;
    buildStartupConstants();
    installObjectRelease();
    algebraState.powerOfSumPattern = parseTemplate(nullptr, powerOfSumText);
    algebraState.productOfSumPattern = parseTemplate(nullptr, productOfSumText);
    algebraState.expandPowerFunction = parseTemplate(nullptr, expandPowerText);
    algebraState.distributeFunction = parseTemplate(nullptr, distributeText);
    algebraState.exponentialFunction = parseTemplate(nullptr, exponentialText);
    algebraState.logarithmFunction = parseTemplate(nullptr, logarithmText);
    initFactorSearch();
    parseInto(&startupState.resultSlot, libraryScript);
    evaluate(&startupState.resultSlot);
    return true;
}

// The text looks for CloseDown in the list cat$ returns and calls it only when found. The empty
// alternative after the bar lets the text succeed when the user defined no such function.
void closeDown() {
    int error = 0;
    evaluateText("cat$:? CloseDown ? & CloseDown$ | ", nullptr, &error);
    if (error) fputs("Error executing CloseDown\n", stdout);
}

int evaluateText(const char* text, const char** resultText, int* errorIndicator) {
    // The text is read in parentheses and put under str$ afterwards, so
    // that a diagnostic shows what was written, not the wrapper; it reads
    // as «str$(text)» would (a ';' in it is inside brackets there too).
    size_t n = strlen(text);
    char* buffer = static_cast<char*>(malloc(n + 3));
    buffer[0] = '(';
    memcpy(buffer + 1, text, n);
    memcpy(buffer + 1 + n, ")", 2);
    writerState.textCursor = buffer;
    int error = 0;
    readExpression(nullptr, &startupState.resultSlot, MODE_MEM, &error);
    if (errorIndicator) *errorIndicator = error;
    int outcome = 0;
    if (!error && startupState.resultSlot) {
        readerState.templateArgs[1] = startupState.resultSlot;
        Node* wrapped = parseTemplateText(nullptr, "str$\x01");
        releaseTree(startupState.resultSlot);
        startupState.resultSlot = wrapped;
        outcome = evaluate(&startupState.resultSlot);
        if (resultText) *resultText = isAtom(startupState.resultSlot) ? textOf(startupState.resultSlot) : "";
    }
    free(buffer);
    dropOrphanedBodies();
    return outcome;
}
