// Cells of text read by the interactive loop, for front ends without a
// terminal.
#include "startup/cell.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/abandon.h"
#include "base/message.h"
#include "builtins/dispatch.h"
#include "builtins/readwrite.h"
#include "eval/eval.h"
#include "eval/variables.h"
#include "reader/console.h"
#include "reader/reader.h"
#include "startup/stack.h"
#include "startup/startup.h"

namespace {

// Ends an evaluation that ran out of console input: the end of a cell is
// no end of the session. Another abandonment still pending (one that came
// outside a read) is reported here; a request to end the program stays.
void settleAfterCell() {
    if (baseState.abandonReason == ABANDON_END_OF_INPUT) {
        baseState.abandonReason = ABANDON_NONE;
    } else if (baseState.abandonReason != ABANDON_NONE && baseState.abandonReason != ABANDON_TERMINATE) {
        reportAbandonment();
        ++builtinsState.consoleTally.abandoned;
    }
    consoleUseStdin();
    fflush(stdout);
    fflush(stderr);
}

bool isPutApplication(const Node* n) {
    return isOp(n, OpApply) && !isOperator(leftOf(n)) && strcmp(textOf(leftOf(n)), "put") == 0;
}

// The loop as stored in `main` without the prompt it begins with («put$…&
// rest»: the rest), or null when main has another form.
Node* loopAfterPrompt() {
    Variable* v = findVariable("main");
    if (!v || v->current > v->top) return nullptr;
    Node* loop = v->slots[v->current];
    return isOp(loop, OpAnd) && isPutApplication(leftOf(loop)) ? rightOf(loop) : nullptr;
}

void addMatching(std::vector<std::string>& names, const char* prefix, const char* name) {
    if (*name && strncmp(name, prefix, strlen(prefix)) == 0) names.emplace_back(name);
}

struct Completion {
    std::vector<std::string>* names;
    const char* prefix;
};

void addVariable(Variable* v, void* p) {
    Completion* c = static_cast<Completion*>(p);
    // Private names (first byte 128 or more) are not listed, as by mem$.
    if (static_cast<unsigned char>(v->name[0]) < 128) addMatching(*c->names, c->prefix, v->name);
}

void addBuiltin(const char* name, void* p) {
    Completion* c = static_cast<Completion*>(p);
    addMatching(*c->names, c->prefix, name);
}

}  // namespace

bool startSession() {
    initStackGuard(__builtin_frame_address(0), startupState.runningStackBytes);
    baseState.errorStream = stderr;
    if (!initialise()) return false;
#ifndef __EMSCRIPTEN__
    installInterruptHandler();
#endif
    // Mistakes abandon the computation as in the terminal's session.
    baseState.interactiveSession = true;
    // Nobody can answer the error-file question in a cell: a reader error's
    // diagnostic goes to standard error, as in a program.
    readerState.askForErrorFile = false;
    consoleUseText("", 0);
    evaluateText(statisticsWanted() ? mainScript : quietMainScript, nullptr, nullptr);
    settleAfterCell();
    // What is left of the loop that waited for input goes: each cell runs
    // the loop afresh.
    releaseTree(startupState.resultSlot);
    startupState.resultSlot = nullptr;
    return true;
}

CellOutcome evaluateCell(const char* text, size_t length) {
    builtinsState.consoleTally = {};
    // An interrupt that came while no cell ran is not this cell's.
    if (baseState.abandonReason == ABANDON_INTERRUPT) baseState.abandonReason = ABANDON_NONE;
    consoleUseText(text, length);
    if (Node* rest = loopAfterPrompt()) {
        Node* slot = shareNode(rest);
        evaluate(&slot);
        releaseTree(slot);
    } else {
        evaluateText("!main", nullptr, nullptr);
    }
    settleAfterCell();
    return {builtinsState.consoleTally.evaluated, builtinsState.consoleTally.failed,
            builtinsState.consoleTally.fenced, builtinsState.consoleTally.abandoned,
            builtinsState.consoleTally.readErrors};
}

std::vector<std::string> completeName(const char* prefix) {
    std::vector<std::string> names;
    Completion c{&names, prefix};
    forEachBuiltinName(addBuiltin, &c);
    forEachVariable(addVariable, &c);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}
