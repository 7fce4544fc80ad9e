// The UTF-8 structure the UTF regime of the matchers cuts texts by.
#include <gtest/gtest.h>

#include <string>

#include "base/utf8.h"

namespace {

size_t lengthAt(const std::string& s, size_t i) {
    return utf8::sequenceLength(reinterpret_cast<const unsigned char*>(s.data()) + i, s.size() - i);
}

TEST(Utf8, SequenceLengths) {
    struct Row {
        const char* text;
        size_t length;
    } rows[] = {
        {"a", 1},
        {"\xC3\xA4", 2},
        {"\xE2\x82\xAC", 3},
        {"\xF0\x9F\x98\x80", 4},
        {"\xC0\x80", 1},
        {"\xC1\xBF", 1},
        {"\xE0\x9F\xBF", 1},      // overlong forms
        {"\xED\xA0\x80", 1},      // a surrogate
        {"\xF4\x90\x80\x80", 1},  // above U+10FFFF
        {"\xF5\x80\x80\x80", 1},
        {"\x80", 1},
        {"\xC3", 1},  // no lead, cut short
        {"\xE2\x82", 1},
        {"\xC3\x41", 1},
    };
    for (const Row& r : rows) EXPECT_EQ(lengthAt(r.text, 0), r.length) << r.text;
}

TEST(Utf8, BoundariesFallBetweenCharacters) {
    // a ä € 😀, then a stray continuation byte and a lone lead byte.
    std::string s = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\x80\xC3z";
    std::string expected = "11010010001111";  // position 0 .. 13
    for (size_t k = 0; k < s.size(); ++k)
        EXPECT_EQ(utf8::isBoundary(s.data(), s.size(), k), expected[k] == '1') << "position " << k;
    EXPECT_TRUE(utf8::isBoundary(s.data(), s.size(), s.size()));
    EXPECT_EQ(utf8::firstCharLength(s.data() + 1, s.size() - 1), 2u);
    EXPECT_EQ(utf8::firstCharLength("", 0), 0u);
}

TEST(Utf8, DecodesCodePoints) {
    const unsigned char euro[] = {0xE2, 0x82, 0xAC};
    const unsigned char grin[] = {0xF0, 0x9F, 0x98, 0x80};
    EXPECT_EQ(utf8::decode(euro, 3), 0x20ACu);
    EXPECT_EQ(utf8::decode(grin, 4), 0x1F600u);
}

}  // namespace
