// Fuzz target: any bytes as a program, evaluated by the whole interpreter
// (library included) with a bound on steps and heap. The fuzzing build
// refuses the shell, files, the console and raw memory, so a program can
// only compute. Whatever it does must end in a value, a failure or an
// abandonment; afterwards the interpreter must still evaluate correctly.
// Each input starts from a variable table holding only the library, so that
// what one input stores cannot spend the next ones' heap bound.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/abandon.h"
#include "eval/eval.h"
#include "eval/variables.h"
#include "fuzz_options.h"
#include "reader/parser.h"
#include "startup/startup.h"
#include "store/store.h"
#include "writer/printer.h"

namespace {

constexpr long STEPS_PER_INPUT = 20000;
bool ready = false;

void setUp() {
    ready = true;
    FILE* nowhere = fopen("/dev/null", "w");
    if (!freopen("/dev/null", "r", stdin)) abort();
    initStackGuard(__builtin_frame_address(0), size_t(8) << 20);
    baseState.fuzzStepsLeft = 1L << 40;
    if (!initialise()) abort();
    baseState.errorStream = nowhere;
    writerState.outputStream = nowhere;
    if (!freopen("/dev/null", "w", stdout)) abort();
}

// Drops every variable (and so every value an earlier input stored, with its
// share of the bounded heap) and evaluates the library again.
void freshVariables() {
    baseState.fuzzStepsLeft = 1L << 40;
    initVariables();
    parseInto(&startupState.resultSlot, libraryScript);
    evaluate(&startupState.resultSlot);
    baseState.abandonReason = ABANDON_NONE;
}

// Releases the input's result now, so that a die method of an object in it
// runs (and may be abandoned) within this input's bounds, not at the start
// of the check below.
void dropResult() {
    Node* old = startupState.resultSlot;
    startupState.resultSlot = shareNode(constEmpty);
    if (old) releaseTree(old);
}

// The interpreter still works: a fixed computation gives its known result
// (evaluateText joins a tree into one text). When what the input stored
// (for example «tbl$(x,10000000)») holds the whole memory bound, the check
// would only be abandoned: the variables are made afresh first.
void checkStillWorks() {
    if (fuzzMemoryOverBound()) freshVariables();
    baseState.fuzzStepsLeft = STEPS_PER_INPUT;
    const char* text = nullptr;
    int error = 0;
    evaluateText("a b c:?x c&!x", &text, &error);
    if (error || !text || strcmp(text, "ab") != 0) {
        fprintf(stderr, "interpreter broken after input: [%s]\n", text ? text : "(tree)");
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!ready)
        setUp();
    else
        freshVariables();
    std::string program(reinterpret_cast<const char*>(data), size);
    // Ending the session or the whole program is by design, not a fault.
    if (program.find('\0') != std::string::npos) program.resize(program.find('\0'));
    if (program.find(')') != std::string::npos) {
        for (size_t i = program.find(')'); i != std::string::npos; i = program.find(')', i + 1))
            if (i + 1 < program.size() && strchr("yYjJ", program[i + 1])) return 0;
    }
    baseState.fuzzStepsLeft = STEPS_PER_INPUT;
    int error = 0;
    evaluateText(program.c_str(), nullptr, &error);
    dropResult();
    baseState.abandonReason = ABANDON_NONE;
    // With the store's checks on, every input must leave a store whose
    // recount agrees.
    if (STORE_CHECKS && !checkWholeStore(stderr)) abort();
    checkStillWorks();
    baseState.abandonReason = ABANDON_NONE;
    return 0;
}
