// Letter case and code pages: text bytes are Latin-1 (ISO 8859-1) unless a
// caller asks for the DOS code page 850. Holds the case tables, the
// conversion between the two code pages, case-insensitive comparison under
// either, the case conversion of upp$/low$, the similarity measure of sim$,
// and the 16-bit decimal reader and writer of the memory built-ins.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "store/store.h"

// Latin-1 case tables, indexed by the unsigned byte.
using ByteTable = std::array<unsigned char, 256>;
extern const ByteTable lowerIso;
extern const ByteTable upperIso;

// One-byte conversions between code page 850 and Latin-1. Bytes below 0x80
// are the same in both and pass unchanged; the upper halves are inverse
// permutations of each other.
unsigned char dosToIso(unsigned char b);
unsigned char isoToDos(unsigned char b);

// Case folds. The DOS folds go through Latin-1 and back.
inline unsigned char foldIso(unsigned char b) { return lowerIso[b]; }
inline unsigned char foldIsoUpper(unsigned char b) { return upperIso[b]; }
inline unsigned char foldDos(unsigned char b) { return isoToDos(lowerIso[dosToIso(b)]); }
inline unsigned char foldDosUpper(unsigned char b) { return isoToDos(upperIso[dosToIso(b)]); }

// Case-insensitive comparison of two NUL-terminated texts: the difference of
// the first folded bytes that differ, or of the raw bytes where one text
// ends (0 only when both end together).
int compareIso(const char* a, const char* b);
int compareDos(const char* a, const char* b);

// A new atom (owned by the caller) holding the atom's text in lower or upper
// case, every character literal, classified as usual, with the atom's
// polarity, fence and order prefixes merged in. The atom is only read.
Node* convertCase(const Node* atom, bool dos, bool toLower);

// Characters matched by the common-substring measure of sim$: the longest
// common run (case-insensitive, Latin-1), plus the same measure of the
// parts before it and of the parts after it.
uint32_t similarity(const char* a, size_t la, const char* b, size_t lb);

// 16-bit decimal reader: value·10 + digit for every character, unchecked,
// wrapping modulo 65536.
uint16_t readDecimal(const char* text);
// Writes the digits of value and a NUL into buffer (at least 6 bytes); for 0
// no digit is written.
void writeDecimal(char* buffer, uint16_t value);
