// Exact arithmetic on number atoms. Each operation reads its operands'
// texts as numerator and denominator digits, computes in machine words when
// every part has at most 19 digits (products then fit in 128 bits) and on
// limb strings otherwise, and writes one new atom in normal form. Sums and
// comparisons of integers of up to fifteen digits work on the digit bytes
// themselves, a word at a time.
//
// Texts that are not in normal form are read by value: a numerator that
// begins with '0' is zero, as the classification of the atom says, and a
// nonzero numerator over an empty or zero denominator is undefined, which
// makes every arithmetic result the failing zero.
#include "algebra/number.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

#include "algebra/bignum.h"

namespace {

using Wide = unsigned __int128;

// ---- reading operands ----------------------------------------------------------

constexpr size_t WORD_DIGITS = 19;  // 10^19 - 1 < 2^64

// A number atom's text split into the digits of its value, with the value
// of each part that has at most WORD_DIGITS digits. An integer's
// denominator is the text "1"; zero has no numerator digits.
struct NumberView {
    const char* num;
    size_t numLength;
    const char* den;
    size_t denLength;
    uint64_t numWord;
    uint64_t denWord;
    bool negative;   // set only for nonzero values
    bool undefined;  // nonzero numerator over a zero or empty denominator
    // An atom in limb form: its limbs, num and den null (the lengths are
    // those of its text, and its parts never both fit a word).
    const LimbForm* form;
};

struct DigitRun {
    const char* end;
    uint64_t value;  // valid when the run has at most WORD_DIGITS digits
};

// The digits from p to the next '/' or the end of the text, converted on
// the way while they fit a word; longer runs are measured by the library.
inline DigitRun readDigits(const char* p) {
    const char* start = p;
    uint64_t v = 0;
    while (*p != 0 && *p != '/') {
        if (size_t(p - start) == WORD_DIGITS) return {strchrnul(p, '/'), 0};
        v = v * 10 + uint64_t(*p - '0');
        ++p;
    }
    return {p, v};
}

const Limb* numeratorLimbs(const LimbForm* f) { return f->limbs; }
const Limb* denominatorLimbs(const LimbForm* f) { return f->limbs + f->numeratorLimbs; }

NumberView viewLimbForm(const Node* atom) {
    const LimbForm* f = limbFormOf(atom);
    size_t numLength = limbsDecimalLength(numeratorLimbs(f), f->numeratorLimbs);
    size_t denLength = f->denominatorLimbs ? f->textLength - numLength - 1 : 1;
    return {nullptr, numLength, nullptr, denLength, 0, 0, (atom->kind & K_NEGATIVE) != 0, false, f};
}

NumberView viewNumber(const Node* atom) {
    static const char oneText[] = "1";
    if (isLimbForm(atom)) return viewLimbForm(atom);
    const char* text = textOf(atom);
    DigitRun num = readDigits(text);
    NumberView v{text, size_t(num.end - text), oneText, 1, num.value, 1, false, false, nullptr};
    bool fraction = *num.end == '/';
    if (fraction) {
        const char* den = num.end + 1;
        while (*den == '0') ++den;
        DigitRun d = readDigits(den);
        v.den = den;
        v.denLength = size_t(d.end - den);
        v.denWord = d.value;
    }
    if (v.numLength == 0 || text[0] == '0') {
        v.numLength = 0;
        v.numWord = 0;
        v.den = oneText;
        v.denLength = 1;
        v.denWord = 1;
        return v;
    }
    v.negative = (atom->kind & K_NEGATIVE) != 0;
    v.undefined = v.denLength == 0;
    return v;
}

// ---- short integers ---------------------------------------------------------------
// Most operands in loops and recursions are integers of a few digits. Their
// value is read in one pass here; anything else (a fraction, more than
// WORD_DIGITS digits) goes through viewNumber.

struct SmallInteger {
    uint64_t magnitude;
    bool negative;  // set only for nonzero values
};

// Four digit bytes read as one little-endian word: whether all four are
// digits, and their value (the first byte is the most significant digit).
inline bool fourDigits(uint32_t w) {
    return (w & 0xF0F0F0F0u) == 0x30303030u && ((w + 0x06060606u) & 0xF0F0F0F0u) == 0x30303030u;
}
inline uint32_t fourDigitValue(uint32_t w) {
    w -= 0x30303030u;
    w = (w * 10 + (w >> 8)) & 0x00FF00FFu;
    return (w * 100 + (w >> 16)) & 0xFFFFu;
}

inline bool readSmallInteger(const Node* atom, SmallInteger* out) {
    if (isLimbForm(atom)) return false;  // long: it has more than a word's digits
    const char* p = writtenTextOf(atom);
    if (*p == '0' || *p == '/' || *p == 0) {
        // No numerator digits, or a numerator that begins with '0': zero,
        // whatever denominator follows (as viewNumber reads it).
        *out = {0, false};
        return true;
    }
    // Digits up to the first other byte, but never more than a word holds:
    // a long run (whose text may be huge) and a fraction are left to
    // viewNumber. An atom's text starts on a 4-byte boundary and its block
    // is zero-padded to the next one, so every word up to the one holding
    // the NUL is inside the block: up to 16 digits are read four at a time.
    const char* q = p;
    uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (int i = 0; i < 4; ++i) {
            uint32_t w;
            memcpy(&w, q, 4);
            if (!fourDigits(w)) break;
            v = v * 10000 + fourDigitValue(w);
            q += 4;
        }
    }
    const char* last = p + WORD_DIGITS;
    for (unsigned d; (d = unsigned(*q) - '0') < 10; ++q) {
        if (q == last) return false;
        v = v * 10 + d;
    }
    if (*q != 0) return false;
    *out = {v, (atom->kind & K_NEGATIVE) != 0};
    return true;
}

inline bool fitsWords(const NumberView& v) {
    return v.numLength <= WORD_DIGITS && v.denLength <= WORD_DIGITS;
}

struct WordRational {
    uint64_t num;
    uint64_t den;
    bool negative;
};

inline WordRational wordsOf(const NumberView& v) { return {v.numWord, v.denWord, v.negative}; }

// ---- fractions known to be in lowest terms ---------------------------------------
// The last few long fractions written by this file. A long operand whose
// text equals one of them is in lowest terms, so the cheap reduction of
// rationalAdd and rationalMultiply applies; running sums of fractions hit
// this every time. Texts are compared whole, so an atom changed or freed
// since cannot be mistaken for one of them.

constexpr size_t REMEMBERED_FRACTIONS = 8;
constexpr size_t REMEMBERED_MAX_LENGTH = size_t(1) << 22;
std::string rememberedFractions[REMEMBERED_FRACTIONS];
size_t nextRememberedFraction = 0;

