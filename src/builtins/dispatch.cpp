// The dispatcher: built-in names by a four-byte key, the numeric form
// «N$name» selecting a stacked value, the empty name, and user functions.
#include "builtins/dispatch.h"

#include <cstring>

#include "builtins/builtins.h"
#include "builtins/factor_search.h"
#include "builtins/readwrite.h"
#include "eval/apply.h"
#include "eval/eval.h"
#include "eval/variables.h"
#include "reader/parser.h"

namespace {

int emptyName(Node** slot);
int lastResult(Node** slot);

struct BuiltinEntry {
    char key[4];
    BuiltinHandler handler;
};

// The built-in names; the keys are distinct, so lookup order does not matter.
constexpr BuiltinEntry builtinTable[] = {
    {"", emptyName},
    {"?", lastResult},
    {"alc", builtinAlc},
    {"fnc", builtinFnc},
    {"asc", builtinAsc},
    {"mod", builtinMod},
    {"pee", builtinPee},
    {"fre", builtinFre},
    {"dbg", builtinDbg},
    {"swi", builtinSwi},
    {"clk", builtinClk},
    {"pok", builtinPok},
    {"tbl", builtinTbl},
    {"fil", builtinFil},
    {"mem", builtinMem},
    {"sim", builtinSim},
    {"den", builtinDen},
    {"ren", builtinRen},
    {"upp", builtinUpp},
    {"chr", builtinChr},
    {"str", builtinStr},
    {"sys", builtinSys},
    {"get", builtinGet},
    {"lst", builtinLst},
    {"put", builtinPut},
    {"div", builtinDiv},
    {"new", builtinNew},
    {"low", builtinLow},
    {"bez", builtinBez},
    {"\xf3gn", builtinSign},
    // The native search of the library's fct, under the private name Z
    // (the letter with its high bit set), so no ASCII name clashes.
    {"\xda", builtinFactorSearch},
};

constexpr uint32_t keyWord(const char* p) {
    return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
           uint32_t(uint8_t(p[3])) << 24;
}

// The entry of a built-in key, or null. Every user-function call asks with
// a name that is not a built-in, so the keys sit in a collision-free table
// built at compile time: one multiplication, one load and one comparison
// decide, hit or miss.
constexpr unsigned KEY_SLOT_BITS = BUILTIN_KEY_SLOT_BITS;
constexpr uint32_t KEY_SLOTS = uint32_t(1) << KEY_SLOT_BITS;

constexpr uint32_t keySlot(uint32_t key, uint32_t multiplier) {
    return (key * multiplier) >> (32 - KEY_SLOT_BITS);
}

// Whether the multiplier sends every key to its own slot.
constexpr bool spreadsKeys(uint32_t multiplier) {
    bool used[KEY_SLOTS] = {};
    for (const BuiltinEntry& e : builtinTable) {
        uint32_t h = keySlot(keyWord(e.key), multiplier);
        if (used[h]) return false;
        used[h] = true;
    }
    return true;
}

// The first odd multiplier, from a fixed start, that spreads the keys. The
// header names it, so that callers can probe the table inline; a change of
// the built-in names that needs another one stops the build here.
constexpr uint32_t findKeyMultiplier() {
    for (uint32_t m = 2654435761u;; m += 2)
        if (spreadsKeys(m)) return m;
}
constexpr uint32_t KEY_MULTIPLIER = BUILTIN_KEY_MULTIPLIER;
static_assert(findKeyMultiplier() == KEY_MULTIPLIER, "BUILTIN_KEY_MULTIPLIER must be findKeyMultiplier()");

struct KeySlot {
    uint32_t key;
    const BuiltinEntry* entry;  // null: an empty slot
};
struct KeySlots {
    KeySlot slots[KEY_SLOTS];
};

constexpr KeySlots makeKeySlots() {
    KeySlots t{};
    for (const BuiltinEntry& e : builtinTable) {
        uint32_t key = keyWord(e.key);
        t.slots[keySlot(key, KEY_MULTIPLIER)] = {key, &e};
    }
    return t;
}
constexpr KeySlots keySlots = makeKeySlots();

// A key that no empty slot could be probed with: one whose own slot is not
// the given one (the keys of other slots never reach it).
constexpr uint32_t foreignKey(uint32_t slot) {
    for (uint32_t k = 1;; ++k)
        if (keySlot(k, KEY_MULTIPLIER) != slot) return k;
}

constexpr BuiltinSlotKeys makeSlotKeys() {
    BuiltinSlotKeys t{};
    for (uint32_t i = 0; i < KEY_SLOTS; ++i)
        t.keys[i] = keySlots.slots[i].entry ? keySlots.slots[i].key : foreignKey(i);
    return t;
}

inline const BuiltinEntry* findBuiltin(uint32_t key) {
    const KeySlot& s = keySlots.slots[keySlot(key, KEY_MULTIPLIER)];
    return s.key == key ? s.entry : nullptr;
}

// The empty name: a macro with «'E», otherwise the argument itself (with
// the name's prefixes handed on).
int emptyName(Node** slot) {
    Node* app = *slot;
    Node* name = leftOf(app);
    bool plainName = !(name->flags & F_PREFIXES) && !(name->kind & K_NEGATIVE);
    if (codeOf(app) == OpQuote && plainName) {
        if (!expandMacro(rightSlot(app))) return CALL_FAILED;
        readerState.templateArgs[1] = rightOf(app);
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
    return isAtom(n) && !(n->flags & F_PREFIXES) && (n->kind & K_NUMBER) && !(n->kind & K_FRACTION);
}

}  // namespace

constinit const BuiltinSlotKeys builtinSlotKeys = makeSlotKeys();

void forEachBuiltinName(void (*fn)(const char* name, void* ctx), void* ctx) {
    for (const BuiltinEntry& e : builtinTable)
        if (e.key[0] && e.key[0] != '?') fn(e.key, ctx);
}

void passThrough(Node** slot) { dissolveInto(slot, true, KEEP_RIGHT_SUCCEEDED); }

namespace {

// A user function called with its argument.
inline int callUserFunction(Node** slot) {
    if (!(rightOf(*slot)->flags & F_TRUE)) return CALL_FAILED;
    readerState.templateArgs[1] = nullptr;
    return applyFunction(slot);
}

// «N$name»: value N of the variable name when it exists, else a call of
// the function N. Out of line, so that the common paths of applyBuiltin
// save no registers.
__attribute__((noinline)) int applyNumberedName(Node** slot) {
    Node* app = *slot;
    Node* arg = rightOf(app);
    if (isOperator(arg)) return CALL_FAILED;
    if (findVariable(textOf(arg))) {
        selectValue(textOf(arg), atomToLong(leftOf(app)));
        passThrough(slot);
        return CALL_DONE;
    }
    return callUserFunction(slot);
}

}  // namespace

int applyBuiltin(Node** slot) {
    Node* app = *slot;
    Node* name = leftOf(app);
    if (isOperator(name)) return applyFunction(slot);
#ifdef QUORVEL_FUZZ
    if (refusedWhileFuzzing(textOf(name), rightOf(app))) return CALL_FAILED;
#endif
    uint32_t key;
    memcpy(&key, textOf(name), 4);
    if (const BuiltinEntry* e = findBuiltin(key)) return e->handler(slot);
    if (isIntegerAtom(name)) return applyNumberedName(slot);
    return callUserFunction(slot);
}
