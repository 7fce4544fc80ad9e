// Number atoms: the edge cases of the arithmetic as a table, and a
// randomised cross-check of the word and limb paths against a plain
// digit-by-digit reference written here (schoolbook products, long division
// by repeated subtraction, binary gcd on decimal strings).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "algebra/number.h"
#include "store_fixture.h"

namespace {

// ---- atoms in and out ---------------------------------------------------------------

// A number atom from text with an optional leading '-'.
Node* number(const std::string& signedText) {
    bool negative = !signedText.empty() && signedText[0] == '-';
    std::string text = negative ? signedText.substr(1) : signedText;
    return newAtom(text.c_str(), F_TRUE | F_DONE,
                   uint16_t(classifyNumberText(text.c_str()) | (negative ? K_NEGATIVE : 0)));
}

// The value of a result atom as signed text, or "fail" for the failing zero;
// consumes the atom and checks the normal form and header on the way.
std::string result(Node* atom) {
    std::string text = textOf(atom);
    EXPECT_EQ(refCountOf(atom), 0u);
    EXPECT_EQ(atom->kind & K_OPERATOR, 0);
    uint16_t expectedKind = uint16_t(classifyNumberText(text.c_str()) | (atom->kind & K_NEGATIVE));
    EXPECT_EQ(atom->kind, expectedKind) << text;
    bool failing = atom->flags == F_DONE;
    if (!failing) {
        EXPECT_EQ(atom->flags, F_TRUE | F_DONE) << text;
    }
    releaseTree(atom);
    if (failing) {
        EXPECT_EQ(text, "0");
        return "fail";
    }
    size_t slash = text.find('/');
    std::string num = text.substr(0, slash);
    EXPECT_TRUE(num == "0" || num[0] != '0') << "leading zero in " << text;
    if (num == "0") {
        EXPECT_EQ(text, "0") << "zero must be the single digit 0";
        EXPECT_FALSE(expectedKind & K_NEGATIVE) << "negative zero";
    }
    if (slash != std::string::npos) {
        EXPECT_NE(text.substr(slash + 1)[0], '0');
    }
    return ((expectedKind & K_NEGATIVE) ? "-" : "") + text;
}

class NumberTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initStoreOnce(); }
    void SetUp() override { liveAtStart = storeState.liveBlocks; }
    void TearDown() override { EXPECT_EQ(storeState.liveBlocks, liveAtStart) << "blocks leaked"; }
    long liveAtStart = 0;
};

enum class Op { Add, Multiply, Divide, IntegerDivide, Modulo, Denominator, Compare };

std::string apply(Op op, const std::string& x, const std::string& y) {
    Node* a = number(x);
    Node* b = number(y);
    std::string r;
    switch (op) {
    case Op::Add: r = result(numberAdd(a, b)); break;
    case Op::Multiply: r = result(numberMultiply(a, b)); break;
    case Op::Divide: r = result(numberDivide(a, b)); break;
    case Op::IntegerDivide: r = result(numberIntegerDivide(a, b)); break;
    case Op::Modulo: r = result(numberModulo(a, b)); break;
    case Op::Denominator: r = result(numberDenominator(a)); break;
    case Op::Compare: {
        uint16_t c = numberCompare(a, b);
        r = c == K_NEGATIVE ? "<" : c == K_ZERO ? "=" : c == 0 ? ">" : "bad";
        break;
    }
    }
    releaseTree(a);
    releaseTree(b);
    return r;
}

// ---- edge cases -------------------------------------------------------------------------

struct EdgeCase {
    Op op;
    const char* x;
    const char* y;
    const char* expected;
};

class NumberEdgeCases : public NumberTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(NumberEdgeCases, GivesNormalForm) {
    const EdgeCase& c = GetParam();
    EXPECT_EQ(apply(c.op, c.x, c.y), c.expected) << c.x << " , " << c.y;
}

INSTANTIATE_TEST_SUITE_P(
    Sums, NumberEdgeCases,
    ::testing::Values(EdgeCase{Op::Add, "1/2", "1/3", "5/6"}, EdgeCase{Op::Add, "2/4", "0", "1/2"},
                      EdgeCase{Op::Add, "1/2", "1/2", "1"}, EdgeCase{Op::Add, "-3", "5", "2"},
                      EdgeCase{Op::Add, "3", "-5", "-2"}, EdgeCase{Op::Add, "5", "-5", "0"},
                      EdgeCase{Op::Add, "999", "1", "1000"}, EdgeCase{Op::Add, "-6/4", "0", "-3/2"},
                      EdgeCase{Op::Add, "-1/2", "1/2", "0"}, EdgeCase{Op::Add, "4/1", "0", "4"},
                      // word overflow boundaries: 19-digit operands, 20-digit sums
                      EdgeCase{Op::Add, "9999999999999999999", "1", "10000000000000000000"},
                      EdgeCase{Op::Add, "-18446744073709551615", "-18446744073709551615",
                               "-36893488147419103230"},
                      EdgeCase{Op::Add, "99999999999999999999", "-99999999999999999999", "0"},
                      EdgeCase{Op::Add, "1/9999999999999999999", "1/9999999999999999998",
                               "19999999999999999997/99999999999999999970000000000000000002"}));

INSTANTIATE_TEST_SUITE_P(
    Products, NumberEdgeCases,
    ::testing::Values(EdgeCase{Op::Multiply, "-3", "4", "-12"}, EdgeCase{Op::Multiply, "-3", "-4", "12"},
                      EdgeCase{Op::Multiply, "-3/7", "0", "0"}, EdgeCase{Op::Multiply, "2/3", "3/2", "1"},
                      EdgeCase{Op::Multiply, "-4/9", "3/8", "-1/6"},
                      EdgeCase{Op::Multiply, "9999999999999999999", "9999999999999999999",
                               "99999999999999999980000000000000000001"},
                      EdgeCase{Op::Divide, "6", "-4", "-3/2"}, EdgeCase{Op::Divide, "-6", "-4", "3/2"},
                      EdgeCase{Op::Divide, "5", "0", "fail"}, EdgeCase{Op::Divide, "0", "0", "0"},
                      EdgeCase{Op::Divide, "0", "7", "0"}, EdgeCase{Op::Divide, "1/2", "1/4", "2"},
                      EdgeCase{Op::Divide, "-5/3", "0", "fail"}));