void rememberReducedFraction(const char* text, size_t length) {
    if (length > REMEMBERED_MAX_LENGTH) return;
    rememberedFractions[nextRememberedFraction].assign(text, length);
    nextRememberedFraction = (nextRememberedFraction + 1) % REMEMBERED_FRACTIONS;
}

bool isRememberedReducedFraction(const NumberView& v) {
    size_t length = size_t(v.den + v.denLength - v.num);
    for (const std::string& s : rememberedFractions)
        if (s.size() == length && memcmp(s.data(), v.num, length) == 0) return true;
    return false;
}

// Whether a view's value is an integer.
inline bool isIntegerView(const NumberView& v) {
    if (v.form) return v.form->denominatorLimbs == 0;
    return v.denLength == 1 && v.den[0] == '1';
}

// Atoms in limb form are made only from results in lowest terms.
bool isKnownReduced(const NumberView& v) {
    if (v.form || isIntegerView(v)) return true;
    if (fitsWords(v)) {
        WordRational w = wordsOf(v);
        return wordGcd(w.num, w.den) == 1;
    }
    return v.den == v.num + v.numLength + 1 && isRememberedReducedFraction(v);
}

// The numerator and the denominator of a view as limbs.
Nat numeratorOf(const NumberView& v) {
    if (!v.form) return natFromDecimal(v.num, v.numLength);
    const Limb* p = numeratorLimbs(v.form);
    return Nat(p, p + v.form->numeratorLimbs);
}
Nat denominatorOf(const NumberView& v) {
    if (!v.form) return natFromDecimal(v.den, v.denLength);
    if (v.form->denominatorLimbs == 0) return Nat(1, 1);
    const Limb* p = denominatorLimbs(v.form);
    return Nat(p, p + v.form->denominatorLimbs);
}

Rational rationalOf(const NumberView& v) {
    Rational r;
    r.num = numeratorOf(v);
    r.den = denominatorOf(v);
    r.negative = v.negative;
    r.reduced = isKnownReduced(v);
    return r;
}

// ---- writing results -------------------------------------------------------------

constexpr uint16_t RESULT_FLAGS = F_TRUE | F_DONE;

inline uint16_t signKind(bool negative) { return negative ? K_NEGATIVE : 0; }

// A fresh number atom with room for `length` characters of text, which the
// caller writes; the same block layout and header as newAtom.
Node* allocateNumberAtom(size_t length, uint16_t flags, uint16_t kind) {
    Node* a = static_cast<Node*>(allocateBlock(length + 5));
    initHeader(a, flags, kind);
    textOf(a)[length] = 0;
    return a;
}

// ---- results in limb form -------------------------------------------------------
// A long result is kept as its limbs (LimbForm, store.h) and its text is
// written only when something asks for it. Texts of up to this length are
// written at once: the short-number paths read texts, and such an atom is
// never in the pools, whose blocks hold at most 32 bytes.
constexpr size_t LIMB_FORM_MIN_TEXT = 40;

// The text of an atom in limb form, written over its record; the limbs are
// copied out first, as the text overwrites them. It is not abandoned on
// Ctrl-C: the atom may outlive the computation that asks for its text, so
// the text must be whole (about a millisecond per million digits).
void writeLimbText(Node* atom) {
    const LimbForm* f = limbFormOf(atom);
    size_t numLimbs = f->numeratorLimbs, denLimbs = f->denominatorLimbs, length = f->textLength;
    Nat limbs(f->limbs, f->limbs + numLimbs + denLimbs);
    char* text = static_cast<Atom*>(atom)->text;
    char* p = limbsWriteDecimal(limbs.data(), numLimbs, text);
    if (denLimbs) {
        *p++ = '/';
        limbsWriteDecimal(limbs.data() + numLimbs, denLimbs, p);
    }
    // The NUL, and zeros to the end of its word (the block ends there or later).
    size_t padded = ((4 + length + 1 + 3) & ~size_t(3)) - 4;
    memset(text + length, 0, padded - length);
    atom->kind &= uint16_t(~K_LIMB_FORM);
    if (denLimbs) rememberReducedFraction(text, length);
}

// A block for an atom in limb form whose text will take `length`
// characters and whose limbs number `limbs`; null when the text is short or
// the limbs would not fit the room of the text.
Node* allocateLimbFormAtom(size_t length, size_t limbs, uint16_t kind) {
    if (!FAST_LIMB_FORM || length <= LIMB_FORM_MIN_TEXT || length > UINT32_MAX) return nullptr;
    if (offsetof(LimbForm, limbs) + 4 * limbs > length + 1) return nullptr;
    storeState.limbTextWriter = writeLimbText;
    Node* a = static_cast<Node*>(allocateBlock(length + 5));
    initHeader(a, RESULT_FLAGS, uint16_t(kind | K_LIMB_FORM));
    return a;
}

// num/den (normalised, in lowest terms; no denominator limbs for an
// integer) as an atom in limb form, or null when it is written as text.
Node* limbFormAtom(bool negative, const Limb* num, size_t numLimbs, const Limb* den, size_t denLimbs) {
    size_t length =
        limbsDecimalLength(num, numLimbs) + (denLimbs ? 1 + limbsDecimalLength(den, denLimbs) : 0);
    uint16_t kind = K_NUMBER | signKind(negative) | (denLimbs ? K_FRACTION : 0);
    Node* a = allocateLimbFormAtom(length, numLimbs + denLimbs, kind);
    if (!a) return nullptr;
    LimbForm* f = limbFormOf(a);
    f->textLength = uint32_t(length);
    f->numeratorLimbs = uint32_t(numLimbs);
    f->denominatorLimbs = uint32_t(denLimbs);
    memcpy(f->limbs, num, 4 * numLimbs);
    if (denLimbs) memcpy(f->limbs + numLimbs, den, 4 * denLimbs);
    return a;
}

// The result zero: header and text "0" in the one word of an 8-byte block,
// the block newAtom would give it, from the free list when it has one.
Node* zeroAtom() {
    constexpr uint64_t ZERO_WORD = RESULT_FLAGS | uint64_t(K_NUMBER | K_ZERO) << 16 | uint64_t('0') << 32;
    void* a = takeFreePoolBlock(8);
    if (!a) a = allocateBlock(8);
    memcpy(a, &ZERO_WORD, 8);
    return static_cast<Node*>(a);
}
Node* failingZero() { return newAtom("0", 1, F_DONE, K_NUMBER | K_ZERO); }

// An integer of one word, its digits written two at a time from the back
// straight into the new atom.
Node* wordIntegerAtom(bool negative, uint64_t v) {
    if (v == 0) return zeroAtom();
    size_t length = wordDecimalLength(v);
    Node* a = allocateNumberAtom(length, RESULT_FLAGS, K_NUMBER | signKind(negative));
    wordWriteDigitsBefore(v, textOf(a) + length);
    return a;
}

