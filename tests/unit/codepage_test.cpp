// Case tables, code page conversion, case-insensitive comparison, the
// similarity measure and the 16-bit decimal routines.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "base/abandon.h"
#include "base/codepage.h"
#include "builtins/text.h"
#include "store_fixture.h"

namespace {

TEST(CaseTables, LatinOneLettersOnly) {
    for (int b = 0; b < 256; ++b) {
        bool upper = (b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDE && b != 0xD7);
        bool lower = (b >= 'a' && b <= 'z') || (b >= 0xE0 && b <= 0xFE && b != 0xF7);
        EXPECT_EQ(lowerIso[b], upper ? b + 0x20 : b) << "byte " << b;
        EXPECT_EQ(upperIso[b], lower ? b - 0x20 : b) << "byte " << b;
    }
    // Sharp s and y with diaeresis have no partner in the table.
    EXPECT_EQ(upperIso[0xDF], 0xDF);
    EXPECT_EQ(upperIso[0xFF], 0xFF);
}

// convertCase goes eight bytes at a time over ASCII and byte by byte from a
// high byte on: every byte at every place of texts of 1 to 19 bytes must
// come out as the tables say, in both directions.
TEST(ConvertCase, EveryByteAtEveryPlaceAsTheTablesSay) {
    initStoreOnce();
    const std::string base = "aZ0m@[`{Qz-yB7/ZzA";
    for (size_t length = 1; length <= base.size() + 1; ++length) {
        std::string text = (base + "x").substr(0, length);
        for (size_t at = 0; at < length; ++at) {
            for (int b = 1; b < 256; ++b) {
                std::string t = text;
                t[at] = char(b);
                Node* a = newAtom(t.data(), t.size(), F_TRUE | F_DONE, 0);
                for (bool toLower : {false, true}) {
                    const ByteTable& table = toLower ? lowerIso : upperIso;
                    std::string want;
                    for (unsigned char c : t) want += char(table[c]);
                    Node* r = convertCase(a, false, toLower);
                    ASSERT_EQ(std::string(textOf(r)), want)
                        << "length " << length << " byte " << b << " at " << at;
                    releaseTree(r);
                }
                releaseTree(a);
            }
        }
    }
}

TEST(CodePages, InversePermutationsWithAsciiUnchanged) {
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(isoToDos(dosToIso(b)), b);
        EXPECT_EQ(dosToIso(isoToDos(b)), b);
        if (b < 0x80) {
            EXPECT_EQ(dosToIso(b), b);
        }
    }
}

struct BytePair {
    unsigned char dos, iso;
};

TEST(CodePages, CharactersLatinOneLacksGoToTheControlRange) {
    const BytePair parked[] = {
        {0x9F, 0x9F}, {0xB0, 0x9B}, {0xB1, 0x9C}, {0xB2, 0x9D}, {0xB3, 0x90}, {0xB4, 0x97}, {0xB9, 0x87},
        {0xBA, 0x80}, {0xBB, 0x83}, {0xBC, 0x85}, {0xBF, 0x93}, {0xC0, 0x94}, {0xC1, 0x99}, {0xC2, 0x98},
        {0xC3, 0x96}, {0xC4, 0x91}, {0xC5, 0x9A}, {0xC8, 0x84}, {0xC9, 0x82}, {0xCA, 0x89}, {0xCB, 0x88},
        {0xCC, 0x86}, {0xCD, 0x81}, {0xCE, 0x8A}, {0xD5, 0x9E}, {0xD9, 0x95}, {0xDA, 0x92}, {0xDB, 0x8D},
        {0xDC, 0x8C}, {0xDF, 0x8B}, {0xF2, 0x8F}, {0xFE, 0x8E},
    };
    for (const BytePair& p : parked) EXPECT_EQ(dosToIso(p.dos), p.iso) << "DOS " << int(p.dos);
}

TEST(CodePages, SharedCharactersKeepTheirIdentity) {
    const BytePair same[] = {
        {0x80, 0xC7},  // C cedilla
        {0x81, 0xFC},  // u diaeresis
        {0x8E, 0xC4},  // A diaeresis
        {0x84, 0xE4},  // a diaeresis
        {0x9A, 0xDC},  // U diaeresis
        {0xE1, 0xDF},  // sharp s
        {0x90, 0xC9},  // E acute
        {0x82, 0xE9},  // e acute
        {0x9E, 0xD7},  // multiplication sign
        {0xF6, 0xF7},  // division sign
        {0xFF, 0xA0},  // no-break space
    };
    for (const BytePair& p : same) EXPECT_EQ(dosToIso(p.dos), p.iso) << "DOS " << int(p.dos);
}

TEST(CodePages, DosFoldsGoThroughLatinOne) {
    EXPECT_EQ(foldDos(0x8E), 0x84);       // A diaeresis -> a diaeresis
    EXPECT_EQ(foldDosUpper(0x81), 0x9A);  // u diaeresis -> U diaeresis
    EXPECT_EQ(foldDosUpper(0xE1), 0xE1);  // sharp s stays
    EXPECT_EQ(foldDos(0xB3), 0xB3);       // box drawing stays
    EXPECT_EQ(foldDos('Q'), 'q');
}

struct CompareCase {
    const char* a;
    const char* b;
    int sign;  // -1, 0 or 1
};

int sign(int v) { return (v > 0) - (v < 0); }