INSTANTIATE_TEST_SUITE_P(
    EuclideanDivision, NumberEdgeCases,
    ::testing::Values(
        EdgeCase{Op::IntegerDivide, "7", "2", "3"}, EdgeCase{Op::IntegerDivide, "-7", "2", "-4"},
        EdgeCase{Op::IntegerDivide, "7", "-2", "-3"}, EdgeCase{Op::IntegerDivide, "-7", "-2", "4"},
        EdgeCase{Op::IntegerDivide, "-7/2", "1", "-4"}, EdgeCase{Op::IntegerDivide, "5", "0", "fail"},
        EdgeCase{Op::IntegerDivide, "-6", "3", "-2"}, EdgeCase{Op::IntegerDivide, "-1", "5", "-1"},
        EdgeCase{Op::IntegerDivide, "0", "-5", "0"}, EdgeCase{Op::IntegerDivide, "5/3", "1/3", "5"},
        EdgeCase{Op::Modulo, "7", "2", "1"}, EdgeCase{Op::Modulo, "-7", "2", "1"},
        EdgeCase{Op::Modulo, "7", "-2", "1"}, EdgeCase{Op::Modulo, "-7", "-2", "1"},
        EdgeCase{Op::Modulo, "-7/2", "1", "1/2"}, EdgeCase{Op::Modulo, "5/3", "0", "5/3"},
        EdgeCase{Op::Modulo, "-10/4", "0", "-5/2"}, EdgeCase{Op::Modulo, "-6", "3", "0"},
        EdgeCase{Op::Modulo, "1/2", "1/3", "1/6"}, EdgeCase{Op::Modulo, "-1/2", "1/3", "1/6"}));

INSTANTIATE_TEST_SUITE_P(
    DenominatorAndCompare, NumberEdgeCases,
    ::testing::Values(EdgeCase{Op::Denominator, "5", "0", "1"}, EdgeCase{Op::Denominator, "-3/4", "0", "4"},
                      EdgeCase{Op::Denominator, "4/6", "0", "3"}, EdgeCase{Op::Denominator, "0/7", "0", "1"},
                      EdgeCase{Op::Compare, "2", "10", "<"}, EdgeCase{Op::Compare, "1/2", "2/4", "="},
                      EdgeCase{Op::Compare, "0", "-1", ">"}, EdgeCase{Op::Compare, "-2", "-10", ">"},
                      EdgeCase{Op::Compare, "-1/3", "-1/2", ">"}, EdgeCase{Op::Compare, "10", "9", ">"},
                      EdgeCase{Op::Compare, "123456789012345678901/2", "61728394506172839450", ">"},
                      EdgeCase{Op::Compare, "0", "0/5", "="}, EdgeCase{Op::Compare, "-0", "0", "="}));

// Comparison against an independent oracle, the sign of x + (-y), over every
// pair of a table of texts where its paths meet: signs, zero and -0, leading
// zeros, lengths around each 4-byte word, 10^18, 2^63 and 2^64 and their
// neighbours, integers past a word, and fractions.
TEST_F(NumberTest, CompareAgreesWithTheSignOfTheDifference) {
    const char* texts[] = {"0",
                           "-0",
                           "00",
                           "1",
                           "-1",
                           "7",
                           "007",
                           "-007",
                           "9",
                           "10",
                           "-10",
                           "99",
                           "100",
                           "999",
                           "1000",
                           "1233",
                           "1234",
                           "1235",
                           "-1234",
                           "9999",
                           "10000",
                           "12345",
                           "12346",
                           "123456789",
                           "123456780",
                           "1234567890123456",
                           "12345678901234567",
                           "999999999999999999",
                           "1000000000000000000",
                           "-1000000000000000000",
                           "9223372036854775807",
                           "9223372036854775808",
                           "-9223372036854775808",
                           "18446744073709551615",
                           "18446744073709551616",
                           "-18446744073709551616",
                           "12345678901234567890123",
                           "12345678901234567890124",
                           "-12345678901234567890124",
                           "1/2",
                           "-1/2",
                           "2/4",
                           "0/5",
                           "10/3",
                           "-10/3",
                           "7/1",
                           "18446744073709551616/3"};
    for (const char* xt : texts) {
        for (const char* yt : texts) {
            Node* x = number(xt);
            Node* y = number(yt);
            Node* minusY = negateAtom(y);
            Node* difference = numberAdd(x, minusY);
            uint16_t expected = (difference->kind & K_ZERO)       ? K_ZERO
                                : (difference->kind & K_NEGATIVE) ? K_NEGATIVE
                                                                  : 0;
            EXPECT_EQ(numberCompare(x, y), expected) << xt << " against " << yt;
            for (Node* n : {x, y, minusY, difference}) releaseTree(n);
        }
    }
}

// Integers on either side of the word limit (19 digits read as a word, 20
// not), and signs of equal magnitudes, where the word and text paths meet.
INSTANTIATE_TEST_SUITE_P(
    WordLimit, NumberEdgeCases,
    ::testing::Values(EdgeCase{Op::Compare, "9999999999999999999", "10000000000000000000", "<"},
                      EdgeCase{Op::Compare, "-10000000000000000000", "-9999999999999999999", "<"},
                      EdgeCase{Op::Compare, "-5", "-5", "="}, EdgeCase{Op::Compare, "-5", "5", "<"},
                      EdgeCase{Op::Compare, "-0", "-0", "="}, EdgeCase{Op::Compare, "007", "-3", ">"},
                      EdgeCase{Op::Multiply, "10000000000000000000", "-3", "-30000000000000000000"},
                      EdgeCase{Op::Multiply, "-18446744073709551615", "18446744073709551615",
                               "-340282366920938463426481119284349108225"},
                      EdgeCase{Op::Add, "-10000000000000000000", "1", "-9999999999999999999"},
                      EdgeCase{Op::Add, "7", "-7/1", "0"}));