// num/den for 128-bit parts in lowest terms, den >= 1. Parts that fit in
// 64 bits, the usual case, are written straight into the atom.
Node* wideRationalAtom(bool negative, Wide num, Wide den) {
    if (num == 0) return zeroAtom();
    uint16_t kind = K_NUMBER | signKind(negative) | (den != 1 ? K_FRACTION : 0);
    if (uint64_t(num >> 64) == 0 && uint64_t(den >> 64) == 0) {
        size_t numLength = wordDecimalLength(uint64_t(num));
        size_t length = den != 1 ? numLength + 1 + wordDecimalLength(uint64_t(den)) : numLength;
        Node* a = allocateNumberAtom(length, RESULT_FLAGS, kind);
        char* p = wordWriteDecimal(uint64_t(num), textOf(a));
        if (den != 1) {
            *p++ = '/';
            wordWriteDecimal(uint64_t(den), p);
        }
        return a;
    }
    char text[2 * 40 + 2];
    char* end = wideWriteDecimal(num, text);
    if (den != 1) {
        *end++ = '/';
        end = wideWriteDecimal(den, end);
    }
    return newAtom(text, size_t(end - text), RESULT_FLAGS, kind);
}

Node* wideReducedAtom(bool negative, Wide num, Wide den) {
    if (den != 1 && num != 0) {
        Wide g = wideGcd(num, den);
        if (g != 1) {
            num /= g;
            den /= g;
        }
    }
    return wideRationalAtom(negative, num, den);
}

Node* natIntegerAtom(bool negative, const Nat& n) {
    if (n.empty()) return zeroAtom();
    if (Node* a = limbFormAtom(negative, n.data(), n.size(), nullptr, 0)) return a;
    size_t length = natDecimalLength(n);
    Node* a = allocateNumberAtom(length, RESULT_FLAGS, K_NUMBER | signKind(negative));
    natWriteDecimal(n, textOf(a));
    return a;
}

// The atom of a rational in lowest terms.
Node* rationalAtom(Rational&& r) {
    if (isInteger(r)) return natIntegerAtom(r.negative, r.num);
    if (Node* a = limbFormAtom(r.negative, r.num.data(), r.num.size(), r.den.data(), r.den.size())) return a;
    size_t numLength = natDecimalLength(r.num);
    size_t length = numLength + 1 + natDecimalLength(r.den);
    Node* a = allocateNumberAtom(length, RESULT_FLAGS, K_NUMBER | K_FRACTION | signKind(r.negative));
    char* p = natWriteDecimal(r.num, textOf(a));
    *p++ = '/';
    natWriteDecimal(r.den, p);
    if (numLength > WORD_DIGITS || length - numLength - 1 > WORD_DIGITS)
        rememberReducedFraction(textOf(a), length);
    return a;
}

// ---- integers of up to seven digits as digit lanes ----------------------------------
// A number atom without '/' has a text of digits only (its classification
// says so), and one whose text begins with '0' is zero. Such a text of up to
// seven digits is held as a word of byte lanes, the last digit in the lowest
// byte: the lanes compare as the numbers do, and sums and differences are
// formed on them with the carries running from lane to lane, so neither
// reading nor writing converts between decimal and binary.

constexpr uint64_t LANE_TOPS = 0x8080808080808080ull;
constexpr uint64_t LANE_DIGIT_BASE = 0x3030303030303030ull;
constexpr uint64_t LANE_EXCESS = 0xF6F6F6F6F6F6F6F6ull;  // 256 - 10 in every lane

// Whether both kind words are those of numbers without '/'; with `zero`
// in the mask, of nonzero ones.
inline bool bothIntegerKinds(uint16_t x, uint16_t y, uint16_t zero) {
    return ((x | y) & (K_OPERATOR | K_FRACTION | K_LIMB_FORM | zero)) == 0 && (x & y & K_NUMBER);
}

// The text of a nonzero integer atom (a number without '/') of at most
// seven digits as one word: its bytes in text order, zero bytes after the
// last digit. False for a longer text. An atom's text is zero-padded to a
// 4-byte boundary and a text of four or more characters lies in a block of
// 16 bytes or more, so the words read here are inside the block. The
// caller has seen from the kind word that the atom is not in limb form.
inline bool readShortText(const Node* atom, uint64_t* out) {
    const char* p = writtenTextOf(atom);
    if (p[3] == 0) {
        uint32_t low;
        memcpy(&low, p, 4);
        *out = low;
        return true;
    }
    if (p[7] != 0) return false;
    memcpy(out, p, 8);
    return true;
}

// A short text word as digit lanes: the last digit in the lowest byte, one
// digit value per byte. Every digit byte has bit 5 as its top bit, so the
// leading zero bits count the empty bytes after the text.
inline uint64_t digitLanesOf(uint64_t text) {
    unsigned empty = unsigned(__builtin_clzll(text)) - 2;
    return (__builtin_bswap64(text) >> empty) & 0x0F0F0F0F0F0F0F0Full;
}

// Lanes of digit values whose sum or difference has at most eight digits.
// A lane that took no carry out (or gave a borrow) is left 246 above its
// digit: taking that off lane by lane leaves the digits.
inline uint64_t settleLanes(uint64_t lanes) { return lanes - ((lanes & LANE_TOPS) >> 7) * 0xF6; }
inline uint64_t addDigitLanes(uint64_t a, uint64_t b) { return settleLanes(a + b + LANE_EXCESS); }
inline uint64_t subtractDigitLanes(uint64_t larger, uint64_t smaller) {
    return settleLanes(larger - smaller);
}

// The block of a short integer atom: its first word (header, then the
// first four bytes of text) and, for a block of 16 bytes, its second (the
// rest of the text, zero bytes up to the block's end).
inline Node* writeShortAtom(void* block, uint64_t first, uint64_t second, size_t size) {
    char* a = static_cast<char*>(block);
    memcpy(a, &first, 8);
    if (size == 16) memcpy(a + 8, &second, 8);
    return reinterpret_cast<Node*>(a);
}

// writeShortAtom into a block from allocateBlock: the pool's free list was
// empty, or there are no pools.
[[gnu::noinline]] Node* allocateShortAtom(uint64_t first, uint64_t second, size_t size) {
    return writeShortAtom(allocateBlock(size), first, second, size);
}

