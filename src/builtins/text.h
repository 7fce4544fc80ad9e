// The text services of the built-ins over the code pages: the case
// conversion of upp$/low$, the similarity measure of sim$, and the 16-bit
// decimal reader and writer of the memory built-ins.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/store.h"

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
