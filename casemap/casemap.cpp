// Case mapping and folding over ICU's UTF-8 case mapper, language-neutral
// (the root locale), opened once. ICU copies ill-formed sequences as they
// are. ASCII texts, the common keys and words, are mapped here without ICU.
//
// The library is loaded at the first request, not at start-up: loading it
// (and the C++ runtime it needs) would double the start-up time of every
// program, and most never ask for UTF.
#include "casemap/casemap.h"

#ifdef QUORVEL_HAVE_ICU
#include <dlfcn.h>
#include <unicode/ucasemap.h>
#include <unicode/utypes.h>
#include <unicode/uversion.h>
#endif

namespace casemap {

const char* const MISSING_MESSAGE =
    "UTF: this interpreter was built without the Unicode library (ICU), so UTF texts cannot be mapped\n";

namespace {

#ifdef QUORVEL_HAVE_ICU
bool isAscii(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    return true;
}

void mapAscii(const char* text, size_t length, Mapping how, std::string& out) {
    out.assign(text, length);
    for (char& c : out) {
        if (how == Mapping::Upper) {
            if (c >= 'a' && c <= 'z') c = char(c - 0x20);
        } else if (c >= 'A' && c <= 'Z') {
            c = char(c + 0x20);
        }
    }
}

// ICU's entry points carry its version in their names (the headers rename
// ucasemap_open to ucasemap_open_72, say): the names are spelled the same
// way here for the lookup.
#define CASEMAP_NAME_OF(f) CASEMAP_TEXT_OF(f)
#define CASEMAP_TEXT_OF(f) #f

using OpenFunction = UCaseMap* (*)(const char*, uint32_t, UErrorCode*);
using MapFunction = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

struct Library {
    UCaseMap* map = nullptr;
    MapFunction upper = nullptr;
    MapFunction lower = nullptr;
    MapFunction fold = nullptr;
};

Library load() {
    Library lib;
    void* handle = dlopen("libicuuc.so." U_ICU_VERSION_SHORT, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return lib;
    auto open = reinterpret_cast<OpenFunction>(dlsym(handle, CASEMAP_NAME_OF(ucasemap_open)));
    lib.upper = reinterpret_cast<MapFunction>(dlsym(handle, CASEMAP_NAME_OF(ucasemap_utf8ToUpper)));
    lib.lower = reinterpret_cast<MapFunction>(dlsym(handle, CASEMAP_NAME_OF(ucasemap_utf8ToLower)));
    lib.fold = reinterpret_cast<MapFunction>(dlsym(handle, CASEMAP_NAME_OF(ucasemap_utf8FoldCase)));
    if (!open || !lib.upper || !lib.lower || !lib.fold) return Library{};
    UErrorCode error = U_ZERO_ERROR;
    lib.map = open("", U_FOLD_CASE_DEFAULT, &error);
    if (U_FAILURE(error)) lib.map = nullptr;
    return lib;
}

const Library& library() {
    static const Library lib = load();
    return lib;
}

int32_t mapInto(Mapping how, char* dest, int32_t capacity, const char* text, int32_t length,
                UErrorCode* error) {
    const Library& lib = library();
    MapFunction f = how == Mapping::Upper ? lib.upper : how == Mapping::Lower ? lib.lower : lib.fold;
    return f(lib.map, dest, capacity, text, length, error);
}
#endif

}  // namespace

bool available() {
#ifdef QUORVEL_HAVE_ICU
    return library().map != nullptr;
#else
    return false;
#endif
}

bool mapCase(const char* text, size_t length, Mapping how, std::string& out) {
#ifdef QUORVEL_HAVE_ICU
    if (!available()) return false;
    if (isAscii(text, length)) {
        mapAscii(text, length, how, out);
        return true;
    }
    // ICU measures ranges in 32 bits; a longer text is mapped in pieces cut
    // before a byte that starts a character, far apart from each other.
    constexpr size_t PIECE = size_t(1) << 30;
    std::string result;
    for (size_t start = 0; start < length;) {
        size_t end = length - start > PIECE ? start + PIECE : length;
        while (end < length && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        int32_t n = int32_t(end - start);
        // Full mappings grow a text at most threefold.
        std::string piece(size_t(n) * 3 + 16, '\0');
        UErrorCode error = U_ZERO_ERROR;
        int32_t written = mapInto(how, piece.data(), int32_t(piece.size()), text + start, n, &error);
        if (error == U_BUFFER_OVERFLOW_ERROR) {
            piece.resize(size_t(written));
            error = U_ZERO_ERROR;
            written = mapInto(how, piece.data(), int32_t(piece.size()), text + start, n, &error);
        }
        if (U_FAILURE(error)) return false;
        result.append(piece.data(), size_t(written));
        start = end;
    }
    out.swap(result);
    return true;
#else
    (void)text, (void)length, (void)how, (void)out;
    return false;
#endif
}

}  // namespace casemap
