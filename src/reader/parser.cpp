// The parser: one pass over text in the internal lexical form, building
// operator nodes by priority with equal operators nested to the right.
// Input comes in pieces through a refill hook; a piece may end only after
// a '(', after an operand or after an operator character.
#include "reader/parser.h"

#include "base/abandon.h"

namespace {

using Hook = void (*)();

struct ParserState {
    const unsigned char* pos;
    Hook nextPiece;
    const char* const* fragment;  // current entry of the fragment list
    char** chunk;                 // current entry of the reader's piece list
};

ParserState ps;

inline int priority(unsigned ch) { return priorityTable[ch & 0xFF]; }

void nextFragment() {
    if (*ps.fragment && ps.fragment[1]) {
        ++ps.fragment;
        ps.pos = reinterpret_cast<const unsigned char*>(*ps.fragment);
    }
}

void nextString() {
    if (*ps.chunk && ps.chunk[1]) {
        ++ps.chunk;
        ps.pos = reinterpret_cast<const unsigned char*>(*ps.chunk);
    }
}

void stopParsing();

// A long text comes in many pieces: between two of them the parse looks for
// an abandonment (a piece is at most the reader's working area, some
// thousands of operands), and an abandoned one ends there, the rest of the
// pieces freed unread.
void nextChunk() {
    if (abandonRequested()) {
        stopParsing();
        return;
    }
    if (*ps.chunk && ps.chunk[1]) {
        freeBlock(*ps.chunk);
        ++ps.chunk;
        ps.pos = reinterpret_cast<const unsigned char*>(*ps.chunk);
    }
}

inline void refillIfEnd() {
    if (*ps.pos == 0) ps.nextPiece();
}

struct Prefixes {
    uint16_t flags;
    uint16_t minus;
};

Prefixes parsePrefixes() {
    Prefixes p{0, 0};
    for (;; ++ps.pos) {
        switch (*ps.pos) {
        case '!': p.flags |= (p.flags & F_BANG) ? F_BANG2 : F_BANG; continue;
        case '#': p.flags |= F_HASH; continue;
        case '%': p.flags |= F_PERCENT; continue;
        case '-': p.minus ^= K_NEGATIVE; continue;
        case '/': p.flags |= F_SLASH; continue;
        case '<': p.flags |= F_LESS; continue;
        case '>': p.flags |= F_GREATER; continue;
        case '?': p.flags |= F_QUERY; continue;
        case '@': p.flags |= F_AT; continue;
        case '`': p.flags |= F_BACKQUOTE; continue;
        case '~': p.flags ^= F_TILDE; continue;
        default: break;
        }
        break;
    }
    // A '~' alone or with '!', '!!' or the fence negates; with a matching
    // prefix it qualifies the match instead.
    if ((p.flags & F_TILDE) && p.flags < F_AT) p.flags ^= F_TRUE;
    return p;
}

// Measures the atom in place and copies it once into a block of its size.
void makeAtom(Node** slot, uint16_t flags, uint16_t minus) {
    // Literal characters (LITERAL_BIT set, always ordinary) come in runs,
    // long ones in quoted or raw texts: each run is measured and copied
    // in a loop of its own, the copy eight bytes at a time.
    const unsigned char* start = ps.pos;
    size_t n = 0;
    const unsigned char* p = start;
    for (;;) {
        const unsigned char* run = p;
        while (*p & LITERAL_BIT) ++p;
        n += size_t(p - run);
        if (priority(*p) != 32) break;
        if (*p == ESCAPE_BYTE && p[1]) ++p;
        ++p;
        ++n;
    }
    Node* atom = static_cast<Node*>(allocateBlock(n + 5));
    char* out = textOf(atom);
    constexpr uint64_t LITERAL_LANES = 0x8080808080808080ull;
    for (const unsigned char* q = start; q < p;) {
        for (uint64_t word; p - q >= 8; q += 8, out += 8) {
            memcpy(&word, q, 8);
            if ((word & LITERAL_LANES) != LITERAL_LANES) break;
            word &= ~LITERAL_LANES;
            memcpy(out, &word, 8);
        }
        const unsigned char* run = q;
        while (q < p && (*q & LITERAL_BIT)) ++q;
        for (size_t i = 0, len = size_t(q - run); i < len; ++i) out[i] = char(run[i] & 0x7F);
        out += q - run;
        if (q == p) break;
        if (*q == ESCAPE_BYTE && q + 1 < p) {
            *out++ = char(q[1] | 0x80);
            q += 2;
        } else {
            *out++ = char(*q++ & 0x7F);
        }
    }
    *out = 0;
    ps.pos = p;
    if (flags & F_BANG) {
        initHeader(atom, flags ^ F_TRUE, 0);
    } else {
        uint16_t kind = uint16_t(minus);
        if ((flags & (F_TILDE | F_HASH | F_SLASH)) != (F_TILDE | F_HASH))
            kind |= classifyNumberText(textOf(atom));
        uint16_t atomFlags = flags ^ (F_TRUE | F_DONE);
        if ((flags & (F_AT | F_PERCENT)) && !(flags & F_QUERY) && n > 0) atomFlags &= ~(F_AT | F_PERCENT);
        initHeader(atom, atomFlags, kind);
    }
    *slot = atom;
}

int parseExpression(Node** slot, int minPrio, uint16_t groupFlags);

// Makes every level of the running parse see the end of its input.
void noMorePieces() {}
const unsigned char endOfInput[1] = {0};
void stopParsing() {
    ps.pos = endOfInput;
    ps.nextPiece = noMorePieces;
}

// A minus sign in front of a group: the group's value is negated. An atom
// gets its sign toggled; an operator group becomes -1*(group).
void applyGroupMinus(Node** slot) {
    Node* g = *slot;
    if (isAtom(g)) {
        if (g->flags & F_BANG) return;
        g = makeWritable(g);  // a placeholder's tree is shared
        toggleKind(g, K_NEGATIVE);
        *slot = g;
        return;
    }
    Node* minusOne = newAtom("1", F_TRUE | F_DONE, K_NUMBER | K_NEGATIVE);
    *slot = newOperator(OpTimes, F_TRUE, minusOne, g);
}

void parseOperand(Node** slot) {
    unsigned b = *ps.pos;
    if (b >= 1 && b <= 6) {
        ++ps.pos;
        *slot = shareNode(readerState.templateArgs[b]);
        return;
    }
    Prefixes p = parsePrefixes();
    if (*ps.pos == '(' && stackExhausted()) {
        // Nested too deep for the stack: the parse stops here (the rest of
        // the input is not read) and the computation that asked for it is
        // abandoned.
        stopParsing();
        makeAtom(slot, p.flags, p.minus);
        return;
    }
    if (*ps.pos == '(') {
        ++ps.pos;
        refillIfEnd();
        parseExpression(slot, 0, p.flags);
        if (p.minus) applyGroupMinus(slot);
    } else {
        makeAtom(slot, p.flags, p.minus);
    }
}

// The prefixes written before a group go onto the group's tree, which is
// shared when the group is a placeholder alone.
void applyGroupFlags(Node** slot, uint16_t groupFlags) {
    if (!groupFlags) return;
    Node* n = makeWritable(*slot);
    toggleFlags(n, groupFlags);
    *slot = n;
}

int parseExpression(Node** slot, int minPrio, uint16_t groupFlags) {
    parseOperand(slot);
    refillIfEnd();
    if (*ps.pos == 0) return 0;
    int ch = *ps.pos;
    if (priority(ch) == 32) {
        // An ordinary character right after a group or placeholder, as in
        // «(a)b»: read as juxtaposition.
        ch = ' ';
    } else {
        ++ps.pos;
        refillIfEnd();
    }
    for (;;) {
        int prio = priority(ch);
        if (prio < minPrio) {
            applyGroupFlags(slot, groupFlags);
            return ch;
        }
        Node* node = newOperator(unsigned(prio), F_TRUE, *slot, nullptr);
        *slot = node;
        if (prio == minPrio) {
            applyGroupFlags(slot, groupFlags);
            return ch;
        }
        Node* cur = node;
        int r;
        for (;;) {
            r = parseExpression(rightSlot(cur), prio, 0);
            if (r == 0 || priority(r) != prio) break;
            cur = rightOf(cur);
        }
        ch = r;
        if (ch == 0) break;
    }
    applyGroupFlags(slot, groupFlags);
    return 0;
}

// Runs one parse with the given input and hook, keeping any parse that
// was running around it intact.
int runParse(Node** slot, const unsigned char* start, Hook hook, const char* const* fragments,
             char** strings) {
    ParserState saved = ps;
    ps.pos = start;
    ps.nextPiece = hook;
    ps.fragment = fragments;
    ps.chunk = strings;
    *slot = nullptr;
    int end = parseExpression(slot, 0, 0);
    ps = saved;
    return end;
}

const char* const noFragments[] = {"", nullptr};

}  // namespace

