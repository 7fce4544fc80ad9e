// Prepared bodies: a stored body (a function value, a loop continuation
// such as the value of «!loop», a method) walked once into steps that
// record what the walk of the tree would find out again on every run:
// which operator, which operands are finished constants, which atoms are
// plain references and the records of their names, which patterns bind or
// compare. The tree itself is unchanged and is still what lst$, matching
// and printing see; a prepared body is only a way of running it.
//
// It is a cache that cannot go stale: a prepared body keeps one share of
// its root, so while it exists the root is shared, and a shared node is
// never changed in place (a node below it is reached only through it, or
// is shared itself). Only the value of a '=' node may change while shared
// (member assignment), and '=' nodes are always run the general way. The
// variables a body names are read through their records every time: a
// name reassigned, rebound, pushed or popped is seen at once. When every
// other holder lets go of the root (the store tells: its share count falls
// to that one share), the prepared body is dropped at the next safe point,
// and with it the root.
#pragma once

#include <cstdint>

#include "eval/state.h"
#include "store/store.h"

struct Variable;

enum StepOp : uint8_t {
    STEP_DONE,       // a finished node: a share of it, its outcome known
    STEP_REFERENCE,  // «!name» that lookup decides plainly: the value its record holds
    STEP_LOOKUP,     // any other unfinished atom: the general lookup
    STEP_CONTROL,    // '&' or '|'
    STEP_MATCH,      // ':'
    STEP_SUM,        // '+'
    STEP_PRODUCT,    // '*'
    STEP_CALL,       // «name$arg» or «name'arg» of a user function
    STEP_APPLY,      // any other '$' or '\''
    STEP_PAIR,       // '.' without '!'
    STEP_GENERAL,    // anything else: a share of it, evaluated by the loop
};

// The forms of a ':' step, by its pattern.
enum MatchForm : uint8_t {
    MATCH_TREE,      // the tree matcher decides (an operator pattern)
    MATCH_ATOM,      // the tree matcher decides an atom pattern
    MATCH_STRING,    // '@': the string matcher
    MATCH_BIND,      // «?name»: the subject bound
    MATCH_COMPARE,   // a plain comparison atom («<2», «abc»)
    MATCH_REFERRED,  // a comparison with a referred atom («<!N»)
};

// The shapes of a '&' or '|' step's left operand tailored when the body is
// prepared (its form), so that the chain tests only what depends on
// values; any value that does not fit goes the general way of the chain.
enum ChainForm : uint8_t {
    CHAIN_GENERAL,    // decided as the left step is run
    CHAIN_INCREMENT,  // «!i+K:?i&...», K a nonzero plain number
    CHAIN_COMPARE,    // «!i:<K» or «!i:<!N»: a reference against a number
};

// The forms of a '$' or '\'' step other than a plain call: the path of a
// method call shared as it stands, and among those «h..name», whose
// object the step finds from h's record and whose method it remembers.
constexpr uint8_t APPLY_INERT_PATH = 1;
constexpr uint8_t APPLY_METHOD = 2;

// The form of a '+' step whose operands are a plain reference and a
// nonzero plain number constant («!arg+-1»).
constexpr uint8_t SUM_REFERENCE_CONSTANT = 1;

// The orders a tailored comparison matches, by numberCompare's answer
// shifted right by 2: bit 0 greater, bit 1 less, bit 2 equal.
constexpr uint16_t ORDER_GREATER = 1, ORDER_LESS = 2, ORDER_EQUAL = 4;

struct PreparedStep {
    StepOp op;
    // MatchForm of a ':'; 1 for an inert '.' path; ChainForm of a '&' or
    // '|'; SUM_REFERENCE_CONSTANT of a '+'; APPLY_ of a '$' or '\''.
    uint8_t form;
    uint8_t code;       // the operator code (0 for an atom)
    bool rightChanges;  // '&', '|': keepOperand changes the right operand
    uint16_t flags;     // the node's flags
    union {
        uint16_t outcome;  // STEP_DONE: the node's outcome
        uint16_t orders;   // a ':' of CHAIN_COMPARE: the ORDER_ bits it matches
    };
    Node* node;  // borrowed from the tree the body holds
    const PreparedStep* left;
    const PreparedStep* right;
    // The record of the name: of a reference, of a called function, of a
    // bound or referred pattern atom, of the head of an APPLY_METHOD path.
    // Null until the name has one; pinned.
    Variable* record;
    // An APPLY_METHOD's: the method table of the object's class at the
    // last call and the method found in it (a class's table does not
    // change).
    const MethodEntry* methodTable;
    const MethodEntry* method;
};

struct PreparedBody {
    Node* root;                // one share of it is held
    const PreparedStep* body;  // a function's body, or the root's step
    uint32_t running;          // runs under way: not dropped meanwhile
    uint32_t index;            // the root's objectWord is index + 1
    bool orphaned;             // the root is held by nothing else
    bool function;             // the root is a '.' function value
    bool noLocals;             // a function without local names («(.body)»)
    uint32_t localCount;       // the local names, in the order pushValue visits them
    Node** localNames;
    Variable** localRecords;  // their records (null until known; pinned)
    PreparedStep* steps;
    uint32_t stepCount;
    uint64_t fingerprint;  // the checking build's: the tree as prepared
};

// (evalState.preparedBodies holds them by index; evalState.orphanedBodies
// counts the orphaned ones not yet dropped.)

// Makes the prepared body of a root (a '.' function value whose local
// names are finished, or a '&', '|', ':', '+' or '*' node), or null when it
// cannot have one (a saturated share count, a finished node, no memory).
PreparedBody* prepareBody(Node* root);
// The prepared body of such a root, made when first asked for.
inline PreparedBody* preparedBodyOf(Node* root) {
    uint32_t w = asOp(root)->objectWord;
    if (w) return evalState.preparedBodies[w - 1];
    return prepareBody(root);
}

// Drops the orphaned bodies that are not running. A safe point: no one
// but the bodies holds their roots, so nothing evaluated can refer to them.
void dropOrphanedBodiesNow();
inline void dropOrphanedBodies() {
    if (evalState.orphanedBodies) dropOrphanedBodiesNow();
}
// Drops every prepared body (the variable table is emptied).
void dropAllPreparedBodies();

struct StoreCensus;
// Counts the share every prepared body holds of its root.
void censusPreparedBodies(StoreCensus* census);

// The checking build's test that a prepared body's tree is as it was when
// it was prepared; a difference is a broken store rule and aborts.
void checkPreparedTree(const PreparedBody* p);

// Runs a prepared function: what runBorrowedBody gives.
void runPreparedFunction(PreparedBody* p, Node* f, Node** slot, bool releaseFunction);
// One step of a prepared root held by the caller: the node the loop goes
// on with (owned), as the borrowed step of the root gives it.
Node* stepPrepared(PreparedBody* p);
