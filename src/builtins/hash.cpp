// The methods of the built-in class hash and the class table of new$.
//
// An object of the class keeps its HashTable in `instance`; it has none
// before New and after Die, and then find, insert and remove fail.
#include <cstring>

#include "base/message.h"
#include "builtins/dispatch.h"
#include "builtins/hash.h"
#include "casemap/casemap.h"
#include "eval/eval.h"
#include "eval/variables.h"
#include "reader/parser.h"
#include "store/census.h"

namespace {

// Growth above one key per bucket, to 60 %; shrinkage below one key per two
// buckets, to 90 %; a change of regime rebuilds at 100 %.
constexpr uint64_t GROW_ABOVE = 100;
constexpr uint32_t GROW_TO = 60;
constexpr uint64_t SHRINK_BELOW = 50;
constexpr uint32_t SHRINK_TO = 90;
constexpr uint32_t REGIME_CHANGE_TO = 100;

HashTable* tableOf(ObjectNode* object) { return static_cast<HashTable*>(object->instance); }

HashRegime regimeOf(const HashTable* table) { return {table->compare, table->hashText}; }

void rebuild(ObjectNode* object, uint32_t percent, const HashRegime& regime) {
    object->instance = rebuildHashTable(tableOf(object), percent, regime);
}

// The application in *slot gives way to a value: a share of a node the
// table keeps, or a node handed over. The application is released last, as
// it may hold the object itself.
void deliver(Node** slot, Node* owned) {
    Node* app = *slot;
    *slot = owned;
    releaseSpentApplication(app);
}

Node* argumentOf(Node** slot) { return rightOf(*slot); }

// A blank node cannot be told from a chain of elements, so it is refused.
bool isElement(const Node* n) { return isOperator(n) && isAtom(leftOf(n)) && !isOp(n, OpBlank); }

int methodNew(ObjectNode* object, Node**) {
    if (HashTable* old = tableOf(object)) freeHashTable(old);
    object->instance = newHashTable(NEW_TABLE_BUCKETS, exactKeys);
    return CALL_METHOD_DONE;
}

int methodDie(ObjectNode* object, Node**) {
    HashTable* table = tableOf(object);
    // Detached first: releasing the elements can run other objects' code.
    object->instance = nullptr;
    if (table) freeHashTable(table);
    return CALL_METHOD_DONE;
}

int methodInsert(ObjectNode* object, Node** slot) {
    Node* element = argumentOf(slot);
    if (!tableOf(object) || !isElement(element)) return CALL_FAILED;
    // An element is an operator node with its key, an atom, on the left:
    // unless it is an object itself, only its right operand can reach back
    // to the table, and in the usual «key.atom» nothing can.
    if ((isOperator(rightOf(element)) || isDefineNode(element)) && wouldHoldItself(object, element))
        return CALL_FAILED;
    if (loadAbove(tableOf(object), GROW_ABOVE)) rebuild(object, GROW_TO, regimeOf(tableOf(object)));
    deliver(slot, shareNode(insertElement(tableOf(object), element)));
    return CALL_METHOD_DONE;
}

int methodFind(ObjectNode* object, Node** slot) {
    Node* key = argumentOf(slot);
    HashTable* table = tableOf(object);
    if (!table || isOperator(key)) return CALL_FAILED;
    Node* node = findEntryNode(table, textOf(key));
    if (!node) return CALL_FAILED;
    deliver(slot, shareNode(node));
    return CALL_METHOD_DONE;
}

int methodRemove(ObjectNode* object, Node** slot) {
    Node* key = argumentOf(slot);
    HashTable* table = tableOf(object);
    if (!table || isOperator(key)) return CALL_FAILED;
    Node* node = unlinkEntry(table, textOf(key));
    if (!node) return CALL_FAILED;
    if (loadBelow(table, SHRINK_BELOW)) rebuild(object, SHRINK_TO, regimeOf(table));
    deliver(slot, node);
    return CALL_METHOD_DONE;
}

int switchRegime(ObjectNode* object, const HashRegime& regime) {
    if (tableOf(object)) rebuild(object, REGIME_CHANGE_TO, regime);
    return CALL_METHOD_DONE;
}

int methodIso(ObjectNode* object, Node**) { return switchRegime(object, isoKeys); }
int methodDos(ObjectNode* object, Node**) { return switchRegime(object, dosKeys); }
int methodCaseSensitive(ObjectNode* object, Node**) { return switchRegime(object, exactKeys); }
// UTF fails, with a message, in a build without the Unicode library.
int methodUtf(ObjectNode* object, Node**) {
    if (!casemap::available()) {
        printMessage("%s", casemap::MISSING_MESSAGE);
        return CALL_FAILED;
    }
    return switchRegime(object, utf8Keys);
}

// Applies the function to every entry's node, unevaluated. The walk goes
// over the entries as they were when forall began, and the object is held
// for its duration: the function may insert, remove, rebuild or Die, which
// changes the table but not the walk, and nothing it reaches is freed.
int methodForall(ObjectNode* object, Node** slot) {
    HashTable* table = tableOf(object);
    if (!table) return CALL_METHOD_DONE;
    Node* held = shareNode(object);
    Node* function = shareNode(argumentOf(slot));
    for (Node* node : shareEntryNodes(table)) {
        readerState.templateArgs[2] = function;
        readerState.templateArgs[3] = node;
        Node* call = parseTemplateText(nullptr, "(\x02'\x03)");
        releaseTree(node);
        evaluate(&call);
        releaseTree(call);
    }
    releaseTree(function);
    releaseTree(held);
    return CALL_METHOD_DONE;
}

}  // namespace

const MethodEntry hashMethods[] = {
    {"find", methodFind},     {"insert", methodInsert},
    {"remove", methodRemove}, {"New", methodNew},
    {"Die", methodDie},       {"DOS", methodDos},
    {"ISO", methodIso},       {"casesensitive", methodCaseSensitive},
    {"forall", methodForall}, {"UTF", methodUtf},
    {nullptr, nullptr},
};

// Every element the table holds, bucket by bucket.
bool visitHashHeldNodes(const ObjectNode* object, HeldNodeVisitor visit, void* context) {
    const HashTable* table = hashTableOf(object);
    if (!table) return false;
    for (uint32_t i = 0; i < table->bucketCount; ++i)
        for (const HashEntry* e = table->buckets[i]; e; e = e->next)
            if (visit(e->node, context)) return true;
    return false;
}

const BuiltinClass hashClass = {"hash", hashMethods, visitHashHeldNodes};

namespace {
const BuiltinClass* const builtinClasses[] = {&hashClass, nullptr};
}  // namespace

const BuiltinClass* findBuiltinClass(const char* name) {
    for (const BuiltinClass* const* c = builtinClasses; *c; ++c)
        if (strcmp((*c)->name, name) == 0) return *c;
    return nullptr;
}

void censusHashObject(StoreCensus* census, const Node* object) {
    const HashTable* table = hashTableOf(object);
    if (!table) return;
    countBlock(census, table);
    countBlock(census, table->buckets);
    for (uint32_t i = 0; i < table->bucketCount; ++i) {
        for (const HashEntry* e = table->buckets[i]; e; e = e->next) {
            countBlock(census, e);
            countReference(census, e->node);
        }
    }
}

const HashTable* hashTableOf(const Node* n) {
    if (!isBuiltinObject(n)) return nullptr;
    const ObjectNode* object = static_cast<const ObjectNode*>(n);
    return object->builtinClass == &hashClass ? static_cast<const HashTable*>(object->instance) : nullptr;
}
