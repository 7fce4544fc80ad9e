// The error stream and printMessage, the writer of every diagnostic.
#include "base/message.h"

#include <cstdarg>
#include <cstdlib>

// Diagnostics always go to the error stream as a whole. Most fit the
// 1000-byte buffer; a longer one is formatted again into a heap buffer of
// its exact size rather than cut. The text goes straight to the stream, so
// that a diagnostic raised while the printer writes through a counting or
// text-building sink neither disappears nor lands in the text being built.
int printMessage(const char* format, ...) {
    if (!baseState.errorStream) return 0;
    char buffer[1000];
    va_list ap;
    va_start(ap, format);
    va_list again;
    va_copy(again, ap);
    int length = vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
    char* text = buffer;
    if (length >= int(sizeof buffer)) {
        text = static_cast<char*>(malloc(size_t(length) + 1));
        if (text)
            vsnprintf(text, size_t(length) + 1, format, again);
        else
            text = buffer;  // no room: the cut message is better than none
    }
    va_end(again);
    if (length < 0) return 0;

    fputs(text, baseState.errorStream);
    if (text != buffer) free(text);
    return length;
}
