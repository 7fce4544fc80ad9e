// The key regimes of hash tables: how keys compare and hash when case
// counts, when it is folded under Latin-1, under code page 850, and under
// the full Unicode case folding of UTF-8 keys.
//
// The hash runs over the folded bytes, so keys that compare equal hash
// alike. Every byte is mixed through a multiplication, and the table uses
// all 32 bits: short keys of digits or letters spread over the buckets of
// even a very large table.
#include <cstring>

#include "base/codepage.h"
#include "base/utf8.h"
#include "builtins/hash.h"

namespace {

constexpr uint32_t HASH_START = 2166136261u;
constexpr uint32_t HASH_FACTOR = 16777619u;

template <unsigned char (*fold)(unsigned char)>
uint32_t foldedHash(const char* key) {
    uint32_t h = HASH_START;
    for (auto p = reinterpret_cast<const unsigned char*>(key); *p; ++p) h = (h ^ fold(*p)) * HASH_FACTOR;
    return h;
}

unsigned char sameByte(unsigned char b) { return b; }

int compareExact(const char* a, const char* b) { return strcmp(a, b); }

// Folded keys that are equal hash alike: the hash runs over the fold.
uint32_t utf8FoldedHash(const char* key) {
    std::string folded = utf8::fold(key, strlen(key));
    return foldedHash<sameByte>(folded.c_str());
}

int compareUtf8(const char* a, const char* b) { return utf8::compareFolded(a, strlen(a), b, strlen(b)).sign; }

}  // namespace

const HashRegime exactKeys = {compareExact, foldedHash<sameByte>};
const HashRegime isoKeys = {compareIso, foldedHash<foldIso>};
const HashRegime dosKeys = {compareDos, foldedHash<foldDos>};
const HashRegime utf8Keys = {compareUtf8, utf8FoldedHash};