int parseInto(Node** slot, const char* const* fragments) {
    if (*slot) releaseTree(*slot);
    *slot = nullptr;
    if (!fragments[0]) fragments = noFragments;
    return runParse(slot, reinterpret_cast<const unsigned char*>(fragments[0]), nextFragment, fragments,
                    nullptr);
}

Node* parseTemplate(Node* replaced, const char* const* fragments) {
    Node* tree = nullptr;
    if (!fragments[0]) fragments = noFragments;
    runParse(&tree, reinterpret_cast<const unsigned char*>(fragments[0]), nextFragment, fragments, nullptr);
    if (replaced) {
        mergeResultFlags(&tree, replaced->flags);
        releaseTree(replaced);
    }
    return tree;
}

Node* parseTemplateText(Node* replaced, const char* text) {
    const char* fragments[] = {text, nullptr};
    return parseTemplate(replaced, fragments);
}

Node* parseStringArray(Node* replaced, const char* const* texts) {
    Node* tree = nullptr;
    if (!texts[0]) texts = noFragments;
    runParse(&tree, reinterpret_cast<const unsigned char*>(texts[0]), nextString, nullptr,
             const_cast<char**>(texts));
    if (replaced) {
        mergeResultFlags(&tree, replaced->flags);
        releaseTree(replaced);
    }
    return tree;
}

