// readExpression: one pass over the input characters, writing the internal
// lexical form into the reader's buffer. Raw modes copy characters as
// literals; lexical reading strips comments, folds white space, resolves
// strings and escapes, checks balance, and ends the expression at ';', NUL,
// a console newline at depth 0 or the end of input. Nesting is counted,
// never recursed, so any depth of input is read in constant stack.
#include "reader/reader.h"

#include "reader/console.h"

#include <cstdlib>
#include <cstring>

#include "base/abandon.h"
#include "reader/parser.h"
#include "writer/printer.h"

namespace {

constexpr int END_OF_INPUT = -1;
const char* const UNBALANCED = "unbalanced";

// Reading a file or a text looks for an abandonment every this many
// characters (well under a millisecond of work) and stops there: an
// abandoned read leaves the slot as it was, like an empty input. Reads
// through the console's reading have their own handling of Ctrl-C.
constexpr unsigned CHARS_PER_CHECK = 1u << 16;

// Where characters come from: a stream, or the text at textCursor.
struct Source {
    FILE* stream;  // null for a text in memory
    bool console;
    bool viaConsole;  // read through the console's reading: the console, or standard input
};

// The next character, END_OF_INPUT at the end of a stream. A text ends at
// its NUL, which is returned each time without moving past it. Standard
// input goes through the console's reading, which flushes standard output
// before it waits, also when it is read as a program.
inline int readChar(const Source& src) {
    if (src.viaConsole) return consoleGetc(src.stream);
    if (src.stream) return getc_unlocked(src.stream);
    unsigned char ch = static_cast<unsigned char>(*writerState.textCursor);
    if (ch) ++writerState.textCursor;
    return ch;
}

inline int priorityOf(int ch) { return priorityTable[ch & 0xFF]; }

// Writes an input character as an ordinary character or operator: codes
// 128-255 behind ESCAPE_BYTE, DEL (which is ESCAPE_BYTE itself) as a literal.
inline void emitInput(int ch, bool highInput) {
    if (highInput)
        emitChar(ESCAPE_BYTE);
    else if (ch == ESCAPE_BYTE)
        ch |= LITERAL_BIT;
    emitChar(ch);
}

// Writes a character between double quotes: always literal.
inline void emitLiteral(int ch, bool highInput) {
    if (highInput) emitChar(ESCAPE_BYTE);
    emitChar(ch | LITERAL_BIT);
}

// The meaning of the character after a backslash.
int escapedChar(int ch) {
    switch (ch) {
    case '"': return 0xA2;
    case 'D': return 0x0F;
    case 'L': return 0x0E;
    case 'a': return 0x87;
    case 'b': return 0x88;
    case 'f': return 0x8C;
    case 'n': return 0x8A;
    case 'r': return 0x8D;
    case 't': return 0x89;
    case 'v': return 0x8B;
    default: return ch;
    }
}

// MODE_STR alone, from a file or a text: the characters go to the buffer in
// runs rather than one by one, up to the first NUL or the end. A stream is
// read in blocks, so it may be read past a NUL: get$ closes the file after
// a raw read, and the console never comes here.
void readRawRuns(const Source& src) {
    if (!src.stream) {
        const unsigned char* text = reinterpret_cast<const unsigned char*>(writerState.textCursor);
        size_t n = strlen(writerState.textCursor);
        emitLiteralBytes(text, n);
        writerState.textCursor += n;
        return;
    }
    unsigned char block[CHARS_PER_CHECK];
    for (;;) {
        if (abandonRequested()) return;
        size_t n = fread(block, 1, sizeof block, src.stream);
        const void* nul = memchr(block, 0, n);
        if (nul) n = size_t(static_cast<const unsigned char*>(nul) - block);
        emitLiteralBytes(block, n);
        if (nul || n < sizeof block) return;
    }
}

int readRaw(const Source& src, Node** slot, int mode, int* errorIndicator) {
    startBuffer();
    if (!(mode & MODE_VAP) && !src.console) {
        readRawRuns(src);
        parseBuffer(slot);
        if (errorIndicator) *errorIndicator = 0;
        return 0;
    }
    for (unsigned count = 1;; ++count) {
        if (count % CHARS_PER_CHECK == 0 && !src.viaConsole && abandonRequested()) {
            discardBuffer();
            if (errorIndicator) *errorIndicator = 0;
            return 0;
        }
        int ch = readChar(src);
        if (ch == END_OF_INPUT || ch == 0) break;
        if (ch == '\n' && src.console) break;
        if (ch >= 128) emitChar(ESCAPE_BYTE);
        emitChar(ch | LITERAL_BIT);
        if (mode & MODE_VAP) emitChar((mode & MODE_STR) ? 0xA0 : 0x20);
    }
    if (baseState.abandonReason == ABANDON_INPUT) {  // Ctrl-C while the console line was read
        discardBuffer();
        if (errorIndicator) *errorIndicator = 0;
        return 0;
    }
    parseBuffer(slot);
    if (errorIndicator) *errorIndicator = 0;
    return 0;
}

// What a step tells the reading loop: go on, stop reading (end of input),
// or end the expression at the character it returns (';', NUL, newline).
constexpr int CONTINUE = -2;
constexpr int STOP = -3;

// Where a construct began, for the diagnostics of a named source.
struct Place {
    long line = 0;
    long column = 0;
};

// The state of one lexical read.
struct LexState {
    Source src{};
    Node** slot = nullptr;
    bool echo = false;
    int* errorIndicator = nullptr;
    NamedSource* named = nullptr;  // the source's name and position, when it has one
    // The named source's position during the read (copied back at its end).
    long line = 0;
    long offset = 0;
    long lineStart = 0;
    Place paren;          // of the outermost open parenthesis
    Place quote;          // of the opening quote of the open string
    Place brace;          // of the outermost open comment
    long depth = 0;       // open parentheses; negative after a ')' too many
    long braceDepth = 0;  // open comments
    bool inString = false;
    bool escapePending = false;
    bool pendingBlank = false;
    bool afterOperator = true;
    bool noEscape = false;  // after '%' or '@': backslashes are plain
    bool error = false;
};

// Echo of a character read with MODE_ECH, and the continuation prompt
// after a newline (indented by open parentheses on the console).
void echoChar(const LexState& st, int ch) {
    if (!st.src.console && ch != 0) putchar(ch);
    if (ch != '\n') return;
    if (st.braceDepth > 0)
        fputs("{com} ", stdout);
    else if (st.inString)
        fputs("{str} ", stdout);
    else if (st.depth > 0 || !st.src.console)
        printf("{%ld} ", st.depth);
    else
        return;
    if (st.src.console)
        for (long i = 0; i < st.depth; ++i) fputs("  ", stdout);
    fflush(stdout);
}

// Counts ch in the position: one compare and one or two increments a
// character; places are worked out only when recorded.
inline void advancePosition(LexState& st, int ch) {
    ++st.offset;
    if (ch == '\n') {
        ++st.line;
        st.lineStart = st.offset;
    }
}

// The place of the character counted last (never a newline where it is
// asked for).
Place here(const LexState& st) { return {st.line, st.offset - st.lineStart}; }

// The second line of a diagnostic of a named source: where the fault is.
void showPlace(const LexState& st, const Place& place) {
    if (st.named) printMessage("\n  at %s:%ld:%ld", st.named->name, place.line, place.column);
}

void unbalancedParentheses(LexState& st) {
    printMessage("\n%ld %s \"(\"", st.depth, UNBALANCED);
    showPlace(st, st.paren);
    st.error = true;
}

void countBrace(LexState& st, int ch) {
    if (ch == '{') {
        if (++st.braceDepth == 1) st.brace = here(st);
    } else if (--st.braceDepth < 0) {
        printMessage("\n%s brace }", UNBALANCED);
        showPlace(st, here(st));
        st.error = true;
        st.braceDepth = 0;
    }
}

// A character outside strings and comments: white space folding, the
// characters that end or nest, and the blank between two operands.
int readOutsideComment(LexState& st, int ch, bool highInput) {
    int prio = priorityOf(ch);
    bool endingNewline = ch == '\n' && st.src.console && st.depth == 0;
    if (prio == 13 && !endingNewline) {
        st.pendingBlank = true;
        st.noEscape = false;
        return CONTINUE;
    }
    if (ch == 0 || ch == ';') {
        if (st.depth != 0) unbalancedParentheses(st);
        if (st.echo) putchar('\n');
        return ch;
    }
    if (endingNewline) return ch;
    bool opensString = ch == '"';
    if (opensString) {
        st.inString = true;
        st.quote = here(st);
    } else if (ch == '%' || ch == '@') {
        st.noEscape = true;
    } else if (ch == '(') {
        if (++st.depth == 1) st.paren = here(st);
    } else if (ch == ')') {
        st.noEscape = false;
        --st.depth;
    }
    if (st.pendingBlank && !st.afterOperator && prio == 32) emitChar(' ');
    st.pendingBlank = false;
    st.afterOperator = ch == '(' || (prio < 32 && ch != ')');
    if (!opensString) {
        emitInput(ch, highInput);
        if (st.afterOperator) st.noEscape = false;
    }
    return CONTINUE;
}

// One character read: echo, escapes, strings, comments, then the rest.
int readStep(LexState& st, int ch) {
    bool highInput = ch >= 128;
    if (st.echo) echoChar(st, ch);
    if (st.escapePending) {
        st.escapePending = false;
        if (ch < 32) return STOP;
        ch = escapedChar(ch);
    } else if (ch == '\\' && st.braceDepth == 0 && !st.noEscape) {
        st.escapePending = true;
        return CONTINUE;
    }
    if (st.inString) {
        if (ch == '"') {
            st.inString = false;
            st.noEscape = false;
        } else if (ch != 0) {
            emitLiteral(ch, highInput);
        }
        return CONTINUE;
    }
    if (ch == '{' || ch == '}') {
        countBrace(st, ch);
        return CONTINUE;
    }
    if (st.braceDepth > 0) return CONTINUE;
    return readOutsideComment(st, ch, highInput);
}

// A ')' too many: a following y or j ends the program; on the console or
// in a text the user is asked; in any other stream it is an error.
void surplusParenthesis(LexState& st, int follower) {
    if (follower == 'y' || follower == 'Y' || follower == 'j' || follower == 'J') exit(0);
    if (st.src.console || !st.src.stream) {
        askEndSession();
        return;
    }
    printMessage("\n%ld %s \")\"", -st.depth, UNBALANCED);
    showPlace(st, here(st));
    st.error = true;
}

int endExpression(LexState& st, int ending) {
    parseBuffer(st.slot);
    if (st.error) showErroneous(*st.slot);
    if (st.errorIndicator) *st.errorIndicator = st.error;
    return ending == ';' && !st.error ? 1 : 0;
}

// A read cut short by Ctrl-C (or any other abandonment): what was read is
// dropped, the slot is left alone and nothing is reported.
int abandonRead(LexState& st) {
    discardBuffer();
    if (st.errorIndicator) *st.errorIndicator = 0;
    return 0;
}

int endOfInput(LexState& st, int lastRead) {
    if (baseState.abandonReason != ABANDON_NONE) return abandonRead(st);
    emitChar(0);
    if (st.inString) {
        printMessage("\n%s \"", UNBALANCED);
        showPlace(st, st.quote);
        st.error = true;
    }
    if (st.braceDepth > 0) {
        printMessage("\n%ld %s \"{\"", st.braceDepth, UNBALANCED);
        showPlace(st, st.brace);
        st.error = true;
    }
    if (st.depth > 0) unbalancedParentheses(st);
    if (st.depth < 0) surplusParenthesis(st, lastRead);
    if (baseState.abandonReason == ABANDON_INPUT) return abandonRead(st);
    // The end of a cell is no end of the session: the line stays open
    // behind the prompt, as it does while a terminal waits.
    if (st.echo && !(st.src.console && consoleTextInUse() && !st.error)) putchar('\n');
    if (bufferHasText()) {
        parseBuffer(st.slot);
        if (st.error) {
            chooseErrorFile();
            showErroneous(*st.slot);
        }
    } else {
        discardBuffer();
    }
    if (st.errorIndicator) *st.errorIndicator = st.error;
    return 0;
}

// Ends the read: the named source's position moves on.
int keepPosition(LexState& st, int result) {
    if (st.named) {
        st.named->line = st.line;
        st.named->offset = st.offset;
        st.named->lineStart = st.lineStart;
    }
    return result;
}

int readLexical(LexState& st) {
    startBuffer();
    int ch = readChar(st.src);
    for (unsigned count = 1; ch != END_OF_INPUT; ++count) {
        if (st.named) advancePosition(st, ch);
        int ending = readStep(st, ch);
        if (ending == STOP) break;
        if (ending != CONTINUE) return keepPosition(st, endExpression(st, ending));
        if (ch == 0) break;  // NUL inside a string or a comment
        if (count % CHARS_PER_CHECK == 0 && !st.src.viaConsole && abandonRequested()) return abandonRead(st);
        ch = readChar(st.src);
        if (st.depth < 0) break;  // a ')' too many; ch is the one after it
    }
    return keepPosition(st, endOfInput(st, ch));
}

}  // namespace

int readExpression(FILE* source, Node** slot, int mode, int* errorIndicator) {
    Source src{(mode & MODE_MEM) ? nullptr : source, false, false};
    if (!src.stream && !(mode & MODE_MEM)) {
        if (errorIndicator) *errorIndicator = 0;
        return 0;
    }
    src.console = src.stream && src.stream == readerState.consoleStream;
    src.viaConsole = src.console || (src.stream && src.stream == stdin);
    if (mode & (MODE_STR | MODE_VAP)) return readRaw(src, slot, mode, errorIndicator);
    LexState st;
    st.src = src;
    st.slot = slot;
    st.echo = (mode & MODE_ECH) != 0;
    st.errorIndicator = errorIndicator;
    if (readerState.namedSource && src.stream && readerState.namedSource->stream == src.stream) {
        st.named = readerState.namedSource;
        st.line = readerState.namedSource->line;
        st.offset = readerState.namedSource->offset;
        st.lineStart = readerState.namedSource->lineStart;
    }
    return readLexical(st);
}
