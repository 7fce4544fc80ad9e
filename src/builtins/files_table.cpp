// The open-file table of fil$: records, the use stamp, and the streams
// behind them, which may be closed for reuse when the platform runs out of
// streams and are then reopened where they stood.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/message.h"
#include "builtins/files.h"
#include "store/census.h"

namespace {

char* copyText(const char* text) {
    size_t length = strlen(text);
    char* copy = static_cast<char*>(allocateBlock(length + 1));
    memcpy(copy, text, length + 1);
    return copy;
}

// Set once data written to a file was lost.
bool writesLost = false;

// Directories open for reading on some platforms; no caller wants them. The
// descriptor is closed on exec, so that commands run by sys$ do not inherit
// the program's files.
FILE* openPlainFile(const char* name, const char* mode) {
    char closingMode[8];
    snprintf(closingMode, sizeof closingMode, "%se", mode);
    FILE* stream = fopen(name, closingMode);
    if (!stream) return nullptr;
    struct stat info;
    if (fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode)) {
        fclose(stream);
        errno = EISDIR;
        return nullptr;
    }
    return stream;
}

bool outOfStreams(int error) { return error == EMFILE || error == ENFILE; }

OpenFile* leastRecentlyUsedOpen() {
    OpenFile* oldest = nullptr;
    for (OpenFile* f = builtinsState.openFiles; f; f = f->next)
        if (f->stream && (!oldest || f->lastUse < oldest->lastUse)) oldest = f;
    return oldest;
}

// Closes the record's stream, which writes out whatever it still buffers.
void closeStream(OpenFile* file) {
    FILE* stream = file->stream;
    file->stream = nullptr;
    if (fclose(stream) != 0 && file->dirty) reportLostWrite(file);
    file->dirty = false;
}

void closeForReuse(OpenFile* file) {
    long position = ftell(file->stream);
    closeStream(file);
    file->savedPosition = position < 0 ? 0 : position;
}

// The mode that reopens a file without emptying it: a "w" mode becomes the
// update mode of the same kind. The record keeps its own mode, so a file
// opened for writing only still refuses reads.
const char* reopenModeOf(const char* mode) {
    if (mode[0] != 'w') return mode;
    return strchr(mode, 'b') ? "r+b" : "r+";
}

bool sameWord(const char* a, const char* b) { return memcmp(a, b, 4) == 0; }

void freeRecord(OpenFile* file) {
    if (file->stream) closeStream(file);
    freeBlock(file->name);
    if (file->stopChars) freeBlock(file->stopChars);
    freeBlock(file);
}

}  // namespace

OpenFile* findOpenFile(const char* name) {
    for (OpenFile* f = builtinsState.openFiles; f; f = f->next)
        if (strcmp(f->name, name) == 0) return f;
    return nullptr;
}

void stampUse(OpenFile* file) { file->lastUse = builtinsState.useCounter++; }

void censusOpenFiles(StoreCensus* census) {
    for (const OpenFile* f = builtinsState.openFiles; f; f = f->next) {
        countBlock(census, f);
        countBlock(census, f->name);
        if (f->stopChars) countBlock(census, f->stopChars);
    }
}

FILE* openReusingStreams(const char* name, const char* mode) {
    FILE* stream = openPlainFile(name, mode);
    if (stream || !outOfStreams(errno)) return stream;
    OpenFile* victim = leastRecentlyUsedOpen();
    if (!victim) return nullptr;
    closeForReuse(victim);
    return openPlainFile(name, mode);
}

bool useOpenFile(OpenFile* file, const char* newMode) {
    if (newMode && !sameWord(file->mode, newMode)) {
        if (file->stream) closeForReuse(file);
        FILE* stream = openReusingStreams(file->name, newMode);
        if (!stream) return false;
        file->stream = stream;
        setFileWord(file->mode, newMode);
        file->dirty = false;
    } else if (!file->stream) {
        FILE* stream = openReusingStreams(file->name, reopenModeOf(file->mode));
        if (!stream) return false;
        if (fseek(stream, file->savedPosition, SEEK_SET) != 0) {
            fclose(stream);
            return false;
        }
        file->stream = stream;
        file->dirty = false;
    }
    file->savedPosition = -1;
    stampUse(file);
    return true;
}

OpenFile* addOpenFile(const char* name, FILE* stream, const char* mode) {
    OpenFile* file = static_cast<OpenFile*>(allocateBlock(sizeof(OpenFile)));
    file->name = copyText(name);
    file->stream = stream;
    file->savedPosition = -1;
    setFileWord(file->mode, mode);
    setFileWord(file->type, "CHR");
    file->unitSize = 1;
    file->unitCount = 1;
    stampUse(file);
    file->dirty = false;
    file->stopChars = nullptr;
    file->next = builtinsState.openFiles;
    builtinsState.openFiles = file;
    return file;
}

void closeOpenFile(OpenFile* file) {
    for (OpenFile** link = &builtinsState.openFiles; *link; link = &(*link)->next) {
        if (*link == file) {
            *link = file->next;
            break;
        }
    }
    if (builtinsState.currentFile == file) builtinsState.currentFile = nullptr;
    freeRecord(file);
}

void reportLostWrite(OpenFile* file) {
    printMessage("cannot write %s\n", file->name);
    if (file->stream) clearerr(file->stream);
    file->dirty = false;
    writesLost = true;
}

bool closeAllOpenFiles() {
    for (OpenFile* f = builtinsState.openFiles; f; f = f->next)
        if (f->stream) closeStream(f);
    return !writesLost;
}

void setFileWord(char* field, const char* word) {
    memset(field, 0, 4);
    memcpy(field, word, strnlen(word, 3));
}

void setStopChars(OpenFile* file, const char* stops) {
    if (file->stopChars) freeBlock(file->stopChars);
    file->stopChars = copyText(stops);
}