int parseChunks(Node** slot, char** chunks) {
    if (*slot) releaseTree(*slot);
    *slot = nullptr;
    ParserState saved = ps;
    ps.pos = reinterpret_cast<const unsigned char*>(chunks[0]);
    ps.nextPiece = nextChunk;
    ps.chunk = chunks;
    int end = parseExpression(slot, 0, 0);
    // Pieces the parse did not reach (after an early ')') are freed too;
    // the last entry, the working area, never is.
    for (char** c = ps.chunk; *c && c[1]; ++c) freeBlock(*c);
    ps = saved;
    return end;
}

void mergeResultFlags(Node** slot, uint16_t flags) {
    if (!(flags & (F_BACKQUOTE | F_LESS | F_GREATER)) && (flags & F_TRUE)) return;
    Node* r = makeWritable(*slot);
    *slot = r;
    if (!(flags & F_TRUE)) toggleFlags(r, F_TRUE);
    addFlags(r, flags & (F_BACKQUOTE | F_LESS | F_GREATER));
    unsigned q = flags & 0x1FF0;
    if ((flags & F_TILDE) && q >= 0x0200 && q <= 0x07FF) addFlags(r, F_TILDE);
}

void replaceShared(Node** slot, Node* value) {
    Node* v = shareNode(value);
    mergeResultFlags(&v, (*slot)->flags);
    releaseTree(*slot);
    *slot = v;
}
