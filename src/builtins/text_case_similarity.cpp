// sim$ and the common-substring similarity measure behind it.
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/abandon.h"
#include "base/codepage.h"
#include "builtins/builtins.h"
#include "builtins/text.h"
#include "eval/eval.h"
#include "reader/parser.h"

namespace {

struct Run {
    size_t length, startA, startB;
};

// The longest common run of a[0..la) and b[0..lb), bytes compared through
// the Latin-1 lower-case table. Among runs of equal length the one that
// starts first in a, then first in b, wins. Dynamic programming over run
// ends: row[j] is the length of the common run ending at a[i-1], b[j-1].
Run longestCommonRun(const unsigned char* a, size_t la, const unsigned char* b, size_t lb,
                     std::vector<uint32_t>& row) {
    Run best{0, 0, 0};
    row.assign(lb + 1, 0);
    for (size_t i = 1; i <= la; ++i) {
        // Long texts take long: one check a row lets Ctrl-C stop the search.
        // An abandoned search ends with the best run so far, never used.
        if (abandoning()) break;
#ifdef QUORVEL_FUZZ
        fuzzChargeSteps(long(lb / 512));
#endif
        unsigned char ca = foldIso(a[i - 1]);
        // Walk j downwards so that row[j-1] still holds the previous row.
        for (size_t j = lb; j >= 1; --j) {
            if (foldIso(b[j - 1]) != ca) {
                row[j] = 0;
                continue;
            }
            uint32_t len = row[j - 1] + 1;
            row[j] = len;
            size_t p = i - len, q = j - len;
            if (len > best.length ||
                (len == best.length && (p < best.startA || (p == best.startA && q < best.startB))))
                best = {len, p, q};
        }
    }
    return best;
}

uint32_t matchedCharacters(const unsigned char* a, size_t la, const unsigned char* b, size_t lb,
                           std::vector<uint32_t>& row) {
    uint32_t total = 0;
    // The parts after each match are handled by this loop, the parts before
    // it by recursion.
    while (la && lb) {
        Run run = longestCommonRun(a, la, b, lb, row);
        if (run.length == 0) break;
        total += static_cast<uint32_t>(run.length);
        if (abandoning()) break;
        total += matchedCharacters(a, run.startA, b, run.startB, row);
        size_t skipA = run.startA + run.length, skipB = run.startB + run.length;
        a += skipA;
        la -= skipA;
        b += skipB;
        lb -= skipB;
    }
    return total;
}

}  // namespace

uint32_t similarity(const char* a, size_t la, const char* b, size_t lb) {
    std::vector<uint32_t> row;
    return matchedCharacters(reinterpret_cast<const unsigned char*>(a), la,
                             reinterpret_cast<const unsigned char*>(b), lb, row);
}

// «sim$(a,b)»: 2·matched / (la + lb) as an unreduced fraction.
int builtinSim(Node** slot) {
    Node* app = *slot;
    Node* arg = rightOf(app);
    if (!isOp(arg, OpComma) || isOperator(leftOf(arg)) || isOperator(rightOf(arg))) return CALL_FAILED;
    const char* a = textOf(leftOf(arg));
    const char* b = textOf(rightOf(arg));
    size_t la = strlen(a), lb = strlen(b);
    uint32_t matched = similarity(a, la, b, lb);
    char text[48];
    snprintf(text, sizeof text, "%lu/%lu", 2ul * matched, static_cast<unsigned long>(la + lb));
    *slot = parseTemplateText(app, text);
    return CALL_DONE;
}
