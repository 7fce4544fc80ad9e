// Times n insertions followed by n lookups in a hash object, through the
// class's method routines as the interpreter calls them, for growing n.
// Time per operation that stays flat as n grows means linear total time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "builtins/hash.h"
#include "eval/apply.h"
#include "eval/eval.h"

namespace {

Node* atom(const std::string& text) { return newAtom(text.data(), text.size(), F_TRUE | F_DONE, 0); }

// Scans hashMethods up to the entry with a null name; the match is by exact, case-sensitive
// spelling.
MethodFunction method(const char* name) {
    for (const MethodEntry* m = hashMethods; m->name; ++m)
        if (!strcmp(m->name, name)) return m->function;
    return nullptr;
}

// One application «m$argument» handed to a method; the argument is consumed.
int call(MethodFunction f, ObjectNode* object, Node* argument) {
    // The method gets the slot's address and may put another tree there, so the release below
    // takes whatever slot holds after the call.
    Node* slot = newOperator(OpApply, F_TRUE | F_DONE, atom("m"), argument);
    int code = f(object, &slot);
    releaseTree(slot);
    return code;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void run(uint32_t n, const char* regime) {
    Node* cls = atom("hash");
    ObjectNode* object = asObject(newObject(cls));
    releaseTree(cls);
    call(method("New"), object, atom(""));
    // An empty regime calls no further method after New, and the report labels that run
    // casesensitive.
    if (*regime) call(method(regime), object, atom(""));
    // The distinct keys k0, k1, ... are built before the clock starts; making their atoms is still
    // part of the timed loops.
    std::vector<std::string> keys(n);
    for (uint32_t i = 0; i < n; ++i) keys[i] = "k" + std::to_string(i);

    auto start = std::chrono::steady_clock::now();
    // Looked up once, so the scan by name is not repeated for each operation.
    MethodFunction insert = method("insert");
    for (uint32_t i = 0; i < n; ++i)
        call(insert, object, newOperator(OpDot, F_TRUE | F_DONE, atom(keys[i]), atom("v")));
    double inserting = seconds(start);

    start = std::chrono::steady_clock::now();
    MethodFunction find = method("find");
    uint32_t found = 0;
    // Adds 1 for each call that returns CALL_METHOD_DONE; every key asked for was passed to insert
    // above.
    for (uint32_t i = 0; i < n; ++i) found += call(find, object, atom(keys[i])) == CALL_METHOD_DONE;
    double finding = seconds(start);

    auto* table = static_cast<HashTable*>(object->instance);
    // Seconds become nanoseconds per operation: 0.5 s for n = 2000000 prints as 250 ns/op.
    printf("%-14s n=%8u  insert %7.3f s (%5.0f ns/op)  find %7.3f s (%5.0f ns/op)  found %u  buckets %u\n",
           *regime ? regime : "casesensitive", n, inserting, inserting * 1e9 / n, finding, finding * 1e9 / n,
           found, table->bucketCount);
    call(method("Die"), object, atom(""));
    releaseTree(object);
}

}  // namespace

int main(int argc, char** argv) {
    createPools();
    buildPriorityTable();
    buildStartupConstants();
    installObjectRelease();
    uint32_t largest = argc > 1 ? uint32_t(strtoul(argv[1], nullptr, 10)) : 2000000;
    // The default 2000000 gives runs of 250000, 500000, 1000000 and 2000000; a largest of 100
    // gives 12, 24, 48 and 96.
    for (uint32_t n = largest / 8; n <= largest; n *= 2) run(n, "");
    run(largest / 2, "ISO");
    run(largest / 2, "DOS");
    return 0;
}
