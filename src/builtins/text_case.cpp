// upp$ and low$: case conversion of an atom's text under Latin-1, with
// the option word DOS under code page 850, with UTF as UTF-8 text under the
// full Unicode case mappings.
#include <cstdint>
#include <cstring>
#include <string>

#include "base/codepage.h"
#include "base/message.h"
#include "builtins/builtins.h"
#include "builtins/dispatch.h"
#include "builtins/readwrite.h"
#include "builtins/text.h"
#include "casemap/casemap.h"
#include "eval/eval.h"
#include "reader/parser.h"

namespace {

unsigned char convertByte(unsigned char b, bool dos, bool toLower) {
    if (dos) return toLower ? foldDos(b) : foldDosUpper(b);
    return toLower ? foldIso(b) : foldIsoUpper(b);
}

// The number class of a new atom's text; most texts start with a letter and
// are told at once.
inline uint16_t numberClassOfText(const char* text) {
    return (text[0] >= '0' && text[0] <= '9') ? classifyNumberText(text) : 0;
}

// The UTF form of convertCase: the text mapped as UTF-8, its other bytes
// unchanged, classified and flagged as convertCase does.
Node* convertUtf8Case(const Node* atom, bool toLower) {
    const char* text = textOf(atom);
    std::string mapped;
    casemap::mapCase(text, strlen(text), toLower ? casemap::Mapping::Lower : casemap::Mapping::Upper, mapped);
    Node* result = newAtom(mapped.data(), mapped.size(), F_TRUE | F_DONE, 0);
    setKind(result, numberClassOfText(textOf(result)) | (atom->kind & K_NEGATIVE));
    mergeResultFlagsInline(&result, atom->flags);
    return result;
}

// Shared body of upp$ and low$: the argument is an atom, or a pair whose
// left operand is the atom and whose right operand holds the options. UTF
// fails, with a message, in a build without the Unicode library.
int changeCase(Node** slot, bool toLower) {
    Node* app = *slot;
    Node* arg = rightOf(app);
    bool dos = false;
    bool utf = false;
    if (isOperator(arg)) {
        if (isOperator(leftOf(arg))) return CALL_FAILED;
        dos = hasOptionWord(rightOf(arg), "DOS");
        utf = hasOptionWord(rightOf(arg), "UTF");
        arg = leftOf(arg);
    }
    if (utf && !casemap::available()) {
        printMessage("%s", casemap::MISSING_MESSAGE);
        return CALL_FAILED;
    }
    Node* converted = utf ? convertUtf8Case(arg, toLower) : convertCase(arg, dos, toLower);
    releaseSpentApplication(app);
    *slot = converted;
    return CALL_DONE;
}

constexpr uint64_t LANE_ONES = 0x0101010101010101ull;
constexpr uint64_t LANE_HIGH_BITS = 0x8080808080808080ull;

// Eight bytes below 128 converted at once: those from `first` to `last` (the
// letters of one case) get bit 0x20 toggled, as both tables do for them.
// Each lane's sum stays below 256, so no carry crosses into the next lane.
template <unsigned char first, unsigned char last>
inline uint64_t toggleLetterLanes(uint64_t word) {
    uint64_t fromFirst = word + LANE_ONES * (0x80 - first);
    uint64_t aboveLast = word + LANE_ONES * (0x7F - last);
    return word ^ ((fromFirst & ~aboveLast & LANE_HIGH_BITS) >> 2);
}

// Latin-1 conversion of `length` bytes from text to out. Texts of eight
// bytes or more go eight at a time while no byte is 128 or above, the last
// eight bytes of the text read again where they overlap; the rest, and
// every byte from a high one on, goes through the table.
template <bool toLower>
inline void convertIso(const unsigned char* text, size_t length, unsigned char* out) {
    constexpr unsigned char first = toLower ? 'A' : 'a';
    constexpr unsigned char last = toLower ? 'Z' : 'z';
    size_t i = 0;
    if (length >= 8) {
        uint64_t word;
        for (; i + 8 <= length; i += 8) {
            memcpy(&word, text + i, 8);
            if (word & LANE_HIGH_BITS) break;
            word = toggleLetterLanes<first, last>(word);
            memcpy(out + i, &word, 8);
        }
        if (i < length && i + 8 > length) {
            memcpy(&word, text + length - 8, 8);
            if (!(word & LANE_HIGH_BITS)) {
                word = toggleLetterLanes<first, last>(word);
                memcpy(out + length - 8, &word, 8);
                i = length;
            }
        }
    }
    const ByteTable& table = toLower ? lowerIso : upperIso;
    for (; i < length; ++i) out[i] = table[text[i]];
}

}  // namespace

// The converted bytes are written straight into the new atom's block: a text made
// only of literal characters reads back as exactly those bytes, a single
// atom with no prefix, classified as a number where it is one.
Node* convertCase(const Node* atom, bool dos, bool toLower) {
    const unsigned char* text = reinterpret_cast<const unsigned char*>(textOf(atom));
    size_t length = strlen(textOf(atom));
    Node* result = static_cast<Node*>(allocateBlock(length + 5));
    // The text's place reckoned from the block, which is long enough for
    // the eight-byte stores, not from the atom's declared text field.
    unsigned char* out = static_cast<unsigned char*>(static_cast<void*>(result)) + sizeof(Node);
    if (dos) {
        for (size_t i = 0; i < length; ++i) out[i] = convertByte(text[i], true, toLower);
    } else {
        if (toLower)
            convertIso<true>(text, length, out);
        else
            convertIso<false>(text, length, out);
    }
    out[length] = 0;
    // The minus mark lives in the kind, not in the text: carry it over, or
    // «upp$(-5)» would come out as 5.
    initHeader(result, F_TRUE | F_DONE, numberClassOfText(textOf(result)) | (atom->kind & K_NEGATIVE));
    mergeResultFlagsInline(&result, atom->flags);
    return result;
}

int builtinUpp(Node** slot) { return changeCase(slot, false); }
int builtinLow(Node** slot) { return changeCase(slot, true); }
