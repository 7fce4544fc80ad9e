// Letter case and code pages: text bytes are Latin-1 (ISO 8859-1) unless a
// caller asks for the DOS code page 850. Holds the case tables, the
// conversion between the two code pages and case-insensitive comparison
// under either.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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