// A fresh integer atom of the given kind word from nonzero lanes of digit
// values. Its one or two words of text (digits, then zero bytes) are stored
// whole into a block of the pool that newAtom would choose for that length,
// taken from the pool's free list without a call when it has one.
Node* digitLanesAtom(uint64_t lanes, uint16_t kind) {
    unsigned top = 63 - unsigned(__builtin_clzll(lanes));
    uint64_t text = (__builtin_bswap64(lanes) | LANE_DIGIT_BASE) >> (56 - (top & ~7u));
    uint32_t header = RESULT_FLAGS | uint32_t(kind) << 16;  // flags, then kind
    static_assert(offsetof(Node, flags) == 0 && offsetof(Node, kind) == 2 && sizeof(Node) == 4);
    uint64_t first = header | text << 32;
    if (top < 24) {  // up to three digits: header and text in one word of an 8-byte block
        if (void* a = takeFreePoolBlock(8)) return writeShortAtom(a, first, 0, 8);
        return allocateShortAtom(first, 0, 8);
    }
    uint64_t second = text >> 32;
    if (void* a = takeFreePoolBlock(16)) return writeShortAtom(a, first, second, 16);
    return allocateShortAtom(first, second, 16);
}

// Up to eight text bytes from p, which lies on a 4-byte boundary and not
// past the text's NUL, with zero bytes from the NUL on; the second four
// bytes are read only when the first four hold no NUL, so both words read
// are inside the atom's zero-padded block.
inline uint64_t loadTextWord(const char* p) {
    uint32_t low;
    memcpy(&low, p, 4);
    if ((low >> 24) == 0) return low;
    uint32_t high;
    memcpy(&high, p + 4, 4);
    return low | uint64_t(high) << 32;
}

// ---- integers of up to fifteen digits as two words of lanes ----------------------
// The same lanes over sixteen bytes: the last eight digits in the low word,
// the digits before them in the high word, carries and borrows running on
// from one word to the other.

constexpr Wide WIDE_LANE_EXCESS = Wide(LANE_EXCESS) << 64 | LANE_EXCESS;
constexpr Wide WIDE_LANE_DIGITS = Wide(0x0F0F0F0F0F0F0F0Full) << 64 | 0x0F0F0F0F0F0F0F0Full;

// The digit lanes of an integer atom (a number without '/') of at most
// fifteen digits; zero when its text begins with '0'. False for a longer
// text. A text of eight or more digits lies in a block of 16 bytes or more,
// and its second eight bytes are read as loadTextWord reads them. As for
// readShortText, the atom is not in limb form.
inline bool readWideLanes(const Node* atom, Wide* out) {
    if (atom->kind & K_ZERO) {
        *out = 0;
        return true;
    }
    uint64_t first;
    if (readShortText(atom, &first)) {
        *out = digitLanesOf(first);
        return true;
    }
    const char* p = writtenTextOf(atom);
    memcpy(&first, p, 8);
    uint64_t second = loadTextWord(p + 8);
    if (second >> 56) return false;
    if (second == 0) {
        *out = __builtin_bswap64(first) & 0x0F0F0F0F0F0F0F0Full;
        return true;
    }
    // m digits in the second word: the last eight digits are the first
    // word's last 8 - m bytes and the second word's m; the first word's
    // first m bytes come before them.
    unsigned empty = unsigned(__builtin_clzll(second)) - 2;  // 64 - 8m, from 8 to 56
    uint64_t last = (first >> (64 - empty)) | (second << empty);
    uint64_t lead = first << empty;
    *out = (Wide(__builtin_bswap64(lead)) << 64 | __builtin_bswap64(last)) & WIDE_LANE_DIGITS;
    return true;
}

// The settling of each lane stays inside its word.
inline Wide settleWideLanes(Wide lanes) {
    return Wide(settleLanes(uint64_t(lanes >> 64))) << 64 | settleLanes(uint64_t(lanes));
}

// A fresh integer atom of the given kind word from lanes whose high word
// holds one to eight digits: its first digits, shifted to the front of one
// word, and its last eight, each stored whole, the second store overwriting
// the zeros after the first.
Node* wideLanesAtom(Wide lanes, uint16_t kind) {
    uint64_t high = uint64_t(lanes >> 64);
    unsigned top = 63 - unsigned(__builtin_clzll(high));
    unsigned lead = (top >> 3) + 1;  // digits in the high word
    uint64_t leadText = (__builtin_bswap64(high) | LANE_DIGIT_BASE) >> (64 - 8 * lead);
    uint64_t lastText = __builtin_bswap64(uint64_t(lanes)) | LANE_DIGIT_BASE;
    uint32_t header = RESULT_FLAGS | uint32_t(kind) << 16;
    // The block's last word, which holds the NUL and the padding after it,
    // comes zeroed only for the exact size.
    char* a = static_cast<char*>(allocateBlock(lead + 8 + 5));
    memcpy(a, &header, 4);
    memcpy(a + 4, &leadText, 8);
    memcpy(a + 4 + lead, &lastText, 8);
    return reinterpret_cast<Node*>(a);
}

// x + y for the wide lanes a of x and b of y, not both zero.
Node* addWideLanes(const Node* x, Wide a, const Node* y, Wide b) {
    uint16_t xSign = x->kind & K_NEGATIVE;
    uint16_t kind = K_NUMBER | xSign;
    Wide lanes;
    if (xSign == (y->kind & K_NEGATIVE)) {
        lanes = settleWideLanes(a + b + WIDE_LANE_EXCESS);
    } else if (a == b) {
        return zeroAtom();
    } else if (a > b) {
        lanes = settleWideLanes(a - b);
    } else {
        lanes = settleWideLanes(b - a);
        kind ^= K_NEGATIVE;
    }
    if ((lanes >> 64) == 0) return digitLanesAtom(uint64_t(lanes), kind);
    return wideLanesAtom(lanes, kind);
}

// ---- a long integer times a short one -------------------------------------------
// The running product of a loop (n! step by step) is a long integer in limb
// form; with a factor below one limb the product is one linear pass from
// its limbs into those of the new atom, and no text is read or written.

// long * factor when `long` is an integer in limb form and `factor` an
// integer below LIMB_BASE; null otherwise. Neither operand is changed.
Node* limbFormTimesLimb(const Node* longFactor, const Node* factor) {
    if (!isLimbForm(longFactor) || (longFactor->kind & K_FRACTION)) return nullptr;
    SmallInteger f;
    if (!readSmallInteger(factor, &f) || f.magnitude >= LIMB_BASE) return nullptr;
    if (f.magnitude == 0) return zeroAtom();
    bool negative = ((longFactor->kind & K_NEGATIVE) != 0) != f.negative;
    const LimbForm* x = limbFormOf(longFactor);
    size_t n = x->numeratorLimbs;
    Limb m = Limb(f.magnitude);
    LimbProductShape shape = limbProductShape(x->limbs, n, m);
    // Room for n + 1 limbs while the product is formed.
    Node* a = allocateLimbFormAtom(shape.digits, n + 1, K_NUMBER | signKind(negative));
    if (!a) return nullptr;
    LimbForm* r = limbFormOf(a);
    limbsMultiplyLimb(r->limbs, x->limbs, n, m);
    r->textLength = uint32_t(shape.digits);
    r->numeratorLimbs = uint32_t(shape.limbs);
    r->denominatorLimbs = 0;
    return a;
}

