// Start-up, the main expression and close-down.
#include "startup/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "algebra/normalise.h"
#include "builtins/builtins.h"
#include "builtins/factor_search.h"
#include "eval/abandon.h"
#include "eval/apply.h"
#include "eval/eval.h"
#include "eval/variables.h"
#include "reader/console.h"
#include "reader/parser.h"
#include "reader/reader.h"
#include "startup/stack.h"
#include "writer/printer.h"

Node* resultSlot = nullptr;

Node* powerOfSumPattern;
Node* productOfSumPattern;
Node* expandPowerFunction;
Node* distributeFunction;
Node* exponentialFunction;
Node* logarithmFunction;

namespace {

// 0x7F before a letter makes it a character of code 128-255: the names of
// the library's private functions.
#define P "\x7f"

const char* const powerOfSumText[] = {"?*(%+%)^~/#>1*?", nullptr};
const char* const productOfSumText[] = {"?*(%+%)*?", nullptr};
const char* const expandPowerText[] = {
    "((" P "g," P "k).!arg:?" P "g*((%+%)^~/#>1:?arg)*?" P "k&!" P "g*",
    P "pow$!arg*!" P "k)", nullptr};
const char* const distributeText[] = {
    "((" P "g," P "h," P "i).!arg:?" P "g*(%?" P "h+%?" P "i)*",
    "?arg&!" P "g*!" P "h*!arg+!" P "g*!" P "i*!arg)", nullptr};
const char* const exponentialText[] = {
    "(" P "l.!arg:?" P "l^(?+?*!" P "l\x0e?*?+?)&" P "a$!arg|!arg:e^",
    "((?+?#" P "l*i*pi+?&`!" P "b|?*(pi|i)*?*(?+?*(pi|i)*?+?:%+%)*?&" P "c:?" P "l):",
    "?arg)&e^!" P "l$!arg*!" P "l)", nullptr};
const char* const logarithmText[] = {"(" P "l.!arg:?" P "l\x0e(?*!" P "l^?*?)&" P "d$!arg)",
                                     nullptr};
#undef P

int programMain(void* p) {
    char** argv = static_cast<char**>(p);
    initStackGuard(__builtin_frame_address(0), runningStackBytes);
    initConsole();
    errorStream = stderr;
    if (!initialise()) return -1;
    installInterruptHandler();
    evaluateText(argv[1] ? argv[1] : mainScript, nullptr, nullptr);
    if (abandonReason == ABANDON_END_OF_INPUT) abandonReason = ABANDON_NONE;
    if (abandonReason != ABANDON_NONE) {
        // An abandoned argument ends the program: output is flushed, the
        // close-down function does not run.
        int reason = reportAbandonment();
        fflush(nullptr);
        return reason == ABANDON_INTERRUPT ? 130 : 1;
    }
    closeDown();
    fflush(stdout);
    return 0;
}

}  // namespace

int runInterpreter(int, char** argv) {
    int status = runOnLargeStack(INTERPRETER_STACK_BYTES, programMain, argv);
    fflush(nullptr);
    return status;
}

bool initialise() {
    initVariables();
    if (!createPools()) return false;
    buildPriorityTable();
    resultSlot = nullptr;
    inputStream = stdin;
    outputStream = stdout;
    buildStartupConstants();
    installObjectRelease();
    powerOfSumPattern = parseTemplate(nullptr, powerOfSumText);
    productOfSumPattern = parseTemplate(nullptr, productOfSumText);
    expandPowerFunction = parseTemplate(nullptr, expandPowerText);
    distributeFunction = parseTemplate(nullptr, distributeText);
    exponentialFunction = parseTemplate(nullptr, exponentialText);
    logarithmFunction = parseTemplate(nullptr, logarithmText);
    initFactorSearch();
    parseInto(&resultSlot, libraryScript);
    evaluate(&resultSlot);
    return true;
}

void closeDown() {
    int error = 0;
    evaluateText("cat$:? CloseDown ? & CloseDown$ | ", nullptr, &error);
    if (error) fputs("Error executing CloseDown\n", stdout);
}

int evaluateText(const char* text, const char** resultText, int* errorIndicator) {
    size_t n = strlen(text);
    char* buffer = static_cast<char*>(malloc(n + 8));
    memcpy(buffer, "str$(", 5);
    memcpy(buffer + 5, text, n);
    memcpy(buffer + 5 + n, ")", 2);
    textCursor = buffer;
    int error = 0;
    readExpression(nullptr, &resultSlot, MODE_MEM, &error);
    if (errorIndicator) *errorIndicator = error;
    int outcome = 0;
    if (!error && resultSlot) {
        outcome = evaluate(&resultSlot);
        if (resultText) *resultText = isAtom(resultSlot) ? textOf(resultSlot) : "";
    }
    free(buffer);
    return outcome;
}
