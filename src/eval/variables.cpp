// The variable table and the value stacks: buckets of sorted records, value
// storage, find and create, assignment, push, pop, select and resize.
//
// Order of work when a value goes away: the record is brought into its new
// state first and the old value released last, because releasing an object
// can run its die method, which may use the table again.
#include "eval/variables.h"

#include <climits>
#include <cstring>

namespace {

Variable* buckets[256];

inline unsigned bucketOf(const char* name) { return static_cast<unsigned char>(name[0]); }

// The order of strcmp (unsigned bytes), inline: names are short and every
// lookup compares a few of them, so the library call costs more than the
// comparison itself.
inline int compareNames(const char* a, const char* b) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
    while (*p != 0 && *p == *q) {
        ++p;
        ++q;
    }
    return int(*p) - int(*q);
}

Variable* createVariable(const char* name, Variable** link, Node* stored) {
    size_t length = strlen(name);
    size_t nameRoom = length + 1 < 4 ? 4 : length + 1;
    Variable* v = static_cast<Variable*>(allocateBlock(offsetof(Variable, name) + nameRoom));
    v->top = 0;
    v->current = 0;
    v->capacity = 0;
    v->single = stored;
    v->slots = &v->single;
    memset(v->name, 0, nameRoom);
    memcpy(v->name, name, length);
    v->next = *link;
    *link = v;
    return v;
}

// Moves the values into an array of `capacity` slots (0: back into `single`).
void moveValues(Variable* v, int32_t capacity) {
    Node** old = v->slots;
    bool hadArray = v->capacity != 0;
    if (capacity == 0) {
        v->single = old[0];
        v->slots = &v->single;
    } else {
        Node** array = static_cast<Node**>(allocateBlock(size_t(capacity) * sizeof(Node*)));
        memcpy(array, old, size_t(v->top + 1) * sizeof(Node*));
        v->slots = array;
    }
    v->capacity = capacity;
    if (hadArray) freeBlock(old);
}

// Room for `count` values (count above top + 1).
void reserveValues(Variable* v, long count) {
    if (count <= v->capacity) return;
    long capacity = v->capacity ? v->capacity : 2;
    while (capacity < count) capacity *= 2;
    moveValues(v, int32_t(capacity));
}

// After top went down: one value goes back into the record; an array used
// to a quarter or less is halved, so a push or pop costs O(1) amortised.
void trimValues(Variable* v) {
    if (v->capacity == 0) return;
    if (v->top == 0)
        moveValues(v, 0);
    else if (v->capacity > 4 && v->top + 1 <= v->capacity / 4)
        moveValues(v, v->capacity / 2);
}

void pushOne(const char* name, Node* value) {
    Variable** link;
    Variable* v = findVariable(name, &link);
    if (!v) {
        createVariable(name, link, shareForStorage(value));
        return;
    }
    reserveValues(v, long(v->top) + 2);
    v->slots[++v->top] = shareForStorage(value);
    v->current = v->top;
}

// The count of a tbl$ call: an integer atom without prefix flags. Its digits
// must fit a value count; *negative tells whether it counts down.
bool readCount(const Node* count, long* n, bool* negative) {
    if (!isAtom(count) || !(count->kind & K_NUMBER) || (count->kind & K_FRACTION) ||
        (count->flags & F_PREFIXES))
        return false;
    long value = 0;
    for (const char* p = textOf(count); *p; ++p) {
        value = value * 10 + (*p - '0');
        if (value > INT32_MAX) return false;
    }
    *n = value;
    *negative = count->kind & K_NEGATIVE;
    return true;
}

