// Printing trees: where parentheses go, operator characters, and the line
// layout that breaks expressions wider than 80 columns with indentation.
//
// The printer only reads the tree; it neither shares nor releases nodes.
// Right operands are followed in a loop (with the open parentheses kept on
// an explicit stack), so long lists and chains of any depth print without
// deep recursion; only left operands recurse.
//
// Indentation grows by two columns per level only up to MAX_INDENT: every
// line of a tree nested a hundred thousand deep would otherwise start with
// up to 200,000 blanks, gigabytes of them in all, for a text that reads back
// the same with any indentation.
#include <algorithm>
#include <cstring>
#include <vector>

#include "writer/printer.h"

#include "base/abandon.h"

namespace {

constexpr unsigned WIDE = 80;  // an estimate above this breaks the line
// Lines of deeper levels all start at this column (prefix characters of the
// open groups included).
constexpr long MAX_INDENT = 120;

// Layout state of the print in progress.
int pendingIndent = 0;  // indentation units to write before the next piece
int pendingExtra = 0;   // one more blank to write before the next piece
int prefixIndent = 0;   // prefix characters in front of the open groups

// A parenthesised group whose ')' is still to be written.
struct OpenGroup {
    const Node* node;
    int depth;
    int prefixChars;
};
std::vector<OpenGroup> openGroups;

void emit(int ch) { writerState.outputSink(ch); }

void emitBlanks(long count) {
    for (; count > 0; --count) emit(' ');
}

bool bracketsLeft(unsigned op, const Node* left) {
    return (isOperator(left) && hasPrefix(left)) || op >= codeOf(left);
}

bool bracketsRight(unsigned op, const Node* right) {
    unsigned rc = codeOf(right);
    return (isOperator(right) && hasPrefix(right)) || op > rc || (op == rc && op > OpTimes);
}

unsigned columnOf(int depth) { return 2u * unsigned(depth); }

bool wouldBreak(const Node* n, int brk, int depth) {
    return writerState.lineLayout == 1 && brk == 0 && estimateWidth(n, columnOf(depth)) > WIDE;
}

// Mode 1 always starts a new line, mode 0 when n is too wide, mode -1 never;
// without a new line the pending blanks are written. Returns 1 after a line
// break, else 0 (in one-line mode: the mode itself, writing nothing).
int breakOrSpace(const Node* n, int depth, int mode) {
    if (writerState.lineLayout != 1) return mode;
    if (mode > 0 || (mode == 0 && estimateWidth(n, columnOf(depth)) > WIDE)) {
        emit('\n');
        emitBlanks(std::min(2L * depth + prefixIndent, MAX_INDENT));
        pendingExtra = 0;
        return 1;
    }
    emitBlanks(2L * pendingIndent + pendingExtra);
    pendingIndent = 0;
    pendingExtra = 0;
    return 0;
}

unsigned operatorWidth(unsigned op, const Node* left) {
    switch (op) {
    case OpDefine:
    case OpMatch: return 8;
    case OpOr:
    case OpAnd: return 16;
    case OpDot:
    case OpComma:
    case OpBlank: {
        unsigned lc = codeOf(left);
        return lc == OpDot || lc == OpComma || lc == OpBlank ? 8 : 1;
    }
    default: return 1;
    }
}

void closeGroup(const OpenGroup& g) {
    breakOrSpace(g.node, g.depth, 0);
    emit(')');
    prefixIndent -= g.prefixChars;
}

// Prints n at the given depth with break mode brk (0, 1 or -1) and blank
// context ctx (bit 0: at the left edge of a blank's right operand; bit 1:
// at the right edge of a blank's left operand). grouped: n is written in
// parentheses, after its prefixes. Each pass of the loop writes one
// operator node's left operand and operator, then moves on to its right
// operand with the settings a call for it would get.
void printNode(const Node* n, int depth, int brk, int ctx, bool grouped) {
    const size_t outerGroups = openGroups.size();
    while (isOperator(n)) {
        const unsigned op = codeOf(n);
        const Node* left = leftOf(n);
        const Node* right = rightOf(n);
        int leftCtx = op == OpBlank ? 2 : 0;
        int rightCtx = op == OpBlank ? 1 : 0;
        if (grouped) {
            breakOrSpace(n, depth, -1);
            int k = printPrefixes(n);
            prefixIndent += k;
            emit('(');
            pendingIndent = 0;
            if (wouldBreak(n, brk, depth)) pendingExtra = 1;
            openGroups.push_back({n, depth, k});
        } else {
            if (wouldBreak(n, brk, depth)) ++pendingIndent;
            leftCtx |= ctx & 1;
            rightCtx |= ctx & 2;
        }
        // An abandoned computation (Ctrl-C, or beyond the stack's reach)
        // stops the output short: a tree whose shared parts print to far
        // more than memory holds could otherwise be written for hours.
        // Nothing more is written then, not even the closing parentheses,
        // so that a deep tree is not finished level by level on the way out.
        if (abandoning()) break;
        printNode(left, depth + 1, 0, leftCtx, bracketsLeft(op, left));
        if (abandonRequested()) break;
        int r = breakOrSpace(n, depth, brk);
        if (r) pendingExtra = 1;
        printOperator(operatorChars[op / 2]);

        ctx = rightCtx;
        if (bracketsRight(op, right)) {
            grouped = true;
            ++depth;
            brk = 0;
        } else if (op < codeOf(right)) {
            grouped = false;
            ++depth;
            brk = 0;
        } else {  // the same operator continues the chain on this level
            grouped = false;
            brk = r;
        }
        n = right;
    }
    bool cutShort = abandonRequested();
    if (isAtom(n) && !cutShort) {
        breakOrSpace(n, depth, -1);
        printAtom(n, ctx);
    }
    while (openGroups.size() > outerGroups) {
        if (!cutShort) closeGroup(openGroups.back());
        openGroups.pop_back();
    }
}

uint16_t saturated(unsigned w) { return uint16_t(w > 0xFFFF ? 0xFFFF : w); }

}  // namespace

uint16_t estimateWidth(const Node* n, unsigned w) {
    while (isOperator(n)) {
        const unsigned op = codeOf(n);
        const Node* left = leftOf(n);
        const Node* right = rightOf(n);
        w += operatorWidth(op, left);
        if (bracketsLeft(op, left)) w += 2;
        if (bracketsRight(op, right)) w += 2;
        if (w > WIDE || stackExhausted()) return saturated(w);
        w = estimateWidth(left, w);
        n = right;
    }
    return saturated(w + unsigned(strlen(textOf(n))));
}

void printTree(const Node* tree) {
    pendingIndent = 0;
    pendingExtra = 0;
    prefixIndent = 0;
    FILE* held = holdOutputStream();
    printNode(tree, 0, 0, 0, isOperator(tree) && hasPrefix(tree));
    releaseOutputStream(held);
}
