// The listing of lst$: each value of a variable as «name=value;», newest
// value first.
//
// On the console each assignment is put in parentheses, and the values of a
// stacked variable are numbered with the visible one marked by ">". Written
// anywhere else the listing is source text for get$: a variable with one
// value is «name=value;»; one with several values is restored whole, with
// its number of values, every value and the visible one:
//     tbl$(x,3);2$x;x=v2;1$x;x=v1;0$x;x=v0;1$x;
#include <cstdio>
#include <cstring>

#include "eval/variables.h"
#include "writer/listing.h"
#include "writer/printer.h"

namespace {

bool onConsole() { return writerState.outputStream == stdout; }

// The name as an atom of the printer's quoted form, so that any name reads
// back as itself.
void printName(const char* name) {
    Node* atom = newAtom(name, F_TRUE | F_DONE, 0);
    printAtom(atom, 0);
    releaseTree(atom);
}

void printNumber(long n) {
    char digits[24];
    snprintf(digits, sizeof digits, "%ld", n);
    printStrings(digits, nullptr);
}

void printAssignment(Variable* v, int index) {
    printName(v->name);
    printStrings("=", nullptr);
    if (writerState.lineLayout) printStrings("\n", nullptr);
    printTree(readValue(v, index));
}

// «n$name;»: makes value n the visible one when read back.
void printSelection(Variable* v, int index) {
    printNumber(index);
    printStrings("$", nullptr);
    printName(v->name);
    printStrings(";\n", nullptr);
}

void listForConsole(Variable* v) {
    for (int i = v->top; i >= 0; --i) {
        if (v->top > 0)
            fprintf(stdout, "%c%d (", i == v->current ? '>' : ' ', i);
        else
            fputs("(", stdout);
        printAssignment(v, i);
        fputs(")", stdout);
        printStrings(";\n", nullptr);
    }
}

void listAsSource(Variable* v) {
    if (v->top == 0) {
        printAssignment(v, 0);
        printStrings(";\n", nullptr);
        return;
    }
    printStrings("tbl$(", nullptr);
    printName(v->name);
    printStrings(",", nullptr);
    printNumber(v->top + 1);
    printStrings(");\n", nullptr);
    for (int i = v->top; i >= 0; --i) {
        printSelection(v, i);
        printAssignment(v, i);
        printStrings(";\n", nullptr);
    }
    printSelection(v, v->current);
}

void listVariable(Variable* v) {
    if (onConsole())
        listForConsole(v);
    else
        listAsSource(v);
}

void listIfPlainName(Variable* v, void*) {
    if (static_cast<unsigned char>(v->name[0]) < 0x80) listVariable(v);
}

}  // namespace

void listName(const Node* atom) {
    writerState.rawAtoms = 0;
    writerState.exactAtoms = 1;
    const char* name = textOf(atom);
    if (!name[0]) {
        forEachVariable(listIfPlainName, nullptr);
    } else if (Variable* v = findVariable(name)) {
        listVariable(v);
    }
    writerState.rawAtoms = 1;
    writerState.exactAtoms = 0;
}

void listVariables(const Node* expression) {
    for (; isOperator(expression); expression = rightOf(expression)) listVariables(leftOf(expression));
    listName(expression);
}
