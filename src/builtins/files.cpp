// fil$: the call shape «fil$(name,word,n,value)», naming of the current
// file, and the operations selected by mode, type and position words.
#include <cstring>
#include <string>

#include "builtins/builtins.h"
#include "builtins/files.h"
#include "eval/eval.h"
#include "reader/parser.h"

namespace {

// Units of one transfer are held in memory and become one atom, so they are
// kept within what an atom's text can hold.
constexpr uint64_t MAX_TRANSFER_BYTES = 65527;

// Four-byte keys: the word's text with NUL padding.
const char modeWords[][4] = {"r",  "w",   "a",   "rb",  "wb",  "ab",  "r+", "w+",
                             "a+", "r+b", "rb+", "w+b", "wb+", "a+b", "ab+"};

bool isWord(const Node* atom, const char* word) { return memcmp(textOf(atom), word, 4) == 0; }

const char* modeWordOf(const Node* atom) {
    for (const char* mode : modeWords)
        if (isWord(atom, mode)) return mode;
    return nullptr;
}

bool readable(const char* mode) { return mode[0] == 'r' || strchr(mode, '+'); }
bool writable(const char* mode) { return mode[0] != 'r' || strchr(mode, '+'); }

// The argument read as up to four atoms e0..e3 joined by any operators.
struct FileCall {
    const Node* e[4] = {};
    int count = 0;
    bool present(int i) const { return i < count; }
    // Present with non-empty text.
    bool given(int i) const { return i < count && textOf(e[i])[0]; }
};

bool splitCall(const Node* arg, FileCall& call) {
    for (; isOperator(arg); arg = rightOf(arg)) {
        if (isOperator(leftOf(arg)) || call.count == 3) return false;
        call.e[call.count++] = leftOf(arg);
    }
    call.e[call.count++] = arg;
    return true;
}

// A plain integer element (sign allowed) read into *value.
bool integerOf(const Node* e, long* value) {
    if ((e->flags & F_PREFIXES) || !(e->kind & K_NUMBER) || (e->kind & K_FRACTION)) return false;
    *value = atomToLong(e);
    return true;
}

// A count or size: a plain integer from 0 to the transfer limit.
bool unitNumberOf(const Node* e, uint32_t* value) {
    long v;
    if (!integerOf(e, &v) || v < 0 || uint64_t(v) > MAX_TRANSFER_BYTES) return false;
    *value = uint32_t(v);
    return true;
}

// The record a call names: the current file when it still exists (naming
// has cleared it if its name differs), else the record of that name.
OpenFile* namedRecord(const char* name) {
    return builtinsState.currentFile ? builtinsState.currentFile : findOpenFile(name);
}

// The named record made current and usable (in `mode` when given); null
// when there is none or its stream cannot be had again.
OpenFile* useNamed(const char* name, const char* mode) {
    OpenFile* file = namedRecord(name);
    if (!file || !useOpenFile(file, mode)) return nullptr;
    builtinsState.currentFile = file;
    return file;
}

// A known file is reopened in the mode if need be; a new one gets a record.
int openWithMode(const char* name, const char* mode) {
    if (namedRecord(name)) return useNamed(name, mode) ? CALL_DONE : CALL_FAILED;
    FILE* stream = openReusingStreams(name, mode);
    if (!stream) return CALL_FAILED;
    builtinsState.currentFile = addOpenFile(name, stream, mode);
    return CALL_DONE;
}

int setUnits(OpenFile* file, const char* type, const FileCall& call) {
    uint32_t size = 1, count = 1;
    if (call.given(2) && !unitNumberOf(call.e[2], &size)) return CALL_FAILED;
    if (call.given(3) && !unitNumberOf(call.e[3], &count)) return CALL_FAILED;
    if (uint64_t(size) * count > MAX_TRANSFER_BYTES) return CALL_FAILED;
    setFileWord(file->type, type);
    file->unitSize = size;
    file->unitCount = count;
    return CALL_DONE;
}

int setStrings(OpenFile* file, const FileCall& call) {
    setFileWord(file->type, "STR");
    setStopChars(file, call.given(2) ? textOf(call.e[2]) : "\n");
    return CALL_DONE;
}

// SET, CUR, END. A move before the start or past the end, or one the
// platform refuses, closes the file; «fil$(,SET,-1)» is how a program
// closes the current file.
int moveTo(OpenFile* file, int whence, const FileCall& call) {
    stampUse(file);
    long n = 0;
    if (call.given(2) && !integerOf(call.e[2], &n)) return CALL_FAILED;
    bool refused =
        (whence == SEEK_SET && n < 0) || (whence == SEEK_END && n > 0) || fseek(file->stream, n, whence) != 0;
    if (refused) {
        // A move writes out what the stream buffers first.
        if (file->dirty && ferror(file->stream)) reportLostWrite(file);
        closeOpenFile(file);
        return CALL_FAILED;
    }
    file->dirty = false;
    return CALL_DONE;
}

int tellPosition(Node** slot, OpenFile* file) {
    long position = ftell(file->stream);
    if (position < 0) return CALL_FAILED;
    char text[24];
    snprintf(text, sizeof text, "%ld", position);
    *slot = parseTemplateText(*slot, text);
    return CALL_DONE;
}

// The words that name an operation on an open file.
enum FileOperation { OP_CHR, OP_DEC, OP_STR, OP_SET, OP_CUR, OP_END, OP_TEL, OP_NONE };
const char operationWords[][4] = {"CHR", "DEC", "STR", "SET", "CUR", "END", "TEL"};

FileOperation operationOf(const Node* atom) {
    for (int i = 0; i < OP_NONE; ++i)
        if (isWord(atom, operationWords[i])) return FileOperation(i);
    return OP_NONE;
}

int operate(Node** slot, const char* name, FileOperation op, const FileCall& call) {
    OpenFile* file = useNamed(name, nullptr);
    if (!file) return CALL_FAILED;
    switch (op) {
    case OP_CHR: return setUnits(file, "CHR", call);
    case OP_DEC: return setUnits(file, "DEC", call);
    case OP_STR: return setStrings(file, call);
    case OP_SET: return moveTo(file, SEEK_SET, call);
    case OP_CUR: return moveTo(file, SEEK_CUR, call);
    case OP_END: return moveTo(file, SEEK_END, call);
    case OP_TEL: return tellPosition(slot, file);
    case OP_NONE: break;
    }
    return CALL_FAILED;
}

// Binary integers never span more than four bytes.
void limitDecimalUnits(OpenFile* file) {
    if (file->unitSize == 1) {
        if (file->unitCount > 4) file->unitCount = 4;
    } else if (file->unitSize == 2) {
        if (file->unitCount > 2) file->unitCount = 2;
    } else {
        file->unitSize = 4;
        file->unitCount = 1;
    }
}

int transfer(Node** slot, const FileCall& call) {
    OpenFile* file = builtinsState.currentFile;
    if (!file || !useOpenFile(file, nullptr)) return CALL_FAILED;
    if (call.given(2)) {
        uint32_t count;
        if (!unitNumberOf(call.e[2], &count)) return CALL_FAILED;
        if (uint64_t(file->unitSize) * count > MAX_TRANSFER_BYTES) return CALL_FAILED;
        file->unitCount = count;
    }
    if (!memcmp(file->type, "DEC", 4)) limitDecimalUnits(file);
    if (call.present(3)) {
        if (!writable(file->mode)) return CALL_FAILED;
        // Switching from reading to writing needs a positioning call.
        if (!file->dirty) fseek(file->stream, 0, SEEK_CUR);
        file->dirty = true;
        if (writeUnits(file, call.e[3])) return CALL_DONE;
        // Data of earlier calls still in the buffer may be lost with it.
        reportLostWrite(file);
        return CALL_FAILED;
    }
    if (!readable(file->mode)) return CALL_FAILED;
    if (file->dirty) {
        // What was written before this read, lost: the read fails with it.
        if (fflush(file->stream) != 0) {
            reportLostWrite(file);
            return CALL_FAILED;
        }
        file->dirty = false;
    }
    if (feof(file->stream)) return CALL_FAILED;
    Node* value = readUnits(file);
    if (!value) return CALL_FAILED;
    Node* app = *slot;
    *slot = value;
    mergeResultFlags(slot, app->flags);
    releaseTree(app);
    return CALL_DONE;
}

}  // namespace

int builtinFil(Node** slot) {
    FileCall call;
    if (!splitCall(rightOf(*slot), call)) return CALL_FAILED;
    // Copied: closing the current file frees the name it was reached by.
    std::string name;
    if (call.given(0)) {
        name = textOf(call.e[0]);
        if (builtinsState.currentFile && name != builtinsState.currentFile->name)
            builtinsState.currentFile = nullptr;
    } else {
        if (!builtinsState.currentFile) return CALL_FAILED;
        name = builtinsState.currentFile->name;
    }
    if (!call.given(1)) return transfer(slot, call);
    if (const char* mode = modeWordOf(call.e[1])) return openWithMode(name.c_str(), mode);
    FileOperation op = operationOf(call.e[1]);
    if (op == OP_NONE) return CALL_FAILED;
    return operate(slot, name.c_str(), op, call);
}