// Integers are read four digit bytes at a time up to 16 digits, then byte by
// byte: lengths around each word, a '/' inside or right after a word, and
// results written two digits at a time (odd and even lengths).
INSTANTIATE_TEST_SUITE_P(
    DigitWords, NumberEdgeCases,
    ::testing::Values(EdgeCase{Op::Add, "999", "1", "1000"}, EdgeCase{Op::Add, "1000", "-1", "999"},
                      EdgeCase{Op::Add, "99999999", "1", "100000000"},
                      EdgeCase{Op::Add, "1234567890123456", "1", "1234567890123457"},
                      EdgeCase{Op::Add, "12345678901234567", "3", "12345678901234570"},
                      EdgeCase{Op::Add, "-1234567890123456789", "1234567890123456780", "-9"},
                      EdgeCase{Op::Add, "1234/2", "1", "618"}, EdgeCase{Op::Add, "12/4", "1", "4"},
                      EdgeCase{Op::Add, "12345678/4", "0", "6172839/2"},
                      EdgeCase{Op::Compare, "12345678", "12345679", "<"},
                      EdgeCase{Op::Compare, "-12345678", "-1234567", "<"},
                      EdgeCase{Op::Compare, "1234/5", "246", ">"},
                      EdgeCase{Op::Compare, "1234567890123456", "1234567890123456/1", "="}));

// Texts outside the normal form: a leading zero makes the numerator zero (as
// the classification says); a nonzero numerator over an empty or zero
// denominator is undefined: arithmetic fails, and it compares as an infinity
// of its sign.
INSTANTIATE_TEST_SUITE_P(
    OddTexts, NumberEdgeCases,
    ::testing::Values(EdgeCase{Op::Add, "007", "5", "5"}, EdgeCase{Op::Multiply, "-007", "5", "0"},
                      EdgeCase{Op::Add, "0/0", "3", "3"}, EdgeCase{Op::Add, "3/05", "0", "3/5"},
                      EdgeCase{Op::Add, "5/0", "1", "fail"}, EdgeCase{Op::Add, "1", "1/", "fail"},
                      EdgeCase{Op::Multiply, "5/000", "0", "fail"}, EdgeCase{Op::Divide, "1", "1/0", "fail"},
                      EdgeCase{Op::IntegerDivide, "3", "2/0", "fail"},
                      EdgeCase{Op::Modulo, "5/0", "0", "fail"}, EdgeCase{Op::Denominator, "5/0", "0", "fail"},
                      EdgeCase{Op::Compare, "5/0", "99", ">"}, EdgeCase{Op::Compare, "-5/0", "-99", "<"},
                      EdgeCase{Op::Compare, "1/", "7/0", "="}, EdgeCase{Op::Compare, "0/0", "0", "="}));

TEST_F(NumberTest, NegateKeepsFlagsAndLeavesZeroUnsigned) {
    Node* x = newAtom("i", F_TRUE | F_DONE | F_QUERY, 0);
    Node* n = negateAtom(x);
    EXPECT_STREQ(textOf(n), "i");
    EXPECT_EQ(n->kind, K_NEGATIVE);
    EXPECT_EQ(n->flags, F_TRUE | F_DONE | F_QUERY);
    releaseTree(n);
    releaseTree(x);

    Node* shared = shareNode(constOne);
    Node* minusOne = negateAtom(shared);
    EXPECT_EQ(minusOne->kind, K_NUMBER | K_NEGATIVE);
    EXPECT_EQ(refCountOf(minusOne), 0u);
    EXPECT_FALSE(minusOne->flags & F_STATIC) << "a fresh atom is not a start-up constant";
    releaseTree(minusOne);
    releaseTree(shared);

    Node* zero = negateAtom(constZero);
    EXPECT_EQ(zero->kind, K_NUMBER | K_ZERO);
    releaseTree(zero);
}

TEST_F(NumberTest, ConstantOperandsStayUnchanged) {
    Node* sum = numberAdd(constMinusOne, constTwo);
    EXPECT_EQ(result(sum), "1");
    EXPECT_STREQ(textOf(constMinusOne), "1");
    EXPECT_EQ(constMinusOne->kind, K_NUMBER | K_NEGATIVE);
    EXPECT_EQ(constOne->flags, F_TRUE | F_DONE | F_STATIC);
}

// ---- reference arithmetic on decimal strings -------------------------------------------
// Magnitudes are digit strings without leading zeros; zero is "0".

int refCompare(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a < b ? -1 : a > b ? 1 : 0;
}

std::string refTrim(std::string s) {
    size_t i = s.find_first_not_of('0');
    return i == std::string::npos ? "0" : s.substr(i);
}

std::string refAdd(const std::string& a, const std::string& b) {
    std::string r;
    int carry = 0;
    for (size_t i = 0; i < std::max(a.size(), b.size()) || carry; ++i) {
        int d = carry;
        if (i < a.size()) d += a[a.size() - 1 - i] - '0';
        if (i < b.size()) d += b[b.size() - 1 - i] - '0';
        r.push_back(char('0' + d % 10));
        carry = d / 10;
    }
    std::reverse(r.begin(), r.end());
    return refTrim(r);
}

// a - b for a >= b.
std::string refSubtract(const std::string& a, const std::string& b) {
    std::string r = a;
    int borrow = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        int d = (a[a.size() - 1 - i] - '0') - borrow - (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
        borrow = d < 0;
        r[a.size() - 1 - i] = char('0' + d + (borrow ? 10 : 0));
    }
    return refTrim(r);
}