bool resizeOne(const char* name, Node* value, long n, bool negative) {
    Variable** link;
    Variable* v = findVariable(name, &link);
    if (!v) v = createVariable(name, link, shareForStorage(value));
    long wanted = negative ? long(v->top) + 1 - n : n;
    if (wanted < 0) return false;
    // Shrinking releases newest first, one value at a time; the record is
    // looked up again each time because a release may run code.
    while (v && long(v->top) + 1 > wanted) {
        popValue(name);
        v = findVariable(name);
    }
    if (wanted == 0 || !v) return true;
    if (long(v->top) + 1 < wanted) {
        reserveValues(v, wanted);
        while (long(v->top) + 1 < wanted) v->slots[++v->top] = shareForStorage(value);
    }
    if (v->current > v->top) v->current = v->top;
    return true;
}

// Calls fn on every leaf atom of a tree of names, left subtrees first.
template <typename Fn>
void forEachName(const Node* names, Fn fn) {
    while (isOperator(names)) {
        forEachName(leftOf(names), fn);
        names = rightOf(names);
    }
    fn(textOf(names));
}

}  // namespace

void initVariables() {
    // Records left from an earlier use of the table are detached first and
    // then released, values and all, so that die methods see an empty table.
    Variable* old[256];
    for (int i = 0; i < 256; ++i) {
        old[i] = buckets[i];
        buckets[i] = nullptr;
    }
    for (Variable* v : old) {
        while (v) {
            Variable* next = v->next;
            for (int32_t i = 0; i <= v->top; ++i) releaseTree(v->slots[i]);
            if (v->capacity) freeBlock(v->slots);
            freeBlock(v);
            v = next;
        }
    }
}

Variable* findVariable(const char* name, Variable*** link) {
    Variable** at = &buckets[bucketOf(name)];
    Variable* v = *at;
    int order = 1;
    while (v && (order = compareNames(v->name, name)) < 0) {
        at = &v->next;
        v = *at;
    }
    if (link) *link = at;
    return v && order == 0 ? v : nullptr;
}

Node* shareForStorage(Node* value) {
    return (value->flags & F_STATIC) ? copyAtomPlain(value) : shareNode(value);
}

int assign(Node* target, Node* value) {
    if (isOperator(target)) {
        if (!isDefineNode(target)) return assignMember(target, value);
        Node* old = rightOf(target);
        rightOf(target) = shareForStorage(value);
        releaseTree(old);
        return 1;
    }
    Variable** link;
    Variable* v = findVariable(textOf(target), &link);
    if (!v) {
        createVariable(textOf(target), link, shareForStorage(value));
        return 1;
    }
    Node** slot = v->slots + v->current;
    Node* old = *slot;
    *slot = shareForStorage(value);
    releaseTree(old);
    return 1;
}

void pushValue(const Node* names, Node* value) {
    forEachName(names, [value](const char* name) { pushOne(name, value); });
}

int popValue(const char* name) {
    Variable** link;
    Variable* v = findVariable(name, &link);
    if (!v) return 0;
    Node* old = v->slots[v->top];
    if (v->top == 0) {
        *link = v->next;
        freeBlock(v);
    } else {
        --v->top;
        if (v->current > v->top) v->current = v->top;
        trimValues(v);
    }
    releaseTree(old);
    return 1;
}

void popNames(const Node* names) {
    forEachName(names, [](const char* name) { popValue(name); });
}

int selectValue(const char* name, long n) {
    Variable* v = findVariable(name);
    if (!v) return 0;
    long count = long(v->top) + 1;
    long r = n % count;
    if (r < 0) r += count;
    v->current = int32_t(r);
    return 1;
}

int resizeVariable(const Node* names, Node* value, const Node* count) {
    long n;
    bool negative;
    if (!readCount(count, &n, &negative)) return 0;
    bool ok = true;
    forEachName(names, [&](const char* name) { ok = resizeOne(name, value, n, negative) && ok; });
    return ok;
}

void forEachVariable(void (*fn)(Variable* v, void* ctx), void* ctx) {
    for (Variable* head : buckets)
        for (Variable* v = head; v; v = v->next) fn(v, ctx);
}

Node* readValue(Variable* v, int index) {
    Node** slot = v->slots + index;
    if (isOperator(*slot) && ((*slot)->kind & K_LAZY_PREFIX)) expandLazyPrefix(slot);
    return *slot;
}
