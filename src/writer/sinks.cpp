// Output state and the character sinks the printer writes through, plus
// printStrings.
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>

#include "writer/printer.h"
#ifdef QUORVEL_FUZZ
#include "base/abandon.h"
#endif

#ifdef QUORVEL_FUZZ
// The fuzzing build charges printing to the step budget too (a step per 64
// characters), so that a program printing large trees at every level of a
// recursion is bounded like any other.
static unsigned printedSinceCharge = 0;
static inline void chargePrinting() {
    if (++printedSinceCharge < 64) return;
    printedSinceCharge = 0;
    fuzzChargeSteps(1);
}
#else
static inline void chargePrinting() {}
#endif

// The stream whose lock this thread holds for a whole print: characters go
// to it without taking the lock each time.
static FILE* heldStream = nullptr;

void streamSink(int ch) {
    chargePrinting();
    if (!writerState.outputStream) return;
    if (writerState.outputStream == heldStream)
        putc_unlocked(ch, writerState.outputStream);
    else
        fputc(ch, writerState.outputStream);
}

FILE* holdOutputStream() {
    FILE* previous = heldStream;
    if (writerState.outputSink == streamSink && writerState.outputStream &&
        writerState.outputStream != heldStream) {
        flockfile(writerState.outputStream);
        heldStream = writerState.outputStream;
    }
    return previous;
}

void releaseOutputStream(FILE* previous) {
    if (heldStream != previous) {
        funlockfile(heldStream);
        heldStream = previous;
    }
}

bool writeToHeldStream(const char* text, size_t length) {
    if (writerState.outputSink != streamSink || !writerState.outputStream ||
        writerState.outputStream != heldStream)
        return false;
#ifdef QUORVEL_FUZZ
    fuzzChargeSteps(long(length / 64));
#endif
    fwrite_unlocked(text, 1, length, writerState.outputStream);
    return true;
}

FILE* openErrorPrinting() {
    if (baseState.errorStream != stderr) return baseState.errorStream;
    fflush(stderr);
    int fd = fcntl(fileno(stderr), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return baseState.errorStream;
    FILE* buffered = fdopen(fd, "w");
    if (!buffered) {
        close(fd);
        return baseState.errorStream;
    }
    return buffered;
}

void closeErrorPrinting(FILE* stream) {
    if (stream != baseState.errorStream) fclose(stream);
}

void countSink(int) {
    chargePrinting();
    ++writerState.sinkCount;
}

void appendSink(int ch) {
    chargePrinting();
    *writerState.textCursor++ = char(ch);
}

namespace {

// The decoder behind unquoteSink and countUnquotedSink: each sink keeps its
// own state, so a counting pass and a storing pass stay independent.
struct UnquoteState {
    bool escapePending = false;
    bool insideQuotes = false;
};

UnquoteState storingState;
UnquoteState countState;

constexpr int NOTHING = -1;

int decodeEscape(int ch) {
    switch (ch) {
    case 'D': return 0x0F;
    case 'L': return 0x0E;
    case 'a': return 7;
    case 'b': return 8;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    case 'v': return 11;
    default: return ch;
    }
}

// The character that quoted output ch stands for, or NOTHING.
int unquote(UnquoteState& s, int ch) {
    if (s.escapePending) {
        s.escapePending = false;
        return decodeEscape(ch);
    }
    if (ch == '\\') {
        s.escapePending = true;
        return NOTHING;
    }
    if (s.insideQuotes) {
        if (ch == '"') {
            s.insideQuotes = false;
            return NOTHING;
        }
        return ch;
    }
    if (ch == '"') {
        s.insideQuotes = true;
        return NOTHING;
    }
    return ch == ' ' ? NOTHING : ch;
}

}  // namespace

void unquoteSink(int ch) {
    int c = unquote(storingState, ch);
    if (c != NOTHING) *writerState.textCursor++ = char(c);
}

void countUnquotedSink(int ch) {
    if (unquote(countState, ch) != NOTHING) ++writerState.sinkCount;
}

void resetUnquoteState() {
    storingState = UnquoteState{};
    countState = UnquoteState{};
}

void printStrings(const char* first, ...) {
    va_list ap;
    va_start(ap, first);
    for (const char* s = first; s; s = va_arg(ap, const char*))
        for (; *s; ++s) writerState.outputSink((unsigned char)*s);
    va_end(ap);
}
