// Fuzz target: any bytes read in any mode give a tree (never a crash), and
// the quoted printed form of that tree reads back to the same printed form.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/abandon.h"
#include "fuzz_options.h"
#include "reader/reader.h"
#include "store/store.h"
#include "writer/printer.h"

namespace {

bool ready = false;
FILE* quietConsole = nullptr;

void setUp() {
    if (ready) return;
    ready = true;
    createPools();
    buildPriorityTable();
    buildStartupConstants();
    initStackGuard(__builtin_frame_address(0), size_t(8) << 20);
    baseState.errorStream = fopen("/dev/null", "w");
    quietConsole = fopen("/dev/null", "r");
    readerState.consoleStream = quietConsole;
}

std::string printQuoted(const Node* t) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* mem = open_memstream(&buf, &len);
    WriterState saved = writerState;
    writerState.outputStream = mem;
    writerState.rawAtoms = 0;
    writerState.lineLayout = 0;
    printTree(t);
    writerState = saved;
    fclose(mem);
    std::string s(buf, len);
    free(buf);
    return s;
}

// A surplus ')' followed by y or j ends the program by design.
bool endsSession(const uint8_t* data, size_t size) {
    for (size_t i = 0; i + 1 < size; ++i)
        if (data[i] == ')' && strchr("yYjJ", data[i + 1]) && data[i + 1]) return true;
    return false;
}

// A text with '"' under a '%' or '@' prefix has no written form.
bool hasUnwritableAtom(const Node* n) {
    while (isOperator(n)) {
        if (hasUnwritableAtom(leftOf(n))) return true;
        n = rightOf(n);
    }
    return (n->flags & (F_AT | F_PERCENT)) && strchr(textOf(n), '"');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setUp();
    // Printing counts against the fuzzing build's step allowance, which
    // this target does not bound.
    baseState.fuzzStepsLeft = 1L << 40;
    if (size == 0 || endsSession(data, size)) return 0;
    int mode = data[0] & (MODE_STR | MODE_VAP);
    FILE* in = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "r");
    if (!in) return 0;
    long before = storeState.liveBlocks;
    Node* tree = nullptr;
    int error = 0;
    readExpression(in, &tree, mode, &error);
    fclose(in);
    baseState.abandonReason = ABANDON_NONE;
    if (!tree) return 0;
    std::string first = printQuoted(tree);
    bool writable = !hasUnwritableAtom(tree);
    releaseTree(tree);
    if (storeState.liveBlocks != before) abort();
    // The printed form reads back (from memory) to the same printed form.
    if (!error && writable && first.find('\0') == std::string::npos &&
        !endsSession(reinterpret_cast<const uint8_t*>(first.data()), first.size())) {
        std::string text = first;
        writerState.textCursor = text.data();
        Node* again = nullptr;
        int error2 = 0;
        readExpression(nullptr, &again, MODE_MEM, &error2);
        if (again) {
            std::string second = printQuoted(again);
            releaseTree(again);
            if (!error2 && second != first) {
                fprintf(stderr, "round trip differs:\n[%s]\n[%s]\n", first.c_str(), second.c_str());
                abort();
            }
        }
    }
    baseState.abandonReason = ABANDON_NONE;
    return 0;
}