// ---- a long fraction plus a short one --------------------------------------------
// A running sum of short terms (the sum of 1/k) adds a fraction of one-limb
// parts to a long one, step after step. With x = a/b in lowest terms (limb
// form) and y = c/k, g = gcd(b, k): x + y = t / (b/g * k) with
// t = a*(k/g) + c*(b/g), and only h = gcd(t, g) can divide out, giving
// (t/h) / (b/g * k/h). Every step is one linear pass over limbs by a word,
// written straight into the result's limbs.

// x + y for x in limb form and y a nonzero number whose numerator and
// denominator are each below one limb, of the same sign; null otherwise.
Node* limbFormPlusShortFraction(const Node* x, const Node* y) {
    if (!isLimbForm(x) || isLimbForm(y)) return nullptr;
    NumberView yv = viewNumber(y);
    if (yv.undefined || yv.numLength == 0 || !fitsWords(yv) || yv.numWord >= LIMB_BASE ||
        yv.denWord >= LIMB_BASE)
        return nullptr;
    bool negative = (x->kind & K_NEGATIVE) != 0;
    if (yv.negative != negative) return nullptr;
    uint64_t c = yv.numWord, k = yv.denWord;
    if (uint64_t common = wordGcd(c, k); common != 1) {
        c /= common;
        k /= common;
    }
    const LimbForm* f = limbFormOf(x);
    static const Limb one = 1;
    const Limb* a = numeratorLimbs(f);
    size_t na = f->numeratorLimbs;
    const Limb* b = f->denominatorLimbs ? denominatorLimbs(f) : &one;
    size_t nb = f->denominatorLimbs ? f->denominatorLimbs : 1;
    uint64_t g = k == 1 ? 1 : wordGcd(k, limbsModuloWord(b, nb, k));
    Nat bOverG;
    if (g != 1) {
        bOverG.assign(b, b + nb);
        limbsDivideLimbInPlace(bOverG.data(), nb, Limb(g));
        natTrim(bOverG);
        b = bOverG.data();
        nb = bOverG.size();
    }
    // Room for t and the denominator, and a text of eight digits a limb.
    size_t tRoom = std::max(na, nb) + 2, denRoom = nb + 1;
    size_t bound = LIMB_DIGITS * (tRoom + denRoom) + 1;
    Node* r = allocateLimbFormAtom(bound, tRoom + denRoom, K_NUMBER | K_FRACTION | signKind(negative));
    if (!r) return nullptr;
    LimbForm* rf = limbFormOf(r);
    Limb* t = rf->limbs;
    limbsMultiplyLimb(t, a, na, Limb(k / g));
    memset(t + na + 1, 0, (tRoom - na - 1) * sizeof(Limb));
    if (c == 1) {
        limbsAddInPlace(t, tRoom, b, nb);
    } else {
        Nat cb(nb + 1);
        limbsMultiplyLimb(cb.data(), b, nb, Limb(c));
        limbsAddInPlace(t, tRoom, cb.data(), nb + 1);
    }
    size_t tn = tRoom;
    while (tn > 0 && t[tn - 1] == 0) --tn;
    uint64_t h = g == 1 ? 1 : wordGcd(g, limbsModuloWord(t, tn, g));
    if (h != 1) {
        limbsDivideLimbInPlace(t, tn, Limb(h));
        while (tn > 0 && t[tn - 1] == 0) --tn;
    }
    Limb* den = t + tn;
    limbsMultiplyLimb(den, b, nb, Limb(k / h));
    size_t dn = nb + 1;
    while (dn > 0 && den[dn - 1] == 0) --dn;
    if (dn == 1 && den[0] == 1) {
        dn = 0;
        setKind(r, uint16_t(r->kind & ~K_FRACTION));
    }
    size_t length = limbsDecimalLength(t, tn) + (dn ? 1 + limbsDecimalLength(den, dn) : 0);
    if (length <= LIMB_FORM_MIN_TEXT) {
        // Shorter than the limb form is kept for: written as text.
        Rational q;
        q.num.assign(t, t + tn);
        q.den = dn ? Nat(den, den + dn) : Nat(1, 1);
        q.negative = negative;
        q.reduced = true;
        freeBlock(r);
        return rationalAtom(std::move(q));
    }
    rf->textLength = uint32_t(length);
    rf->numeratorLimbs = uint32_t(tn);
    rf->denominatorLimbs = uint32_t(dn);
    return r;
}

// ---- word-sized arithmetic -----------------------------------------------------

// The sum of two signed 128-bit magnitudes; *negative receives the sign.
Wide wideSignedAdd(Wide a, bool aNegative, Wide b, bool bNegative, bool* negative) {
    if (aNegative == bNegative) {
        *negative = aNegative;
        return a + b;
    }
    *negative = a < b ? bNegative : aNegative;
    return a < b ? b - a : a - b;
}

Node* wordAdd(const WordRational& x, const WordRational& y) {
    bool negative;
    if (x.den == 1 && y.den == 1) {
        Wide sum = wideSignedAdd(x.num, x.negative, y.num, y.negative, &negative);
        return wideRationalAtom(negative, sum, 1);
    }
    Wide sum = wideSignedAdd(Wide(x.num) * y.den, x.negative, Wide(y.num) * x.den, y.negative, &negative);
    return wideReducedAtom(negative, sum, Wide(x.den) * y.den);
}

Node* wordMultiply(const WordRational& x, const WordRational& y) {
    return wideReducedAtom(x.negative != y.negative, Wide(x.num) * y.num, Wide(x.den) * y.den);
}

// Truncating quotient and remainder of the magnitudes |x| / |y|, both
// scaled by x.den * y.den: x.num*y.den = q * (x.den*y.num) + r.
struct WideQuotient {
    Wide quotient, remainder, divisor;
};

WideQuotient wordQuotient(const WordRational& x, const WordRational& y) {
    if (x.den == 1 && y.den == 1) return {x.num / y.num, x.num % y.num, y.num};
    Wide dividend = Wide(x.num) * y.den, divisor = Wide(x.den) * y.num;
    return {dividend / divisor, dividend % divisor, divisor};
}

// Rounding the truncating quotient away from zero when x is negative and
// the division is not exact keeps the remainder in [0, |y|).
Node* wordIntegerDivide(const WordRational& x, const WordRational& y) {
    WideQuotient q = wordQuotient(x, y);
    if (x.negative && q.remainder != 0) ++q.quotient;
    return wideRationalAtom(x.negative != y.negative, q.quotient, 1);
}

