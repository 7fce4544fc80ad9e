// Unicode case mapping and case folding of UTF-8 texts, for the UTF option
// words. The interpreter asks through these functions only; they are built
// over the ICU library when the build found it, and without it report that
// they are unavailable. Texts are byte ranges: a sequence that is not valid
// UTF-8 passes through every mapping unchanged.
#pragma once

#include <cstddef>
#include <string>

namespace casemap {

// Whether this build can map and fold Unicode text.
bool available();

// The diagnostic for a UTF request in a build without the library.
extern const char* const MISSING_MESSAGE;

enum class Mapping { Upper, Lower, Fold };

// Full Unicode case mapping (upper: «straße» → «STRASSE»; lower, with the
// final form of sigma at the end of a word) or full case folding of the
// text into out (replaced). False, with out unchanged, when unavailable.
bool mapCase(const char* text, size_t length, Mapping how, std::string& out);

}  // namespace casemap