std::string refMultiply(const std::string& a, const std::string& b) {
    std::vector<int> acc(a.size() + b.size(), 0);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j) acc[i + j + 1] += (a[i] - '0') * (b[j] - '0');
    for (size_t k = acc.size(); k-- > 1;) {
        acc[k - 1] += acc[k] / 10;
        acc[k] %= 10;
    }
    std::string r;
    for (int d : acc) r.push_back(char('0' + d));
    return refTrim(r);
}

// Long division finding each quotient digit by repeated subtraction. The
// running remainder is kept as a window of b.size() + 1 digits, subtracted
// in place.
void refDivide(const std::string& a, const std::string& b, std::string* q, std::string* r) {
    std::string quotient, rest(b.size() + 1, '0');
    auto restNotBelowB = [&] {  // rest has one more digit than b
        if (rest[0] != '0') return true;
        return rest.compare(1, b.size(), b) >= 0;
    };
    for (char c : a) {
        rest.erase(rest.begin());
        rest.push_back(c);
        int digit = 0;
        while (restNotBelowB()) {
            int borrow = 0;
            for (size_t i = 0; i < rest.size(); ++i) {
                size_t k = rest.size() - 1 - i;
                int d = (rest[k] - '0') - borrow - (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
                borrow = d < 0;
                rest[k] = char('0' + d + (borrow ? 10 : 0));
            }
            ++digit;
        }
        quotient.push_back(char('0' + digit));
    }
    *q = refTrim(quotient);
    *r = refTrim(rest);
}

std::string refHalve(const std::string& a) {
    std::string r;
    int carry = 0;
    for (char c : a) {
        int d = carry * 10 + (c - '0');
        r.push_back(char('0' + d / 2));
        carry = d % 2;
    }
    return refTrim(r);
}

bool refEven(const std::string& a) { return (a.back() - '0') % 2 == 0; }

std::string refGcd(std::string a, std::string b) {
    if (a == "0") return b;
    if (b == "0") return a;
    std::string factor = "1";
    while (refEven(a) && refEven(b)) {
        a = refHalve(a);
        b = refHalve(b);
        factor = refAdd(factor, factor);
    }
    while (a != "0") {
        while (refEven(a)) a = refHalve(a);
        while (refEven(b)) b = refHalve(b);
        if (refCompare(a, b) >= 0)
            a = refSubtract(a, b);
        else
            b = refSubtract(b, a);
    }
    return refMultiply(b, factor);
}

// A signed rational as numerator and denominator magnitudes.
struct RefRational {
    bool negative;
    std::string num, den;
};

RefRational refReduce(RefRational x) {
    if (x.num == "0") return {false, "0", "1"};
    if (x.den == "1") return x;
    std::string g = refGcd(x.num, x.den), unused;
    refDivide(x.num, g, &x.num, &unused);
    refDivide(x.den, g, &x.den, &unused);
    return x;
}

std::string refText(const RefRational& x) {
    RefRational r = refReduce(x);
    return (r.negative ? "-" : "") + r.num + (r.den == "1" ? "" : "/" + r.den);
}

std::string refSignedAdd(const std::string& a, bool an, const std::string& b, bool bn, bool* negative) {
    if (an == bn) {
        *negative = an;
        return refAdd(a, b);
    }
    int c = refCompare(a, b);
    *negative = c < 0 ? bn : an;
    return c < 0 ? refSubtract(b, a) : refSubtract(a, b);
}

RefRational refSum(const RefRational& x, const RefRational& y) {
    RefRational r;
    r.num = refSignedAdd(refMultiply(x.num, y.den), x.negative, refMultiply(y.num, x.den), y.negative,
                         &r.negative);
    r.den = refMultiply(x.den, y.den);
    return r;
}

RefRational refProduct(const RefRational& x, const RefRational& y) {
    return {x.negative != y.negative, refMultiply(x.num, y.num), refMultiply(x.den, y.den)};
}

// Euclidean quotient and remainder as defined for the language.
void refEuclid(const RefRational& x, const RefRational& y, std::string* quotient, std::string* remainder) {
    std::string t1 = refMultiply(x.num, y.den), t2 = refMultiply(x.den, y.num), q, r;
    refDivide(t1, t2, &q, &r);
    bool adjust = x.negative && r != "0";
    if (adjust) q = refAdd(q, "1");
    *quotient = refText({x.negative != y.negative, q, "1"});
    RefRational rest{false, adjust ? refSubtract(t2, r) : r, refMultiply(x.den, y.den)};
    *remainder = refText(rest);
}

std::string signedText(const RefRational& x) {
    return (x.negative ? "-" : "") + x.num + (x.den == "1" ? "" : "/" + x.den);
}

// ---- random operands --------------------------------------------------------------------

class Digits {
public:
    explicit Digits(uint64_t seed) : random(seed) {}

    // Lengths around the word boundary (19/20 digits), single-limb divisors
    // (8 digits), the Karatsuba threshold (128 limbs, 1024 digits) and its
    // second level, and mixed lengths for the unbalanced products.
    size_t length(size_t limit) {
        static const size_t interesting[] = {1,    2,    7,    8,    9,    16,   17,  18,  19,
                                             20,   21,   38,   39,   40,   41,   160, 700, 1016,
                                             1024, 1032, 1300, 2040, 2056, 2600, 3000};
        size_t n = random() % 3 == 0 ? interesting[random() % std::size(interesting)] : 1 + random() % limit;
        return std::min(n, limit);
    }

    // A positive magnitude of n digits; sometimes all nines, a power of ten or
    // a run of zeros, which stress carries and quotient estimates.
    std::string magnitude(size_t n) {
        std::string s(n, '0');
        switch (random() % 6) {
        case 0: std::fill(s.begin(), s.end(), '9'); break;
        case 1: s[0] = '1'; break;
        case 2:
            for (char& c : s) c = random() % 8 ? '0' : char('1' + random() % 9);
            s[0] = char('1' + random() % 9);
            break;
        default:
            for (char& c : s) c = char('0' + random() % 10);
            s[0] = char('1' + random() % 9);
        }
        return s;
    }

    bool coin() { return random() % 2; }
    std::mt19937_64 random;
};

TEST_F(NumberTest, IntegersMatchReference) {
    Digits gen(20240601);
    for (int round = 0; round < 300; ++round) {
        size_t limit = round < 150 ? 45 : 3000;
        std::string a = gen.magnitude(gen.length(limit)), b = gen.magnitude(gen.length(limit));
        if (round % 7 == 0) b = a;  // equal magnitudes
        RefRational x{gen.coin(), a, "1"}, y{gen.coin(), b, "1"};
        std::string xs = signedText(x), ys = signedText(y);
        SCOPED_TRACE(xs + " , " + ys);
        EXPECT_EQ(apply(Op::Add, xs, ys), refText(refSum(x, y)));
        EXPECT_EQ(apply(Op::Multiply, xs, ys), refText(refProduct(x, y)));
        std::string q, r;
        refEuclid(x, y, &q, &r);
        EXPECT_EQ(apply(Op::IntegerDivide, xs, ys), q);
        EXPECT_EQ(apply(Op::Modulo, xs, ys), r);
        int c = refCompare(a, b);
        if (x.negative != y.negative)
            c = x.negative ? -1 : 1;
        else if (x.negative)
            c = -c;
        EXPECT_EQ(apply(Op::Compare, xs, ys), c < 0 ? "<" : c == 0 ? "=" : ">");
    }
}

// Integers of up to seven digits are added and compared as one word of
// byte lanes of their digits, up to fifteen as two, with carries and
// borrows running from lane to lane and from word to word: every pair of a
// table of magnitudes where lanes carry, borrow, cancel or grow a digit (up
// to the eight and sixteen digits the words hold, and just past them), in
// every combination of signs, against the reference.
TEST_F(NumberTest, ShortIntegerLanesMatchReference) {
    const char* magnitudes[] = {"1",
                                "5",
                                "9",
                                "10",
                                "11",
                                "19",
                                "90",
                                "99",
                                "100",
                                "101",
                                "500",
                                "909",
                                "999",
                                "1000",
                                "1001",
                                "4999",
                                "5001",
                                "9990",
                                "9999",
                                "10000",
                                "10001",
                                "55555",
                                "99999",
                                "100000",
                                "909090",
                                "999999",
                                "1000000",
                                "1234567",
                                "5000000",
                                "8765433",
                                "9999999",
                                "10000000",
                                "12345678",
                                "99999999",
                                "100000000",
                                "909090909",
                                "99999999999",
                                "100000000000",
                                "123456789012",
                                "99999999999999",
                                "100000000000000",
                                "123456789012345",
                                "900000000000001",
                                "999999999999999",
                                "1000000000000000",
                                "9999999999999999",
                                "10000000000000000"};
    for (const char* a : magnitudes) {
        for (const char* b : magnitudes) {
            for (int signs = 0; signs < 4; ++signs) {
                RefRational x{(signs & 1) != 0, a, "1"}, y{(signs & 2) != 0, b, "1"};
                std::string xs = signedText(x), ys = signedText(y);
                SCOPED_TRACE(xs + " , " + ys);
                EXPECT_EQ(apply(Op::Add, xs, ys), refText(refSum(x, y)));
                int c = refCompare(a, b);
                if (x.negative != y.negative)
                    c = x.negative ? -1 : 1;
                else if (x.negative)
                    c = -c;
                EXPECT_EQ(apply(Op::Compare, xs, ys), c < 0 ? "<" : c == 0 ? "=" : ">");
            }
        }
    }
    // Zero in its typed forms on either side of a short integer.
    for (const char* zero : {"0", "-0", "007", "-007"}) {
        SCOPED_TRACE(zero);
        EXPECT_EQ(apply(Op::Add, zero, "-42"), "-42");
        EXPECT_EQ(apply(Op::Add, "1234", zero), "1234");
        EXPECT_EQ(apply(Op::Add, zero, "-0"), "0");
        EXPECT_EQ(apply(Op::Compare, zero, "-1"), ">");
        EXPECT_EQ(apply(Op::Compare, "1", zero), ">");
        EXPECT_EQ(apply(Op::Compare, zero, "00"), "=");
    }
}

// The sum written over a private atom: wherever it is written in place it
// is exactly numberAdd's result, its block zero-padded after the text;
// wherever it is declined the atom is untouched. Every pair of the short
// magnitudes in every combination of signs, and fractions and long ones,
// which are always declined.
TEST_F(NumberTest, AdditionInPlaceAgreesWithNumberAdd) {
    const char* operands[] = {"1",      "5",        "9",       "10",      "19",       "99",
                              "100",    "999",      "1000",    "4999",    "9999",     "99999",
                              "909090", "999999",   "1234567", "9999999", "10000000", "123456789012",
                              "1/2",    "-1",       "-9",      "-10",     "-100",     "-999",
                              "-1000",  "-9999999", "-3/4",    "0"};
    for (const char* xs : operands) {
        for (const char* ys : operands) {
            SCOPED_TRACE(std::string(xs) + " , " + ys);
            Node* x = number(xs);
            Node* y = number(ys);
            std::string expected = result(numberAdd(x, y));
            std::string before(textOf(x));
            uint32_t header;
            memcpy(&header, x, 4);
            int pool = poolOf(x);
            if (numberAddInPlace(x, y)) {
                ASSERT_GE(pool, 0);
                const char* text = textOf(x);
                size_t end = 8 * size_t(pool + 1);
                for (size_t i = 4 + strlen(text); i < end; ++i)
                    EXPECT_EQ(reinterpret_cast<char*>(x)[i], 0) << i;
                EXPECT_EQ(result(x), expected);
            } else {
                uint32_t after;
                memcpy(&after, x, 4);
                EXPECT_EQ(after, header);
                EXPECT_EQ(std::string(textOf(x)), before);
                releaseTree(x);
            }
            releaseTree(y);
        }
    }
    // The counting step is written in place, carries included, until the
    // text outgrows its block.
    struct Case {
        const char* x;
        const char* y;
        bool inPlace;
    } cases[] = {{"5", "1", true},    {"9", "1", true},    {"99", "1", true},       {"999", "1", false},
                 {"1234", "7", true}, {"9999", "1", true}, {"-5", "3", true},       {"-3", "3", false},
                 {"1", "-1", false},  {"1/2", "1", false}, {"12345678", "1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.x) + " , " + c.y);
        Node* x = number(c.x);
        Node* y = number(c.y);
        // Only a block of the pools has a size to check against (a build
        // without pools, as under the sanitizers, declines every case).
        EXPECT_EQ(numberAddInPlace(x, y), c.inPlace && poolOf(x) >= 0);
        releaseTree(x);
        releaseTree(y);
    }
}

// Dividends built as q*b + r with r < b, so that every quotient limb and
// remainder is known exactly, including divisors of nines and powers of ten.
TEST_F(NumberTest, LongDivisionRecoversQuotientAndRemainder) {
    Digits gen(7);
    for (int round = 0; round < 120; ++round) {
        std::string b = gen.magnitude(gen.length(1500));
        std::string q = gen.magnitude(gen.length(1500));
        std::string r = gen.coin() ? "0" : refTrim(gen.magnitude(gen.length(b.size())));
        if (refCompare(r, b) >= 0) r = refSubtract(b, "1");
        std::string a = refAdd(refMultiply(q, b), r);
        SCOPED_TRACE(a + " / " + b);
        EXPECT_EQ(apply(Op::IntegerDivide, a, b), q);
        EXPECT_EQ(apply(Op::Modulo, a, b), r);
    }
}

TEST_F(NumberTest, FractionsMatchReference) {
    Digits gen(99);
    for (int round = 0; round < 200; ++round) {
        size_t limit = round < 100 ? 22 : 300;
        // Common factors make the reduction do real work.
        std::string g = round % 3 ? gen.magnitude(gen.length(limit / 2 + 1)) : "1";
        RefRational x{gen.coin(), refMultiply(gen.magnitude(gen.length(limit)), g),
                      refMultiply(gen.magnitude(gen.length(limit)), g)};
        RefRational y{gen.coin(), gen.magnitude(gen.length(limit)),
                      refMultiply(gen.magnitude(gen.length(limit)), g)};
        std::string xs = signedText(x), ys = signedText(y);
        SCOPED_TRACE(xs + " , " + ys);
        EXPECT_EQ(apply(Op::Add, xs, ys), refText(refSum(x, y)));
        EXPECT_EQ(apply(Op::Multiply, xs, ys), refText(refProduct(x, y)));
        EXPECT_EQ(apply(Op::Divide, xs, ys), refText(refProduct(x, {y.negative, y.den, y.num})));
        std::string q, r;
        refEuclid(x, y, &q, &r);
        EXPECT_EQ(apply(Op::IntegerDivide, xs, ys), q);
        EXPECT_EQ(apply(Op::Modulo, xs, ys), r);
        EXPECT_EQ(apply(Op::Denominator, xs, "0"), refReduce(x).den);
        RefRational difference = refSum(x, {!y.negative, y.num, y.den});
        std::string sign = difference.num == "0" ? "=" : difference.negative ? "<" : ">";
        EXPECT_EQ(apply(Op::Compare, xs, ys), sign);
        // The same values as results of this code, which sums and products
        // then take to be in lowest terms.
        std::string xr = apply(Op::Add, xs, "0"), yr = apply(Op::Add, ys, "0");
        EXPECT_EQ(xr, refText(x));
        EXPECT_EQ(apply(Op::Add, xr, yr), refText(refSum(x, y)));
        EXPECT_EQ(apply(Op::Add, xr, xr), refText(refSum(x, x)));
        EXPECT_EQ(apply(Op::Multiply, xr, yr), refText(refProduct(x, y)));
        EXPECT_EQ(apply(Op::Divide, xr, yr), refText(refProduct(x, {y.negative, y.den, y.num})));
    }
}

// The result of an operation as the operand of the next: long results are
// in limb form, and every operation must read them as it reads texts. Each
// operand is made as the sum of its text and 0, so it is a result; short
// fractions are added to long ones (the sum of a running series), with
// every sign, with denominators that share factors with the long one and
// numerators above 1, and the results are read again.
TEST_F(NumberTest, OperandsInLimbFormMatchReference) {
    Digits gen(31);
    Node* zero = number("0");
    auto asResult = [zero](const std::string& text) {
        Node* t = number(text);
        Node* r = numberAdd(t, zero);
        releaseTree(t);
        return r;
    };
    for (int round = 0; round < 120; ++round) {
        std::string g = gen.magnitude(gen.length(30));
        RefRational x{gen.coin(), refMultiply(gen.magnitude(gen.length(200)), g),
                      round % 4 ? refMultiply(gen.magnitude(gen.length(200)), g) : "1"};
        x = refReduce(x);
        uint64_t k = 1 + gen.random() % 99999999, c = 1 + gen.random() % (round % 2 ? 1 : 99999999);
        if (round % 3 == 0) k = 6 * (1 + gen.random() % 1000);  // factors in common with many
        RefRational y{round % 5 ? x.negative : !x.negative, std::to_string(c), std::to_string(k)};
        RefRational z{gen.coin(), gen.magnitude(gen.length(300)), gen.magnitude(gen.length(60))};
        std::string xs = signedText(x), ys = signedText(refReduce(y)), zs = signedText(refReduce(z));
        SCOPED_TRACE(xs + " , " + ys + " , " + zs);
        Node* xa = asResult(xs);
        if (FAST_LIMB_FORM && xs.size() - x.negative > 40) {
            EXPECT_TRUE(isLimbForm(xa)) << "a long result is kept as limbs";
        }
        Node* ya = number(ys);
        Node* za = asResult(zs);
        auto run = [](Node* r) { return result(r); };
        RefRational sum = refReduce(refSum(x, y));
        EXPECT_EQ(run(numberAdd(xa, ya)), refText(sum));
        EXPECT_EQ(run(numberAdd(ya, xa)), refText(sum));
        // The sum of a sum, read back from its limbs.
        Node* s1 = numberAdd(xa, ya);
        EXPECT_EQ(run(numberAdd(s1, ya)), refText(refSum(sum, y)));
        releaseTree(s1);
        EXPECT_EQ(run(numberAdd(xa, za)), refText(refSum(x, z)));
        EXPECT_EQ(run(numberMultiply(xa, za)), refText(refProduct(x, z)));
        EXPECT_EQ(run(numberMultiply(xa, ya)), refText(refProduct(x, y)));
        EXPECT_EQ(run(numberDivide(za, xa)), refText(refProduct(z, {x.negative, x.den, x.num})));
        std::string q, r;
        refEuclid(z, x, &q, &r);
        EXPECT_EQ(run(numberIntegerDivide(za, xa)), q);
        EXPECT_EQ(run(numberModulo(za, xa)), r);
        EXPECT_EQ(run(numberDenominator(xa)), x.den);
        RefRational difference = refSum(x, {!z.negative, z.num, z.den});
        uint16_t order = numberCompare(xa, za);
        uint16_t expected = refReduce(difference).num == "0" ? K_ZERO : difference.negative ? K_NEGATIVE : 0;
        EXPECT_EQ(order, expected);
        Node* xt = number(xs);  // the same value as text
        EXPECT_EQ(numberCompare(xa, xt), K_ZERO);
        EXPECT_EQ(numberCompare(xt, xa), K_ZERO);
        releaseTree(xt);
        EXPECT_EQ(run(negateAtom(xa)), refText({!x.negative, x.num, x.den}));
        EXPECT_EQ(run(copyAtom(xa)), xs);
        releaseTree(xa);
        releaseTree(ya);
        releaseTree(za);
    }
    releaseTree(zero);
}

// The text of an atom in limb form is written on the first textOf, once,
// over the limbs: the mark goes, the class stays, and the text is
// zero-padded to the end of its word as every atom text is (the short-number
// paths read texts a word at a time). Lengths about the word boundaries.
TEST_F(NumberTest, LimbFormTextIsWrittenOnceAndPadded) {
    if (!FAST_LIMB_FORM) GTEST_SKIP() << "no limb form in the general-path build";
    Node* zero = number("0");
    for (size_t length : {41, 42, 43, 44, 45, 100, 1001}) {
        for (bool fraction : {false, true}) {
            std::string text = std::string(length, '7') + (fraction ? "/2" : "");
            Node* t = number("-" + text);
            Node* a = numberAdd(t, zero);
            releaseTree(t);
            ASSERT_TRUE(isLimbForm(a)) << text;
            uint16_t kind = a->kind;
            const char* p = textOf(a);
            EXPECT_FALSE(isLimbForm(a));
            EXPECT_EQ(a->kind, kind & ~K_LIMB_FORM);
            EXPECT_EQ("-" + std::string(p), result(copyAtom(a)));
            EXPECT_EQ(std::string(p), text);
            EXPECT_EQ(textOf(a), p);
            size_t wordEnd = ((4 + text.size() + 1 + 3) & ~size_t(3)) - 4;
            for (size_t i = text.size(); i < wordEnd; ++i) EXPECT_EQ(p[i], 0) << i;
            releaseTree(a);
        }
    }
    releaseTree(zero);
}

// A running sum feeds each result back in, which takes the path that trusts
// fractions this code wrote itself to be in lowest terms. The same values
// typed fresh and unreduced must come out the same.
TEST_F(NumberTest, RunningSumsOfFractionsStayReduced) {
    Node* sum = newAtom("0", F_TRUE | F_DONE, K_NUMBER | K_ZERO);
    RefRational expected{false, "0", "1"};
    for (int k = 1; k <= 60; ++k) {
        std::string term = (k % 3 == 0 ? "-" : "") + std::to_string(k % 5 + 1) + "/" + std::to_string(k * 6);
        Node* t = number(term);
        Node* next = numberAdd(sum, t);
        releaseTree(t);
        releaseTree(sum);
        sum = next;
        expected =
            refReduce(refSum(expected, {k % 3 == 0, std::to_string(k % 5 + 1), std::to_string(k * 6)}));
        ASSERT_EQ(result(copyAtom(sum)), refText(expected)) << "k = " << k;
    }
    // The product of the sum with itself, and the sum over 1 unreduced.
    RefRational square = refProduct(expected, expected);
    Node* product = numberMultiply(sum, sum);
    EXPECT_EQ(result(product), refText(square));
    std::string scaled = expected.num + "0/" + expected.den + "0";
    EXPECT_EQ(apply(Op::Add, scaled, "0"), refText(expected));
    EXPECT_EQ(apply(Op::Denominator, scaled, "0"), expected.den);
    releaseTree(sum);
}

// A long result comes back as an operand in limb form, read from its limbs.
// A running product must stay right, an operand used twice in one call too,
// and a freed atom whose block is taken by another number of the same
// length must be read from its own text.
TEST_F(NumberTest, LongIntegerWrittenLastIsReadBackCorrectly) {
    Node* f = number("1");
    std::string expected = "1";
    for (int k = 2; k <= 40; ++k) {
        Node* factor = number(std::to_string(k));
        Node* next = numberMultiply(f, factor);
        releaseTree(factor);
        releaseTree(f);
        f = next;
        expected = refMultiply(expected, std::to_string(k));
        ASSERT_EQ(textOf(f), expected) << "k = " << k;
    }
    EXPECT_EQ(result(numberMultiply(f, f)), refMultiply(expected, expected));
    EXPECT_EQ(result(numberAdd(f, f)), refAdd(expected, expected));

    // Its text was read, so its limbs went: write a long integer again, free
    // it, and make one of the same length from text.
    Node* zero = number("0");
    Node* kept = numberAdd(f, zero);
    releaseTree(f);
    EXPECT_EQ(textOf(kept), expected);
    std::string nines(expected.size(), '9');
    const void* keptBlock = kept;
    releaseTree(kept);
    Node* other = newAtom(nines.c_str(), F_TRUE | F_DONE, K_NUMBER);
    if (other != keptBlock) GTEST_LOG_(INFO) << "the freed block was not reused";
    Node* one = number("1");
    EXPECT_EQ(result(numberAdd(other, one)), "1" + std::string(expected.size(), '0'));
    releaseTree(other);
    releaseTree(one);
    releaseTree(zero);
}

// A long integer short enough for the pools (20 digits, three limbs) is
// written as text at once: when its block is freed and taken by another
// number of that length, the new number must be read from its own text.
TEST_F(NumberTest, PoolSizedLongIntegerIsReadFromItsOwnText) {
    Node* a = number("10000000000000000000");
    Node* three = number("3");
    Node* product = numberMultiply(a, three);
    ASSERT_EQ(textOf(product), std::string("30000000000000000000"));
    const void* productBlock = product;
    releaseTree(product);
    Node* other = newAtom("99999999999999999999", F_TRUE | F_DONE, K_NUMBER);
    if (other != productBlock) GTEST_LOG_(INFO) << "the freed block was not reused";
    Node* one = number("1");
    EXPECT_EQ(result(numberAdd(other, one)), "100000000000000000000");
    EXPECT_EQ(result(numberMultiply(other, three)), "299999999999999999997");
    releaseTree(other);
    releaseTree(one);
    releaseTree(three);
    releaseTree(a);
}

// A running product times short factors reads its limbs directly: the
// factor may stand on either side, carry a sign, be zero, or be too long for
// one limb (then the general path runs); each result must be exact and must
// itself be read back right by the next step. Run from a short and from a
// long start, whose digits are written as the product is made.
TEST_F(NumberTest, RunningProductTimesShortFactors) {
    for (size_t length : {40, 900}) {
        Node* f = number("-" + std::string(length, '9'));
        std::string expected = "-" + std::string(length, '9');
        const char* factors[] = {"99999999", "-3", "100000000", "7", "-99999999", "12345678901", "2", "1"};
        bool factorFirst = false;
        for (const char* factor : factors) {
            Node* k = number(factor);
            Node* next = factorFirst ? numberMultiply(k, f) : numberMultiply(f, k);
            factorFirst = !factorFirst;
            releaseTree(k);
            releaseTree(f);
            f = next;
            bool negative = (expected[0] == '-') != (factor[0] == '-');
            std::string magnitude =
                refMultiply(expected.substr(expected[0] == '-'), factor + (factor[0] == '-'));
            expected = (negative ? "-" : "") + magnitude;
            ASSERT_EQ(result(copyAtom(f)), expected) << "times " << factor << " from " << length << " digits";
        }
        Node* zero = number("0");
        EXPECT_EQ(result(numberMultiply(f, zero)), "0");
        EXPECT_EQ(result(numberMultiply(zero, f)), "0");
        releaseTree(zero);
        releaseTree(f);
    }
}

// Operands far beyond the old 65,527-character limit. (10^n - 1)^2 is
// 9...980...01, whose digits are known without a reference product; the
// division of it by a 3000-digit divisor must give q*d + r back with r < d.
TEST_F(NumberTest, MillionDigitProductAndDivision) {
    const size_t n = 500000;
    Node* nines = number(std::string(n, '9'));
    Node* square = numberMultiply(nines, nines);
    std::string expected = std::string(n - 1, '9') + "8" + std::string(n - 1, '0') + "1";
    EXPECT_TRUE(textOf(square) == expected) << "wrong digits in the square";
    EXPECT_EQ(square->kind, K_NUMBER);

    Digits gen(5);
    Node* divisor = number(gen.magnitude(3000));
    Node* quotient = numberIntegerDivide(square, divisor);
    Node* remainder = numberModulo(square, divisor);
    EXPECT_EQ(numberCompare(remainder, divisor), K_NEGATIVE);
    Node* product = numberMultiply(quotient, divisor);
    Node* back = numberAdd(product, remainder);
    EXPECT_TRUE(textOf(back) == expected) << "q*d + r differs from the dividend";
    for (Node* t : {nines, square, divisor, quotient, remainder, product, back}) releaseTree(t);
}

}  // namespace

// Short sums are written straight into an atom whose length is found from
// the bit length of the sum: every power of ten up to the word limit, one
// below it, and the sums around 2^63 and 2^64.
TEST_F(NumberTest, ShortSumsHaveTheirExactLength) {
    for (size_t k = 1; k <= 19; ++k) {
        std::string power = "1" + std::string(k, '0'), below(k, '9');
        SCOPED_TRACE(power);
        EXPECT_EQ(apply(Op::Add, below, "1"), power);
        EXPECT_EQ(apply(Op::Add, power, "-1"), below);
        EXPECT_EQ(apply(Op::Add, "-" + below, "-1"), "-" + power);
        EXPECT_EQ(apply(Op::Add, "1", "-" + power), "-" + below);
    }
    EXPECT_EQ(apply(Op::Add, "9223372036854775807", "1"), "9223372036854775808");
    EXPECT_EQ(apply(Op::Add, "-9223372036854775808", "-1"), "-9223372036854775809");
    EXPECT_EQ(apply(Op::Add, "18446744073709551615", "0"), "18446744073709551615");
    EXPECT_EQ(apply(Op::Add, "9999999999999999999", "8446744073709551616"), "18446744073709551615");
}