// The remainder of x / y in [0, |y|): the truncating remainder, or its
// complement in |y| when x is negative.
Node* wordModulo(const WordRational& x, const WordRational& y) {
    WideQuotient q = wordQuotient(x, y);
    Wide r = x.negative && q.remainder != 0 ? q.divisor - q.remainder : q.remainder;
    return wideReducedAtom(false, r, Wide(x.den) * y.den);
}

// ---- limb arithmetic on views -----------------------------------------------------

// As WideQuotient, on limbs.
struct NatQuotient {
    Nat quotient, remainder, divisor;
};

NatQuotient natQuotient(const NumberView& x, const NumberView& y) {
    Nat xn = numeratorOf(x), xd = denominatorOf(x);
    Nat yn = numeratorOf(y), yd = denominatorOf(y);
    NatQuotient q;
    q.divisor = natMultiply(xd, yn);
    natDivide(natMultiply(xn, yd), q.divisor, &q.quotient, &q.remainder);
    return q;
}

Node* bigIntegerDivide(const NumberView& x, const NumberView& y) {
    NatQuotient q = natQuotient(x, y);
    if (x.negative && !q.remainder.empty()) q.quotient = natIncrement(q.quotient);
    return natIntegerAtom(x.negative != y.negative, q.quotient);
}

// The Euclidean remainder is the truncating one scaled back by x.den * y.den,
// or its complement in |y| when x is negative.
Node* bigModulo(const NumberView& x, const NumberView& y) {
    NatQuotient q = natQuotient(x, y);
    Rational r;
    r.num = x.negative && !q.remainder.empty() ? natSubtract(q.divisor, q.remainder) : std::move(q.remainder);
    r.den = natMultiply(denominatorOf(x), denominatorOf(y));
    rationalReduce(r);
    return rationalAtom(std::move(r));
}

// x itself in lowest terms.
Node* normalisedAtom(const NumberView& x) {
    if (fitsWords(x)) {
        WordRational w = wordsOf(x);
        return wideReducedAtom(w.negative, w.num, w.den);
    }
    Rational r = rationalOf(x);
    if (!r.reduced) rationalReduce(r);
    return rationalAtom(std::move(r));
}

// ---- comparison --------------------------------------------------------------------

// -1, 0 or 1 for |x| against |y|, both defined and nonzero.
int compareMagnitudes(const NumberView& x, const NumberView& y) {
    if (isIntegerView(x) && isIntegerView(y)) {
        if (x.numLength != y.numLength) return x.numLength < y.numLength ? -1 : 1;
        if (!x.form && !y.form) {
            int c = memcmp(x.num, y.num, x.numLength);
            return (c > 0) - (c < 0);
        }
        if (x.form && y.form) {
            // Of one length, so of one limb count: the highest differing limb decides.
            const Limb *a = numeratorLimbs(x.form), *b = numeratorLimbs(y.form);
            for (size_t i = x.form->numeratorLimbs; i-- > 0;)
                if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
            return 0;
        }
        return natCompare(numeratorOf(x), numeratorOf(y));
    }
    if (fitsWords(x) && fitsWords(y)) {
        WordRational a = wordsOf(x), b = wordsOf(y);
        Wide l = Wide(a.num) * b.den, r = Wide(b.num) * a.den;
        return (l > r) - (l < r);
    }
    Nat l = natMultiply(numeratorOf(x), denominatorOf(y));
    Nat r = natMultiply(numeratorOf(y), denominatorOf(x));
    return natCompare(l, r);
}

// -1, 0 or 1 for the sign of a value; an undefined value counts as an
// infinity of its sign.
inline int signOf(const NumberView& v) { return v.numLength == 0 ? 0 : v.negative ? -1 : 1; }

int compareValues(const NumberView& x, const NumberView& y) {
    int sx = signOf(x), sy = signOf(y);
    if (sx != sy) return sx < sy ? -1 : 1;
    if (sx == 0) return 0;
    int magnitude;
    if (x.undefined || y.undefined)
        magnitude = x.undefined == y.undefined ? 0 : x.undefined ? 1 : -1;
    else
        magnitude = compareMagnitudes(x, y);
    return sx < 0 ? -magnitude : magnitude;
}

}  // namespace

// ---- the operations ------------------------------------------------------------------

// The general paths of the operations whose short-integer path is taken
// first: kept out of line, so that the short path needs no more registers
// than it uses.
namespace {

__attribute__((noinline)) Node* generalAdd(const Node* x, const Node* y) {
    if (Node* r = limbFormPlusShortFraction(x, y)) return r;
    if (Node* r = limbFormPlusShortFraction(y, x)) return r;
    NumberView a = viewNumber(x), b = viewNumber(y);
    if (a.undefined || b.undefined) return failingZero();
    if (fitsWords(a) && fitsWords(b)) return wordAdd(wordsOf(a), wordsOf(b));
    return rationalAtom(rationalAdd(rationalOf(a), rationalOf(b)));
}

__attribute__((noinline)) uint16_t generalCompare(const Node* x, const Node* y) {
    int c = compareValues(viewNumber(x), viewNumber(y));
    return c < 0 ? K_NEGATIVE : c == 0 ? K_ZERO : 0;
}

// Sums of operands of up to a word: read as words, written as a word.
__attribute__((noinline)) Node* wordSizedAdd(const Node* x, const Node* y) {
    SmallInteger p, q;
    if (readSmallInteger(x, &p) && readSmallInteger(y, &q)) {
        bool negative;
        Wide sum = wideSignedAdd(p.magnitude, p.negative, q.magnitude, q.negative, &negative);
        if (uint64_t(sum >> 64) == 0) return wordIntegerAtom(negative, uint64_t(sum));
        return wideRationalAtom(negative, sum, 1);
    }
    return generalAdd(x, y);
}

// x + y for the digit lanes a of x and b of y. Only a difference can be zero.
inline Node* addLanes(const Node* x, uint64_t a, const Node* y, uint64_t b) {
    uint16_t xSign = x->kind & K_NEGATIVE;
    if (xSign == (y->kind & K_NEGATIVE)) return digitLanesAtom(addDigitLanes(a, b), K_NUMBER | xSign);
    if (a == b) return zeroAtom();
    if (a > b) return digitLanesAtom(subtractDigitLanes(a, b), K_NUMBER | xSign);
    return digitLanesAtom(subtractDigitLanes(b, a), K_NUMBER | (xSign ^ K_NEGATIVE));
}

// numberAdd when an operand may be zero or has more than seven digits.
__attribute__((noinline)) Node* integerAdd(const Node* x, const Node* y) {
    Wide p, q;
    if (bothIntegerKinds(x->kind, y->kind, 0) && readWideLanes(x, &p) && readWideLanes(y, &q))
        return (p | q) == 0 ? zeroAtom() : addWideLanes(x, p, y, q);
    return wordSizedAdd(x, y);
}

// A positive integer x, whose text word is `text`, with the digit d added
// where its text stands: the last digit raised and any carry taken to the
// left. False, x unchanged, when the carry runs out of the text (the sum
// has one digit more).
inline bool addDigitToText(Node* x, uint64_t text, unsigned d) {
    char t[8];
    memcpy(t, &text, 8);
    int i = (71 - __builtin_clzll(text)) >> 3;  // the length; text is nonzero
    t[--i] += char(d);
    while (t[i] > '9') {
        if (i == 0) return false;
        t[i] -= 10;
        ++t[--i];
    }
    setFlags(x, RESULT_FLAGS);
    if (t[3])
        memcpy(writtenTextOf(x), t, 8);  // a text of four or more lies in a block of 16 or more
    else
        memcpy(writtenTextOf(x), t, 4);
    return true;
}

}  // namespace

