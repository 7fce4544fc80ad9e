// Exact roots of numbers: a rational base raised to a fraction is rewritten
// as a product of its prime powers, each p^k becoming p^(k*E), so that the
// evaluator can take out whole powers. Factorisation is trial division by
// a 2-3-5 wheel, for values that fit a signed 32-bit integer.
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "algebra/normalise.h"
#include "algebra/number.h"
#include "algebra/product.h"
#include "reader/parser.h"

using namespace factor;

namespace {

// Steps from one wheel candidate to the next: 2, 3, 5, 7, 11, ... then
// the period 4, 2, 4, 2, 4, 6, 2, 6 (everything prime to 2, 3 and 5).
constexpr int wheelStart[] = {1, 2, 2, 4, 2, 4, 2, 4, 6, 2, 6};
constexpr int wheelPeriod[] = {4, 2, 4, 2, 4, 6, 2, 6};

// The decimal digits as a value, or -1 when they do not fit 32 bits signed.
long long readInt32(const char* digits, size_t length) {
    long long v = 0;
    for (size_t i = 0; i < length; ++i) {
        v = v * 10 + (digits[i] - '0');
        if (v > INT32_MAX) return -1;
    }
    return v;
}

void appendPrimePower(std::string& out, long long p, int k, const char* tail) {
    char buf[48];
    snprintf(buf, sizeof buf, "%lld^(%d*\x01)%s", p, k, tail);
    out += buf;
}

// The numerator or denominator of a number atom's text.
struct DigitSpan {
    const char* digits;
    size_t length;
};

DigitSpan numeratorOf(const Node* n) {
    const char* t = textOf(n);
    const char* slash = strchr(t, '/');
    return {t, slash ? size_t(slash - t) : strlen(t)};
}

DigitSpan denominatorOf(const Node* n) {
    const char* slash = strchr(textOf(n), '/');
    return {slash + 1, strlen(slash + 1)};
}

// The prime powers of a part of the base, or the part itself to the power
// E when it does not factorise.
void appendFactorsOrPower(std::string& out, DigitSpan part) {
    if (factorise(part.digits, part.length, out)) return;
    out.append(part.digits, part.length);
    out += "^\x01";
}

}  // namespace

bool factorise(const char* digits, size_t length, std::string& out) {
    long long v = readInt32(digits, length);
    if (v < 0) return false;
    std::string found;
    long long d = 2;
    long long p = 0;
    int k = 0;
    size_t step = 0;
    while (v / d >= d) {
        if (v % d == 0) {
            v /= d;
            if (d == p) {
                ++k;
            } else {
                if (p) appendPrimePower(found, p, k, "*");
                p = d;
                k = 1;
            }
            continue;
        }
        d += step < std::size(wheelStart)
                 ? wheelStart[step]
                 : wheelPeriod[(step - std::size(wheelStart)) % std::size(wheelPeriod)];
        ++step;
    }
    if (!p) return false;
    if (v == p) {
        appendPrimePower(found, p, k + 1, "");
    } else {
        appendPrimePower(found, p, k, "*");
        char buf[24];
        snprintf(buf, sizeof buf, "%lld^\x01", v);
        found += buf;
    }
    out += found;
    return true;
}

namespace {

// B^E for a base B that does not factorise and an exponent outside 0 to
// 1: the whole part of E is taken out, B^E = B^q * B^(E-q) with q the
// largest integer below E, so that each root has one form (2^(3/2) is
// 2*2^(1/2), 3^(-1/2) is 1/3*3^(1/2)). False when E lies between 0 and 1.
bool splitWholePower(Node** slot) {
    Node* w = *slot;
    Node* exponent = rightOf(w);
    Node* whole = numberIntegerDivide(exponent, constOne);
    if (whole->kind & K_ZERO) {
        releaseTree(whole);
        return false;
    }
    Node* part = numberModulo(exponent, constOne);
    readerState.templateArgs[1] = leftOf(w);
    readerState.templateArgs[5] = whole;
    readerState.templateArgs[6] = part;
    const char* fragments[] = {"(\x01^", "\x05", "*\x01^", "\x06", ")", nullptr};
    rebuild(slot, fragments);
    releaseTree(whole);
    releaseTree(part);
    return true;
}

}  // namespace

bool rootPower(Node** slot) {
    Node* w = *slot;
    Node* base = leftOf(w);
    std::string text;
    if (!(base->kind & K_FRACTION)) {
        DigitSpan whole = numeratorOf(base);
        if (!factorise(whole.digits, whole.length, text)) {
            splitWholePower(slot);
            return true;  // a root of a prime (or of a large number) stays as it is
        }
    } else {
        appendFactorsOrPower(text, numeratorOf(base));
        text += "*(";
        appendFactorsOrPower(text, denominatorOf(base));
        text += ")^-1";
    }
    readerState.templateArgs[1] = rightOf(w);
    rebuildText(slot, text.c_str());
    return true;
}
