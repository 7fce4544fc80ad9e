// The dispatcher: built-in names by a four-byte key, the numeric form
// «N$name» selecting a stacked value, the empty name, and user functions.
#include "builtins/dispatch.h"

#include <cstring>

#include "builtins/builtins.h"
#include "builtins/readwrite.h"
#include "eval/apply.h"
#include "eval/eval.h"
#include "eval/variables.h"
#include "reader/parser.h"

int debugDepth = 0;
FILE* inputStream = stdin;

namespace {

int emptyName(Node** slot);
int lastResult(Node** slot);

struct BuiltinEntry {
    char key[4];
    BuiltinHandler handler;
};

// The built-in names; the keys are distinct, so lookup order does not matter.
const BuiltinEntry builtinTable[] = {
    {"", emptyName},       {"?", lastResult},      {"alc", builtinAlc}, {"fnc", builtinFnc},
    {"asc", builtinAsc},   {"mod", builtinMod},    {"pee", builtinPee}, {"fre", builtinFre},
    {"dbg", builtinDbg},   {"swi", builtinSwi},    {"clk", builtinClk}, {"pok", builtinPok},
    {"tbl", builtinTbl},   {"fil", builtinFil},    {"mem", builtinMem}, {"sim", builtinSim},
    {"den", builtinDen},   {"ren", builtinRen},    {"upp", builtinUpp}, {"chr", builtinChr},
    {"str", builtinStr},   {"sys", builtinSys},    {"get", builtinGet}, {"lst", builtinLst},
    {"put", builtinPut},   {"div", builtinDiv},    {"new", builtinNew}, {"low", builtinLow},
    {"bez", builtinBez},
};

inline uint32_t keyWord(const char* p) {
    uint32_t w;
    memcpy(&w, p, 4);
    return w;
}

// The entry of a built-in key, or null. Every user-function call asks with
// a name that is not a built-in, so the keys sit in an open-addressed table
// (filled on first use) rather than being compared one by one.
constexpr uint32_t KEY_SLOTS = 128;

inline uint32_t keySlot(uint32_t key) { return (key * 2654435761u) >> 25; }

const BuiltinEntry* findBuiltin(uint32_t key) {
    static const BuiltinEntry* slots[KEY_SLOTS];
    static bool filled = false;
    if (!filled) {
        for (const BuiltinEntry& e : builtinTable) {
            uint32_t h = keySlot(keyWord(e.key));
            while (slots[h]) h = (h + 1) % KEY_SLOTS;
            slots[h] = &e;
        }
        filled = true;
    }
    for (uint32_t h = keySlot(key); slots[h]; h = (h + 1) % KEY_SLOTS)
        if (keyWord(slots[h]->key) == key) return slots[h];
    return nullptr;
}

// The empty name: a macro with «'E», otherwise the argument itself (with
// the name's prefixes handed on).
int emptyName(Node** slot) {
    Node* app = *slot;
    Node* name = leftOf(app);
    bool plainName = !(name->flags & F_PREFIXES) && !(name->kind & K_NEGATIVE);
    if (codeOf(app) == OpQuote && plainName) {
        if (!expandMacro(&rightOf(app))) return CALL_FAILED;
        templateArgs[1] = rightOf(app);
        *slot = parseTemplateText(app, "=\x01");
        return CALL_DONE;
    }
    transferPrefixes(slot);
    return CALL_DONE;
}

// "?": keeps a successful non-empty argument in the empty-named variable.
int lastResult(Node** slot) {
    Node* arg = rightOf(*slot);
    if ((arg->flags & F_TRUE) && !isEmptyAtom(arg)) assign(constEmpty, arg);
    passThrough(slot);
    return CALL_DONE;
}

#ifdef QUORVEL_FUZZ
// The fuzzing build runs arbitrary programs: nothing may reach the file
// system, the shell, the console or raw memory. Reading and writing files is
// refused where the file would be opened; here get$ is kept off the console
// (it reads only texts, option MEM) and the other outside built-ins are closed.
bool refusedWhileFuzzing(const char* name, const Node* arg) {
    static const char* const closed[] = {"sys", "ren", "fil", "alc", "fre", "pee",
                                         "pok", "fnc", "swi", "dbg", "bez"};
    for (const char* c : closed)
        if (strcmp(name, c) == 0) return true;
    return strcmp(name, "get") == 0 && !hasOptionWord(arg, "MEM");
}
#endif

bool isIntegerAtom(const Node* n) {
    return isAtom(n) && !(n->flags & F_PREFIXES) && (n->kind & K_NUMBER) &&
           !(n->kind & K_FRACTION);
}

}  // namespace

void passThrough(Node** slot) { dissolveInto(slot, true, KEEP_RIGHT_SUCCEEDED); }

int applyBuiltin(Node** slot) {
    Node* app = *slot;
    Node* name = leftOf(app);
    if (isOperator(name)) return applyFunction(slot);
#ifdef QUORVEL_FUZZ
    if (refusedWhileFuzzing(textOf(name), rightOf(app))) return CALL_FAILED;
#endif
    uint32_t key = keyWord(textOf(name));
    if (const BuiltinEntry* e = findBuiltin(key)) return e->handler(slot);
    Node* arg = rightOf(app);
    if (isIntegerAtom(name)) {
        if (isOperator(arg)) return CALL_FAILED;
        if (findVariable(textOf(arg))) {
            selectValue(textOf(arg), atomToLong(name));
            passThrough(slot);
            return CALL_DONE;
        }
    }
    if (!(arg->flags & F_TRUE)) return CALL_FAILED;
    templateArgs[1] = nullptr;
    return applyFunction(slot);
}