Node* numberAdd(const Node* x, const Node* y) {
    uint64_t a, b;
    if (bothIntegerKinds(x->kind, y->kind, K_ZERO) && readShortText(x, &a) && readShortText(y, &b))
        return addLanes(x, digitLanesOf(a), y, digitLanesOf(b));
    return integerAdd(x, y);
}

bool numberAddInPlace(Node* x, const Node* y) {
    uint64_t a, b;
    if (!isPoolBlock(x) || !bothIntegerKinds(x->kind, y->kind, K_ZERO) || !readShortText(x, &a) ||
        !readShortText(y, &b))
        return false;
    checkPrivate(x);
    if (!((x->kind | y->kind) & K_NEGATIVE) && b < 0x100 && addDigitToText(x, a, unsigned(b) - '0'))
        return true;
    a = digitLanesOf(a);
    b = digitLanesOf(b);
    uint16_t sign = x->kind & K_NEGATIVE;
    uint64_t lanes;
    if (sign == (y->kind & K_NEGATIVE)) {
        lanes = addDigitLanes(a, b);
    } else if (a == b) {
        return false;  // zero: the zero atom has its own form
    } else if (a > b) {
        lanes = subtractDigitLanes(a, b);
    } else {
        lanes = subtractDigitLanes(b, a);
        sign ^= K_NEGATIVE;
    }
    // The text as digitLanesAtom writes it; the block keeps its size, so a
    // sum that needs a larger one is left to numberAdd.
    unsigned top = 63 - unsigned(__builtin_clzll(lanes));
    size_t size = storeState.pools[pool_detail::poolOffset(x) >> storeState.poolShift].blockSize;
    if (top >= 24 && size < 16) return false;
    uint64_t text = (__builtin_bswap64(lanes) | LANE_DIGIT_BASE) >> (56 - (top & ~7u));
    uint64_t first = RESULT_FLAGS | uint32_t(K_NUMBER | sign) << 16 | text << 32;
    writeShortAtom(x, first, text >> 32, size >= 16 ? 16 : 8);
    return true;
}

Node* numberMultiply(const Node* x, const Node* y) {
    SmallInteger p, q;
    bool xSmall = readSmallInteger(x, &p);
    if (xSmall && readSmallInteger(y, &q))
        return wideRationalAtom(p.negative != q.negative, Wide(p.magnitude) * q.magnitude, 1);
    if (Node* r = limbFormTimesLimb(x, y)) return r;
    if (xSmall)
        if (Node* r = limbFormTimesLimb(y, x)) return r;
    NumberView a = viewNumber(x), b = viewNumber(y);
    if (a.undefined || b.undefined) return failingZero();
    if (a.numLength == 0 || b.numLength == 0) return zeroAtom();
    if (fitsWords(a) && fitsWords(b)) return wordMultiply(wordsOf(a), wordsOf(b));
    return rationalAtom(rationalMultiply(rationalOf(a), rationalOf(b)));
}

Node* numberDivide(const Node* x, const Node* y) {
    NumberView a = viewNumber(x), b = viewNumber(y);
    if (a.undefined || b.undefined) return failingZero();
    if (a.numLength == 0) return zeroAtom();
    if (b.numLength == 0) return failingZero();
    if (fitsWords(a) && fitsWords(b)) {
        WordRational p = wordsOf(a), q = wordsOf(b);
        return wideReducedAtom(p.negative != q.negative, Wide(p.num) * q.den, Wide(p.den) * q.num);
    }
    return rationalAtom(rationalDivide(rationalOf(a), rationalOf(b)));
}

Node* numberIntegerDivide(const Node* x, const Node* y) {
    NumberView a = viewNumber(x), b = viewNumber(y);
    if (a.undefined || b.undefined || b.numLength == 0) return failingZero();
    if (a.numLength == 0) return zeroAtom();
    if (fitsWords(a) && fitsWords(b)) return wordIntegerDivide(wordsOf(a), wordsOf(b));
    return bigIntegerDivide(a, b);
}

Node* numberModulo(const Node* x, const Node* y) {
    NumberView a = viewNumber(x), b = viewNumber(y);
    if (a.undefined || b.undefined) return failingZero();
    if (b.numLength == 0) return normalisedAtom(a);
    if (a.numLength == 0) return zeroAtom();
    if (fitsWords(a) && fitsWords(b)) return wordModulo(wordsOf(a), wordsOf(b));
    return bigModulo(a, b);
}

Node* numberDenominator(const Node* x) {
    NumberView a = viewNumber(x);
    if (a.undefined) return failingZero();
    if (fitsWords(a)) {
        WordRational w = wordsOf(a);
        return wideRationalAtom(false, w.num == 0 ? 1 : w.den / wordGcd(w.num, w.den), 1);
    }
    if (a.form) return natIntegerAtom(false, denominatorOf(a));
    if (isKnownReduced(a)) return newAtom(a.den, a.denLength, RESULT_FLAGS, K_NUMBER);
    Rational r = rationalOf(a);
    rationalReduce(r);
    return natIntegerAtom(false, r.den);
}

namespace {
// Sizes of powers are worked out without the maths library, which the
// program does not otherwise load (start-up would pay for it).

// log2 of w >= 1 to about 1e-15: the bit length, then the bits of the
// fraction one by one, squaring the mantissa.
double log2OfWord(uint64_t w) {
    int whole = std::bit_width(w) - 1;
    double m = double(w) / double(uint64_t(1) << whole);  // in [1, 2]
    double log = whole;
    for (double bit = 0.5; bit > 1e-17 && m != 1; bit /= 2) {
        m *= m;
        if (m >= 2) {
            m /= 2;
            log += bit;
        }
    }
    return log;
}

// log10 of the value of a digit run without leading zeros (0 for none):
// its first nineteen digits and its length.
double log10OfDigits(const char* digits, size_t length) {
    if (length == 0) return 0;
    size_t lead = length < 19 ? length : 19;
    uint64_t w = 0;
    for (size_t i = 0; i < lead; ++i) w = w * 10 + uint64_t(digits[i] - '0');
    constexpr double LOG10_OF_2 = 0.30102999566398119521;
    return log2OfWord(w) * LOG10_OF_2 + double(length - lead);
}

// The same for normalised limbs a[0..n), n >= 1: the top two limbs and the
// count of the others.
double log10OfLimbs(const Limb* a, size_t n) {
    uint64_t w = a[n - 1];
    size_t below = n - 1;
    if (n >= 2) {
        w = w * LIMB_BASE + a[n - 2];
        --below;
    }
    constexpr double LOG10_OF_2 = 0.30102999566398119521;
    return log2OfWord(w) * LOG10_OF_2 + double(below * LIMB_DIGITS);
}

// The whole part of x >= 0 (a double from 2^53 on is whole already).
double wholePart(double x) { return x < 9.0e15 ? double(uint64_t(x)) : x; }
}  // namespace

