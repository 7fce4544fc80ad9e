// The case fold of the UTF regimes and comparison under it.
#include "base/utf8.h"

#include <cstring>

#include "casemap/casemap.h"

namespace utf8 {

std::string fold(const char* text, size_t length) {
    std::string out;
    // If mapCase returns false, assign replaces whatever out holds, so the text is compared
    // unfolded.
    if (!casemap::mapCase(text, length, casemap::Mapping::Fold, out)) out.assign(text, length);
    return out;
}

FoldedOrder compareFolded(const char* a, size_t an, const char* b, size_t bn) {
    std::string fa = fold(a, an), fb = fold(b, bn);
    size_t n = fa.size() < fb.size() ? fa.size() : fb.size();
    // Bytes compare as unsigned, which for well-formed UTF-8 is code point order.
    int c = memcmp(fa.data(), fb.data(), n);
    if (c != 0) return {c < 0 ? -1 : 1, false};
    if (fa.size() == fb.size()) return {0, false};
    // The shorter fold sorts first, but only a's sets prefix: "ab" against "abc" gives {-1, true},
    // swapped {1, false}.
    return fa.size() < fb.size() ? FoldedOrder{-1, true} : FoldedOrder{1, false};
}

}  // namespace utf8