TEST(CompareIso, FoldsLettersAndOrdersByFoldedBytes) {
    const CompareCase cases[] = {
        {"abc", "ABC", 0},
        {"\xC9T\xC9", "\xE9t\xE9", 0},  // ETE with accents, both cases
        {"Stra\xDF"
         "e",
         "STRASSE", 1},  // sharp s is not expanded
        {"abc", "abd", -1},
        {"ab", "abc", -1},  // one text ends first
        {"abc", "ab", 1},
        {"", "", 0},
        {"\xD7", "\xF7", -1},  // multiplication and division signs differ
        {"Z", "a", 1},         // compared as lower case: z > a
    };
    for (const CompareCase& c : cases) EXPECT_EQ(sign(compareIso(c.a, c.b)), c.sign) << c.a << " vs " << c.b;
    // The value is the difference of the folded bytes, taken unsigned.
    EXPECT_EQ(compareIso("\xE9", "a"), 0xE9 - 'a');
    EXPECT_EQ(compareIso("ab", "abc"), -'c');
}

TEST(CompareDos, FoldsThroughCodePage850) {
    EXPECT_EQ(compareDos("\x8E", "\x84"), 0);  // A/a diaeresis in code page 850
    EXPECT_EQ(compareDos("\x90t\x90", "\x82T\x82"), 0);
    EXPECT_NE(compareIso("\x8E", "\x84"), 0);  // not letters in Latin-1
    EXPECT_NE(compareDos("\xC4", "\xE4"), 0);  // box drawing vs. o with tilde
    EXPECT_LT(compareDos("ab", "ABC"), 0);
}

size_t len(const char* s) { return strlen(s); }

uint32_t sim(const char* a, const char* b) { return similarity(a, len(a), b, len(b)); }

TEST(Similarity, CommonSubstringMeasure) {
    EXPECT_EQ(sim("abcd", "bcde"), 3u);
    EXPECT_EQ(sim("ab", "ba"), 1u);  // first longest match "a" leaves nothing to pair
    EXPECT_EQ(sim("abc", "abc"), 3u);
    EXPECT_EQ(sim("abc", "xyz"), 0u);
    EXPECT_EQ(sim("ABC", "abc"), 3u);
    EXPECT_EQ(sim("", ""), 0u);
    EXPECT_EQ(sim("", "abc"), 0u);
    EXPECT_EQ(sim("\xC4rger", "\xE4RGER"), 5u);  // case folded under Latin-1
    // "WIKIM", then "IA" in what follows it.
    EXPECT_EQ(sim("WIKIMEDIA", "WIKIMANIA"), 7u);
    EXPECT_EQ(sim("GESTALT PATTERN MATCHING", "GESTALT PRACTICE"), 12u);
}

// The measure exactly as the search order describes it: every start in a,
// then every start in b, extending while the folded bytes agree; a longer
// run replaces the best only when strictly longer.
uint32_t referenceSimilarity(const std::string& a, const std::string& b) {
    size_t bestLen = 0, bestP = 0, bestQ = 0;
    for (size_t p = 0; p < a.size(); ++p)
        for (size_t q = 0; q < b.size(); ++q) {
            size_t k = 0;
            while (p + k < a.size() && q + k < b.size() &&
                   foldIso(static_cast<unsigned char>(a[p + k])) ==
                       foldIso(static_cast<unsigned char>(b[q + k])))
                ++k;
            if (k > bestLen) bestLen = k, bestP = p, bestQ = q;
        }
    if (!bestLen) return 0;
    return static_cast<uint32_t>(bestLen) + referenceSimilarity(a.substr(0, bestP), b.substr(0, bestQ)) +
           referenceSimilarity(a.substr(bestP + bestLen), b.substr(bestQ + bestLen));
}

TEST(Similarity, AgreesWithTheDirectSearchOnRandomTexts) {
    std::mt19937 rng(12345);
    const char alphabet[] = "abAB\xE4\xC4";
    for (int round = 0; round < 2000; ++round) {
        std::string a, b;
        size_t la = rng() % 12, lb = rng() % 12;
        for (size_t i = 0; i < la; ++i) a += alphabet[rng() % 6];
        for (size_t i = 0; i < lb; ++i) b += alphabet[rng() % 6];
        ASSERT_EQ(similarity(a.c_str(), la, b.c_str(), lb), referenceSimilarity(a, b))
            << "a=" << a << " b=" << b;
    }
}

// The search is quadratic in the texts' lengths (a million bytes each would
// take hours), so it must stop once the computation is abandoned (Ctrl-C).
TEST(Similarity, AbandonmentEndsTheSearch) {
    std::string text(20000, 'a');
    baseState.abandonReason = ABANDON_INTERRUPT;
    uint32_t matched = similarity(text.c_str(), text.size(), text.c_str(), text.size());
    baseState.abandonReason = ABANDON_NONE;
    EXPECT_EQ(matched, 0u);
    EXPECT_EQ(sim("abcd", "bcde"), 3u);
}

TEST(Decimal, ReadsUncheckedAndWraps) {
    EXPECT_EQ(readDecimal("0"), 0);
    EXPECT_EQ(readDecimal(""), 0);
    EXPECT_EQ(readDecimal("65535"), 65535);
    EXPECT_EQ(readDecimal("65536"), 0);
    EXPECT_EQ(readDecimal("70000"), 70000 % 65536);
    EXPECT_EQ(readDecimal("1a"), static_cast<uint16_t>(10 + ('a' - '0')));
}

TEST(Decimal, WritesDigitsMostSignificantFirst) {
    char buffer[8];
    memset(buffer, 'x', sizeof buffer);
    writeDecimal(buffer, 40960);
    EXPECT_STREQ(buffer, "40960");
    writeDecimal(buffer, 7);
    EXPECT_STREQ(buffer, "7");
    writeDecimal(buffer, 0);
    EXPECT_STREQ(buffer, "");
    writeDecimal(buffer, 65535);
    EXPECT_EQ(readDecimal(buffer), 65535);
}

}  // namespace