// p^e has floor(e * log10 p) + 1 digits; the denominator of a fraction
// comes after a '/'.
double numberPowerTextLength(const Node* x, double e) {
    NumberView v = viewNumber(x);
    if (v.numLength == 0) return 1;
    const LimbForm* f = v.form;
    double num = f ? log10OfLimbs(numeratorLimbs(f), f->numeratorLimbs) : log10OfDigits(v.num, v.numLength);
    double length = wholePart(e * num) + 1;
    if (isIntegerView(v)) return length;
    double den =
        f ? log10OfLimbs(denominatorLimbs(f), f->denominatorLimbs) : log10OfDigits(v.den, v.denLength);
    return length + 1 + wholePart(e * den) + 1;
}

Node* negateAtom(const Node* a) {
    Node* r = copyAtom(a);
    clearFlags(r, F_STATIC);
    toggleKind(r, K_NEGATIVE);
    if ((r->kind & (K_NUMBER | K_ZERO)) == (K_NUMBER | K_ZERO)) toggleKind(r, K_NEGATIVE);
    return r;
}

namespace {

// A plain integer with its text written: a number atom without '/' (so
// its text is all digits), not in limb form, and without a leading zero,
// unless it is "0" itself.
inline bool isWrittenPlainInteger(const Node* n) {
    if ((n->kind & (K_NUMBER | K_FRACTION | K_LIMB_FORM)) != K_NUMBER) return false;
    return !(n->kind & K_ZERO) || writtenTextOf(n)[1] == 0;
}

// The magnitudes of two plain integer texts: the longer is larger, else
// the first differing digit decides. Both are read a word at a time in one
// pass, words taken most significant byte first; an atom's text starts on a
// 4-byte boundary and is zero-padded to the end of its block, so every word
// up to the one holding the NUL may be read.
inline int compareIntegerTexts(const char* a, const char* b) {
    uint32_t u0, v0;
    memcpy(&u0, a, 4);
    memcpy(&v0, b, 4);
    uint32_t za0 = (u0 - 0x01010101u) & ~u0 & 0x80808080u;
    uint32_t zb0 = (v0 - 0x01010101u) & ~v0 & 0x80808080u;
    if (za0 && zb0) {
        // Up to three digits each: the length (where the NUL is) above the
        // digits, read most significant first, ranks them in one number;
        // the padding after the NUL is zero in both.
        uint64_t p = uint64_t(za0 & (0u - za0)) << 32 | __builtin_bswap32(u0);
        uint64_t q = uint64_t(zb0 & (0u - zb0)) << 32 | __builtin_bswap32(v0);
        return (p > q) - (p < q);
    }
    int firstDifference = 0;
    for (size_t at = 0;; at += 4) {
        uint32_t u, v;
        memcpy(&u, a + at, 4);
        memcpy(&v, b + at, 4);
        uint32_t za = (u - 0x01010101u) & ~u & 0x80808080u;
        uint32_t zb = (v - 0x01010101u) & ~v & 0x80808080u;
        if (za | zb) {
            if (!za) return 1;
            if (!zb) return -1;
            int ea = std::countr_zero(za), eb = std::countr_zero(zb);
            if (ea != eb) return ea < eb ? -1 : 1;
            if (firstDifference) return firstDifference;
            uint32_t below = ((za & (0u - za)) >> 7) - 1;  // the bytes before the NUL
            u = __builtin_bswap32(u & below);
            v = __builtin_bswap32(v & below);
            return (u > v) - (u < v);
        }
        if (u != v && !firstDifference)
            firstDifference = __builtin_bswap32(u) < __builtin_bswap32(v) ? -1 : 1;
    }
}

inline uint16_t compareResult(int c) { return c < 0 ? K_NEGATIVE : c == 0 ? K_ZERO : 0; }

// Plain integers compare as texts: the sign decides, then the magnitude,
// the other way round for two negatives.
__attribute__((noinline)) uint16_t compareIntegers(const Node* x, const Node* y) {
    if (!isWrittenPlainInteger(x) || !isWrittenPlainInteger(y)) return generalCompare(x, y);
    int sx = (x->kind & K_ZERO) ? 0 : (x->kind & K_NEGATIVE) ? -1 : 1;
    int sy = (y->kind & K_ZERO) ? 0 : (y->kind & K_NEGATIVE) ? -1 : 1;
    if (sx != sy) return compareResult(sx < sy ? -1 : 1);
    if (sx == 0) return K_ZERO;
    // Up to fifteen digits each, the digit lanes compare as the magnitudes.
    int c;
    Wide a, b;
    if (readWideLanes(x, &a) && readWideLanes(y, &b))
        c = (a > b) - (a < b);
    else
        c = compareIntegerTexts(writtenTextOf(x), writtenTextOf(y));
    return compareResult(sx < 0 ? -c : c);
}

}  // namespace

uint16_t numberCompare(const Node* x, const Node* y) {
    // Two nonzero integers of one sign and up to seven digits each: the
    // longer text (its top bit higher) has the larger magnitude, texts of
    // one length compare as words read first byte most significant; two
    // negatives compare the other way round.
    uint16_t xKind = x->kind;
    uint64_t a, b;
    if (FAST_INLINE_COMPARISONS &&
        ((xKind ^ y->kind) & (K_OPERATOR | K_NUMBER | K_NEGATIVE | K_ZERO | K_FRACTION | K_LIMB_FORM)) == 0 &&
        (xKind & (K_OPERATOR | K_NUMBER | K_FRACTION | K_ZERO | K_LIMB_FORM)) == K_NUMBER &&
        readShortText(x, &a) && readShortText(y, &b)) {
        if (a == b) return K_ZERO;
        bool smaller =
            __builtin_clzll(a) == __builtin_clzll(b) ? __builtin_bswap64(a) < __builtin_bswap64(b) : a < b;
        return uint16_t((uint16_t(smaller) << 2) ^ (xKind & K_NEGATIVE));
    }
    return compareIntegers(x, y);
}
