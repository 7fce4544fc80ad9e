// The Latin-1 case tables, the code page 850 / Latin-1 conversion tables,
// and case-insensitive comparison under either code page.
#include "base/codepage.h"

#include <array>

namespace {

// Latin-1 lower case: A-Z and 0xC0-0xDE shift by 0x20, except the
// multiplication sign 0xD7. 0xDF (sharp s) has no capital form.
constexpr ByteTable makeLowerIso() {
    ByteTable t{};
    for (int b = 0; b < 256; ++b) {
        bool upper = (b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDE && b != 0xD7);
        t[b] = static_cast<unsigned char>(upper ? b + 0x20 : b);
    }
    return t;
}

// Latin-1 upper case: the inverse, leaving the division sign 0xF7, 0xDF and
// 0xFF (y with diaeresis) alone.
constexpr ByteTable makeUpperIso() {
    ByteTable t{};
    for (int b = 0; b < 256; ++b) {
        bool lower = (b >= 'a' && b <= 'z') || (b >= 0xE0 && b <= 0xFE && b != 0xF7);
        t[b] = static_cast<unsigned char>(lower ? b - 0x20 : b);
    }
    return t;
}

// Latin-1 byte of each code page 850 byte 0x80-0xFF. The 32 characters that
// Latin-1 lacks (box drawing, blocks, florin, dotless i, double low line)
// are parked in the Latin-1 control range 0x80-0x9F.
constexpr unsigned char dosUpperHalf[128] = {
    // 0x80
    0xC7,
    0xFC,
    0xE9,
    0xE2,
    0xE4,
    0xE0,
    0xE5,
    0xE7,
    0xEA,
    0xEB,
    0xE8,
    0xEF,
    0xEE,
    0xEC,
    0xC4,
    0xC5,
    // 0x90
    0xC9,
    0xE6,
    0xC6,
    0xF4,
    0xF6,
    0xF2,
    0xFB,
    0xF9,
    0xFF,
    0xD6,
    0xDC,
    0xF8,
    0xA3,
    0xD8,
    0xD7,
    0x9F,
    // 0xA0
    0xE1,
    0xED,
    0xF3,
    0xFA,
    0xF1,
    0xD1,
    0xAA,
    0xBA,
    0xBF,
    0xAE,
    0xAC,
    0xBD,
    0xBC,
    0xA1,
    0xAB,
    0xBB,
    // 0xB0
    0x9B,
    0x9C,
    0x9D,
    0x90,
    0x97,
    0xC1,
    0xC2,
    0xC0,
    0xA9,
    0x87,
    0x80,
    0x83,
    0x85,
    0xA2,
    0xA5,
    0x93,
    // 0xC0
    0x94,
    0x99,
    0x98,
    0x96,
    0x91,
    0x9A,
    0xE3,
    0xC3,
    0x84,
    0x82,
    0x89,
    0x88,
    0x86,
    0x81,
    0x8A,
    0xA4,
    // 0xD0
    0xF0,
    0xD0,
    0xCA,
    0xCB,
    0xC8,
    0x9E,
    0xCD,
    0xCE,
    0xCF,
    0x95,
    0x92,
    0x8D,
    0x8C,
    0xA6,
    0xCC,
    0x8B,
    // 0xE0
    0xD3,
    0xDF,
    0xD4,
    0xD2,
    0xF5,
    0xD5,
    0xB5,
    0xFE,
    0xDE,
    0xDA,
    0xDB,
    0xD9,
    0xFD,
    0xDD,
    0xAF,
    0xB4,
    // 0xF0
    0xAD,
    0xB1,
    0x8F,
    0xBE,
    0xB6,
    0xA7,
    0xF7,
    0xB8,
    0xB0,
    0xA8,
    0xB7,
    0xB9,
    0xB3,
    0xB2,
    0x8E,
    0xA0,
};

constexpr ByteTable makeDosToIso() {
    ByteTable t{};
    for (int b = 0; b < 256; ++b) t[b] = static_cast<unsigned char>(b < 0x80 ? b : dosUpperHalf[b - 0x80]);
    return t;
}

constexpr ByteTable makeIsoToDos() {
    ByteTable t{};
    for (int b = 0; b < 0x80; ++b) t[b] = static_cast<unsigned char>(b);
    for (int d = 0; d < 0x80; ++d) t[dosUpperHalf[d]] = static_cast<unsigned char>(d + 0x80);
    return t;
}

constexpr ByteTable dosToIsoTable = makeDosToIso();
constexpr ByteTable isoToDosTable = makeIsoToDos();

// The upper halves must be inverse permutations: every Latin-1 byte
// 0x80-0xFF is reached exactly once.
constexpr bool isPermutation() {
    for (int b = 0x80; b < 0x100; ++b)
        if (dosToIsoTable[isoToDosTable[b]] != b || isoToDosTable[dosToIsoTable[b]] != b) return false;
    return true;
}
static_assert(isPermutation(), "code page tables are not inverse permutations");

template <unsigned char (*fold)(unsigned char)>
int compareFolded(const char* a, const char* b) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
    for (; *p && *q; ++p, ++q) {
        int d = fold(*p) - fold(*q);
        if (d) return d;
    }
    return *p - *q;
}

}  // namespace

// Exported tables, constant-initialised from the builders above.
extern const ByteTable lowerIso = makeLowerIso();
extern const ByteTable upperIso = makeUpperIso();

unsigned char dosToIso(unsigned char b) { return dosToIsoTable[b]; }
unsigned char isoToDos(unsigned char b) { return isoToDosTable[b]; }

int compareIso(const char* a, const char* b) { return compareFolded<foldIso>(a, b); }
int compareDos(const char* a, const char* b) { return compareFolded<foldDos>(a, b); }
