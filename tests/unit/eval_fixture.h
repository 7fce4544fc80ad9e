// Evaluating texts in unit tests: parse, evaluate, print on one line.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "eval/apply.h"
#include "eval/eval.h"
#include "eval/prepared.h"
#include "reader/parser.h"
#include "store_fixture.h"
#include "writer/printer.h"

namespace {

inline void installEvaluator() { installObjectRelease(); }

// The tree printed on one line with atoms quoted, as the reader would take it back.
inline std::string printed(const Node* n) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* mem = open_memstream(&buf, &len);
    WriterState saved = writerState;
    writerState.outputStream = mem;
    writerState.rawAtoms = 0;
    writerState.lineLayout = 0;
    printTree(n);
    writerState = saved;
    fclose(mem);
    std::string s(buf, len);
    free(buf);
    return s;
}

struct Outcome {
    int code;
    std::string value;
};

inline Outcome run(const char* text) {
    initStoreOnce();
    installEvaluator();
    Node* t = parseTemplateText(nullptr, text);
    int code = evaluate(&t);
    Outcome o{code, printed(t)};
    releaseTree(t);
    dropOrphanedBodies();  // as at the end of every evaluation of a text
    return o;
}

}  // namespace
