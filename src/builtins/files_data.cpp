// What fil$ reads and writes: characters in fixed units (CHR), binary
// little-endian integers (DEC) and strings ended by stop characters (STR).
#include <cerrno>
#include <cstring>
#include <string>

#include "base/message.h"
#include "builtins/files.h"
#include "reader/parser.h"

namespace {

bool typeIs(const OpenFile* file, const char* word) { return memcmp(file->type, word, 4) == 0; }

// An atom whose every character is literal, classified as a number when its
// text is one (as the reader's string mode makes atoms). Owned.
Node* literalAtom(const char* text, size_t length) {
    Node* atom = newAtom(text, length, F_TRUE | F_DONE, 0);
    setKind(atom, classifyNumberText(textOf(atom)));
    return atom;
}

// The atom's characters as written: a minus mark counts as a leading '-'.
std::string textWithSign(const Node* atom) {
    std::string text;
    if (atom->kind & K_NEGATIVE) text += '-';
    text += textOf(atom);
    return text;
}

bool writeDecimal(OpenFile* file, const Node* value) {
    uint32_t v = static_cast<uint32_t>(atomToLong(value));
    unsigned char bytes[4];
    size_t size = file->unitSize;
    for (uint32_t i = 0; i < file->unitCount; ++i) {
        for (size_t b = 0; b < size; ++b) bytes[b] = static_cast<unsigned char>(v >> (8 * b));
        if (fwrite(bytes, 1, size, file->stream) != size) return false;
        v = size >= 4 ? v : v >> (8 * size);
    }
    return true;
}

bool writeCharacters(OpenFile* file, const Node* value) {
    std::string text = textWithSign(value);
    uint16_t total = static_cast<uint16_t>(file->unitSize * file->unitCount);
    size_t length = text.size();
    size_t count = total == 0 ? length : std::min<size_t>(total, length);
    if (fwrite(text.data(), 1, count, file->stream) != count) return false;
    if (count == length)
        for (size_t i = length; i < total; ++i)
            if (fputc(' ', file->stream) == EOF) return false;
    return true;
}

bool writeString(OpenFile* file, const Node* value) {
    std::string text = textWithSign(value);
    return fwrite(text.data(), 1, text.size(), file->stream) == text.size();
}

// «(text.stop)»: the stop character is consumed; at the end of the file the
// stop is the empty atom. A NUL byte always stops.
Node* readString(OpenFile* file) {
    const char* stops = file->stopChars ? file->stopChars : "\n";
    std::string text;
    char stop[2] = {0, 0};
    for (int c; (c = fgetc(file->stream)) != EOF;) {
        if (c == 0) break;
        if (strchr(stops, c)) {
            stop[0] = static_cast<char>(c);
            break;
        }
        text += static_cast<char>(c);
    }
    if (ferror(file->stream)) return nullptr;
    readerState.templateArgs[1] = literalAtom(text.data(), text.size());
    readerState.templateArgs[2] = literalAtom(stop, strlen(stop));
    Node* pair = parseTemplateText(nullptr, "(\x01.\x02)");
    releaseTree(readerState.templateArgs[1]);
    releaseTree(readerState.templateArgs[2]);
    return pair;
}

// Single bytes are unsigned up to three of them; a 16-bit unit alone is
// signed 16-bit; four bytes in any cut are a signed 32-bit value.
long combineUnits(const unsigned char* bytes, size_t unitSize, size_t units) {
    size_t count = unitSize * units;
    uint32_t v = 0;
    for (size_t i = count; i-- > 0;) v = (v << 8) | bytes[i];
    if (count >= 4) return static_cast<int32_t>(v);
    if (unitSize == 2 && units == 1) return static_cast<int16_t>(v);
    return static_cast<long>(v);
}

Node* readFixedUnits(OpenFile* file) {
    size_t total = size_t(file->unitSize) * file->unitCount;
    std::string buffer(total, '\0');
    size_t units = total ? fread(buffer.data(), file->unitSize, file->unitCount, file->stream) : 0;
    if (ferror(file->stream)) {
        printMessage("fread: %s\n", strerror(errno));
        clearerr(file->stream);
        return nullptr;
    }
    if (units == 0 && total != 0) return nullptr;
    if (typeIs(file, "DEC")) {
        char text[24];
        int length = snprintf(
            text, sizeof text, "%ld",
            combineUnits(reinterpret_cast<const unsigned char*>(buffer.data()), file->unitSize, units));
        return literalAtom(text, size_t(length));
    }
    size_t bytes = units * file->unitSize;
    return literalAtom(buffer.data(), strnlen(buffer.data(), bytes));
}

}  // namespace

bool writeUnits(OpenFile* file, const Node* value) {
    if (typeIs(file, "DEC")) return writeDecimal(file, value);
    if (typeIs(file, "STR")) return writeString(file, value);
    return writeCharacters(file, value);
}

Node* readUnits(OpenFile* file) {
    if (typeIs(file, "STR")) return readString(file);
    return readFixedUnits(file);
}
